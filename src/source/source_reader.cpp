#include "source/source_reader.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "common/codes.h"
#include "common/fatal.h"

namespace source {

namespace {
constexpr int kListedChars = 54;
constexpr int kPageLines = 60;

// Indented lines are the rule, so whole words of eight blanks are skipped at
// once; in the first word that is not all blanks, the lowest differing byte
// (on a little-endian machine) is the first non-blank.
std::size_t LeadingBlanks(std::string_view line) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (line.size() >= 8) {
      // Stepped by pointer against the last word's start, which is cheaper
      // than an index tested against the size at every step.
      const char* p = line.data();
      for (const char* last = p + line.size() - 8; p <= last; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word != kEightBlanks) {
          return static_cast<std::size_t>(p - line.data()) + static_cast<std::size_t>(std::countr_zero(word ^ kEightBlanks)) / 8;
        }
      }
      n = static_cast<std::size_t>(p - line.data());
    }
  }
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// The blanks that begin the sixteen bytes at `text`, 16 when all are.
std::size_t BlanksOfSixteen(const char* text) {
  if constexpr (std::endian::native != std::endian::little) return 16;
  constexpr common::SixteenBytes kBlanks = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  common::SixteenBytes piece;
  std::memcpy(&piece, text, sizeof piece);
  const common::SixteenBytes blank = piece == kBlanks;
  std::uint64_t halves[2];
  std::memcpy(halves, &blank, sizeof halves);
  if (~halves[0] != 0) return static_cast<std::size_t>(std::countr_zero(~halves[0])) / 8;
  if (~halves[1] != 0) return 8 + static_cast<std::size_t>(std::countr_zero(~halves[1])) / 8;
  return 16;
}
}  // namespace

SourceReader::SourceReader(common::OutStream& console) : console_(console) {
  ownLine_.reserve(common::kMaxLine + 2);
  PrinterHeader.reserve(common::kMaxLine);
  Reset();
}

void SourceReader::Reset() {
  CloseAll();
  *scanCursor_ = kNoScanCursor;
  line_ = " ";
  LinePos = 0;
  CurChar = ' ';
  LineNo = 0;
  SourceLevel = 1;
  file_ = &files_[SourceLevel];
  EndOfSource = false;
  ListingOn = false;
  EchoOn = true;
  objectFile_.reset();
}

void SourceReader::OpenSource(std::string_view name) {
  ++SourceLevel;
  if (SourceLevel < kFirstSource || SourceLevel > kLastSource) {
    console_.Write("Bad file number :");
    console_.WriteNumber(SourceLevel);
    console_.Write(common::kLineBreak);
    throw common::FatalStop{common::exitCompileError};
  }
  std::string& path = paths_[SourceLevel];
  path = IncludedPath(name);
  file_ = &files_[SourceLevel];
  file_->Open(path);
  SourceOpen[SourceLevel] = true;
  FileNumber[SourceLevel] = sourceFiles_ ? sourceFiles_->FileOpened(path) : 0;
  FileLineNo[SourceLevel] = 0;
  if (objectFile_ && files_[SourceLevel].Identity() == *objectFile_) {
    common::ThrowObjectIsInput(objectName_, path);
  }
}

// The name as given comes first, as it always has, so existing sources read
// what they read before; only where nothing is there does the including
// file's folder make a program and its parts compile from any folder. A
// name that leads nowhere either way is opened as given, for its failure.
std::string SourceReader::IncludedPath(std::string_view name) const {
  const std::string given(name);
  if (SourceLevel == kFirstSource || given.empty() || given[0] == '/') return given;
  struct stat info;
  if (::stat(given.c_str(), &info) == 0 || errno != ENOENT) return given;
  const std::string& including = paths_[SourceLevel - 1];
  const std::size_t slash = including.rfind('/');
  if (slash == std::string::npos) return given;
  std::string nearby = including.substr(0, slash + 1) + given;
  return ::stat(nearby.c_str(), &info) == 0 ? nearby : given;
}

