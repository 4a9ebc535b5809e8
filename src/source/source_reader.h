// The stack of open source files, the current line, and what the user sees
// of the source while it is compiled: the listing, the echo or the progress
// count. The main source is file number 2; INCLUDE stacks files 3 and 4.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/listing.h"
#include "common/source_files.h"
#include "common/text_file.h"

namespace source {

inline constexpr char kEndOfLine = 3;  // the marker that ends every current line
inline constexpr int kFirstSource = 2;
inline constexpr int kLastSource = 4;
// What a scan cursor holds while no scan keeps a position in the line: a
// pointer just past a zero, which no scan takes for a usual token, so a
// scan learns that the cursor is dead only on its rare path.
inline constexpr char kStoppedScan[1] = {'\0'};
inline constexpr const char* kNoScanCursor = kStoppedScan + 1;

class SourceReader {
 public:
  explicit SourceReader(common::OutStream& console);

  void Reset();
  void SetCounters(const common::ListingCounters* counters) { counters_ = counters; }
  void SetSourceFiles(common::SourceFiles* files) { sourceFiles_ = files; }

  // Opens the file named `name` on top of the current one. An included
  // file that is not where its name leads from the current folder is taken
  // from the folder of the file that includes it.
  void OpenSource(std::string_view name);
  // From now on a source that turns out to be `file`, the earlier file under
  // the object file's name `objectName`, is refused: the run replaces it.
  void RefuseObjectFile(const common::FileIdentity& file, const std::string& objectName) {
    objectFile_ = file;
    objectName_ = objectName;
  }
  // Makes the next non-empty line current, or sets EndOfSource.
  void ReadLine();
  void WritePrinterHeader() { console_.Write(PrinterHeader); }
  // Closes every source file still open (the fatal stop).
  void CloseAll();

  // The current line (at most 255 characters), then kEndOfLine. As read it
  // is a view of the file's block, left where it was read, valid until the
  // next ReadLine; once set it is the reader's own copy.
  std::string_view LineBuf() const { return line_; }
  void SetLineBuf(std::string_view text) {
    *scanCursor_ = kNoScanCursor;
    ownLine_.assign(text);
    line_ = ownLine_;
  }
  // A scan may keep a pointer into the current line between its calls, in
  // the slot given here (none when null). Every line read or set makes it
  // kNoScanCursor, so that the scan then starts from LinePos again.
  void SetScanCursor(const char** slot) { scanCursor_ = slot != nullptr ? slot : &noCursor_; }
  // The character at 1-based position `pos` of LineBuf; 0 past its end.
  char CharAt(int pos) const {
    return pos >= 1 && pos <= static_cast<int>(line_.size()) ? line_[pos - 1] : '\0';
  }

  // The file of the current line, by the path it was opened by, and the
  // line's number within it; once the source has ended, the main file and
  // its last line, which is line 1 of an empty file.
  const std::string& FilePath() const { return paths_[LineLevel()]; }
  int FileLine() const { return std::max(FileLineNo[LineLevel()], 1); }

  std::int16_t LinePos = 0;     // 1-based position of the next character to read
  char CurChar = ' ';           // the lookahead, at LinePos - 1
  std::int16_t LineNo = 0;      // line reads so far, over all files
  std::int16_t SourceLevel = 1;  // number of the file being read; 1 when none is left
  int FileNumber[kLastSource + 1] = {};  // by SourceLevel: the number SourceFiles gave the file
  int FileLineNo[kLastSource + 1] = {};  // by SourceLevel: the lines read of that file
  bool EndOfSource = false;     // a line was wanted and no file was left
  bool ListingOn = false;
  bool EchoOn = true;
  std::string PrinterHeader;    // sent at the start of the listing and of each page
  bool SourceOpen[kLastSource + 1] = {};

 private:
  // A file that INCLUDE has just opened has no line read yet: the current
  // line is still the one of the file that includes it.
  int LineLevel() const {
    int level = std::clamp<int>(SourceLevel, kFirstSource, kLastSource);
    while (level > kFirstSource && FileLineNo[level] == 0) --level;
    return level;
  }
  void ReadLineSlowly();
  // Makes `line` current, after its first `blanks` blanks; 16 of them may
  // be followed by more.
  void TakeLine(std::string_view line, std::size_t blanks);
  void LeaveFile();
  std::string IncludedPath(std::string_view name) const;
  void WriteListingLine(std::string_view text);
  void WriteEchoOrProgress(std::string_view text);
  void WritePadded(long value, int width);

  common::OutStream& console_;
  const common::ListingCounters* counters_ = nullptr;
  common::SourceFiles* sourceFiles_ = nullptr;
  common::TextFile files_[kLastSource + 1];
  // files_[SourceLevel]; at level 1, a file never opened, which has no line.
  common::TextFile* file_ = &files_[1];
  // The console's room that a line's echo and its break may take.
  static constexpr std::size_t kEchoRoom = common::TextFile::kCopyRoom + common::kLineBreak.size();
  std::optional<common::FileIdentity> objectFile_;
  std::string objectName_;
  std::string paths_[kLastSource + 1];  // by SourceLevel: the path each file was opened by
  std::string_view line_;
  std::string ownLine_;
  const char* noCursor_ = nullptr;
  const char** scanCursor_ = &noCursor_;
};

}  // namespace source
