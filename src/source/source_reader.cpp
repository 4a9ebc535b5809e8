#include "source/source_reader.h"

#include "common/codes.h"
#include "common/fatal.h"

namespace source {

namespace {
constexpr int kListedChars = 54;
constexpr int kPageLines = 60;
}  // namespace

SourceReader::SourceReader(common::OutStream& console) : console_(console) {
  LineBuf.reserve(common::kMaxLine + 2);
  PrinterHeader.reserve(common::kMaxLine);
  Reset();
}

void SourceReader::Reset() {
  CloseAll();
  LineBuf.assign(1, ' ');
  LinePos = 0;
  CurChar = ' ';
  LineNo = 0;
  SourceLevel = 1;
  EndOfSource = false;
  ListingOn = false;
  EchoOn = true;
}

void SourceReader::OpenSource(std::string_view name) {
  ++SourceLevel;
  if (SourceLevel < kFirstSource || SourceLevel > kLastSource) {
    console_.Write("Bad file number :");
    console_.WriteNumber(SourceLevel);
    console_.Write(common::kLineBreak);
    throw common::FatalStop{common::exitCompileError};
  }
  files_[SourceLevel].Open(name);
  SourceOpen[SourceLevel] = true;
}

void SourceReader::CloseAll() {
  for (int n = kFirstSource; n <= kLastSource; ++n) {
    if (SourceOpen[n]) files_[n].Close();
    SourceOpen[n] = false;
  }
}

void SourceReader::ReadLine() {
  for (;;) {
    ++LineNo;
    if (SourceLevel > 1 && files_[SourceLevel].AtEnd()) {
      files_[SourceLevel].Close();
      SourceOpen[SourceLevel] = false;
      --SourceLevel;
      if (SourceLevel > 1 && ListingOn) console_.WriteLine("* End of INCLUDE");
    }
    if (SourceLevel == 1) {
      EndOfSource = true;
      return;
    }
    files_[SourceLevel].ReadLine(LineBuf);
    if (ListingOn) WriteListingLine();
    WriteEchoOrProgress();
    if (!LineBuf.empty()) break;
  }
  LineBuf.push_back(kEndOfLine);
  // The leading blanks, skipped on a local cursor: the line ends with the
  // marker, so the walk stops inside it.
  const char* text = LineBuf.c_str();
  const char* at = text;
  while (*at == ' ') ++at;
  LinePos = static_cast<std::int16_t>(at - text + 1);
  CurChar = CharAt(LinePos);
  ++LinePos;
}

void SourceReader::WritePadded(long value, int width) {
  long digits = value < 0 ? 2 : 1;
  for (long v = value < 0 ? -value : value; v >= 10; v /= 10) ++digits;
  for (long i = digits; i < width; ++i) console_.Write(" ");
  console_.WriteNumber(value);
  console_.Write(" ");
}

void SourceReader::WriteListingLine() {
  WritePadded(LineNo, 5);
  WritePadded(counters_ ? counters_->CurProc() : 0, 4);
  WritePadded(counters_ ? counters_->CodePos() : 0, 6);
  WritePadded(counters_ ? counters_->FrameOffset() : 0, 6);
  console_.WriteLine(std::string_view(LineBuf).substr(0, kListedChars));
  if (LineNo % kPageLines == 0) {
    console_.Write("\f");
    console_.Write(PrinterHeader);
    console_.Write(common::kLineBreak);
  }
}

void SourceReader::WriteEchoOrProgress() {
  if (EchoOn) {
    console_.WriteLine(LineBuf);
  } else if ((LineNo & 63) == 63) {
    console_.WriteNumber(LineNo);
    console_.WriteLine("...");
  }
}

}  // namespace source