void SourceReader::CloseAll() {
  for (int n = kFirstSource; n <= kLastSource; ++n) {
    if (SourceOpen[n]) files_[n].Close();
    SourceOpen[n] = false;
  }
}

void SourceReader::TakeLine(std::string_view line, std::size_t blanks) {
  if (blanks == 16) blanks = LeadingBlanks(line);
  line_ = line;
  CurChar = line[blanks];  // the marker when the line is all blanks
  LinePos = static_cast<std::int16_t>(blanks + 2);
}

// A line whose text lies whole in the file's block while the echo is on
// and the listing off, the usual case, is read as a view of the block and
// echoed in the same pass, straight into the console's buffer where that has
// room for any line. Every other line is read by ReadLineSlowly.
void SourceReader::ReadLine() {
  *scanCursor_ = kNoScanCursor;
  for (;;) {
    ++LineNo;
    if (!EchoOn || ListingOn || !console_.HasRoom(kEchoRoom)) return ReadLineSlowly();
    char* echo = console_.Next();
    const std::string_view line = file_->NextLineCopied(kEndOfLine, echo);
    if (line.data() == nullptr) return ReadLineSlowly();
    ++FileLineNo[SourceLevel];
    console_.EndLineAt(echo + line.size() - 1);
    // The echo holds the text, then the break, which is not a blank.
    if (line.size() > 1) return TakeLine(line, BlanksOfSixteen(echo));
    line_ = {};  // what an error report shows when the source then ends
  }
}

// Each pass reads one line, with its marker, as a view of the file's block,
// which becomes the current line once it is known not to be empty; the
// line of the first pass has been counted. Where the file may read its next
// block over the current line before it is known whether a line follows,
// which at the end leaves the line current, the line is copied first.
void SourceReader::ReadLineSlowly() {
  std::string_view line;
  for (;;) {
    if (SourceLevel > 1 && file_->BlockDone()) {
      SetLineBuf(line_);
      if (file_->AtEnd()) LeaveFile();
    }
    if (SourceLevel == 1) {
      EndOfSource = true;
      return;
    }
    ++FileLineNo[SourceLevel];
    line = file_->NextLine(kEndOfLine);
    std::string_view text(line.data(), line.size() - 1);
    if (ListingOn) WriteListingLine(text);
    WriteEchoOrProgress(text);
    if (!text.empty()) break;
    line_ = {};
    ++LineNo;
  }
  TakeLine(line, LeadingBlanks(line));
}


void SourceReader::LeaveFile() {
  files_[SourceLevel].Close();
  SourceOpen[SourceLevel] = false;
  --SourceLevel;
  file_ = &files_[SourceLevel];
  if (SourceLevel > 1 && ListingOn) console_.WriteLine("* End of INCLUDE");
}

void SourceReader::WritePadded(long value, int width) {
  long digits = value < 0 ? 2 : 1;
  for (long v = value < 0 ? -value : value; v >= 10; v /= 10) ++digits;
  for (long i = digits; i < width; ++i) console_.Write(" ");
  console_.WriteNumber(value);
  console_.Write(" ");
}

void SourceReader::WriteListingLine(std::string_view text) {
  WritePadded(LineNo, 5);
  WritePadded(counters_ ? counters_->CurProc() : 0, 4);
  WritePadded(counters_ ? counters_->CodePos() : 0, 6);
  WritePadded(counters_ ? counters_->FrameOffset() : 0, 6);
  console_.WriteLine(text.substr(0, kListedChars));
  if (LineNo % kPageLines == 0) {
    console_.Write("\f");
    console_.Write(PrinterHeader);
    console_.Write(common::kLineBreak);
  }
}

void SourceReader::WriteEchoOrProgress(std::string_view text) {
  if (EchoOn) {
    console_.WriteLine(text);
  } else if ((LineNo & 63) == 63) {
    console_.WriteNumber(LineNo);
    console_.WriteLine("...");
  }
}

}  // namespace source
