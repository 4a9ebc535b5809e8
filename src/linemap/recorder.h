// What the compiler records for the line map while it compiles: the source
// files, the subprograms and, for each statement, where its code starts.
// The tables are fixed in size, so recording allocates nothing; a source
// that outgrows them gets no map, and Overflow says why.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/source_files.h"
#include "linemap/format.h"

namespace linemap {

inline constexpr int kMaxFiles = 32;
inline constexpr int kNameBytes = 16384;  // the names of files and subprograms together
inline constexpr int kMaxSubprograms = 256;
// A row for each statement, and for each subprogram's entry and end.
inline constexpr int kMaxRows = 32768;

class Recorder : public common::SourceFiles {
 public:
  // One row of the line table.
  struct Row {
    std::int16_t address;
    std::uint8_t file;
    Mark mark;
    std::int32_t line;
  };

  void Reset();

  int FileOpened(std::string_view name) override;
  // Subprogram `number` is declared at `line` of `file`.
  void Subprogram(int number, std::string_view name, int file, int line);
  // Its code starts at `address`.
  void Entry(int number, int address);
  void Statement(int address, int file, int line) { AddRow(address, file, line, Mark::Statement); }
  void End(int address, int file, int line) { AddRow(address, file, line, Mark::End); }

  // Empty while everything fits; otherwise what did not, for one line on the console.
  std::string_view Overflow() const { return overflow_; }

  // Writes the map of an object file of `objectSize` bytes whose code area
  // holds `codeLength` bytes. False when a write fails.
  bool Write(int fd, long objectSize, std::uint64_t checksum, int codeLength) const;

 private:
  struct Name {
    std::uint16_t at;  // in names_
    std::uint16_t length;
  };
  struct Declared {
    Name name;
    std::uint8_t file;
    std::int32_t line;
    std::int16_t start;  // code address of the entry
  };

  // Inline: nearly every line of the source passes here.
  void AddRow(int address, int file, int line, Mark mark) {
    if (rowCount_ == kMaxRows) {
      RowsFull();
      return;
    }
    rows_[rowCount_++] = {static_cast<std::int16_t>(address), static_cast<std::uint8_t>(file), mark, line};
  }
  void RowsFull();
  bool StoreName(std::string_view text, Name& name);
  std::string_view NameText(Name name) const { return {names_ + name.at, name.length}; }

  char names_[kNameBytes];
  int namesUsed_ = 0;
  Name files_[kMaxFiles + 1];  // index 0 unused
  int fileCount_ = 0;
  Declared subprograms_[kMaxSubprograms + 1];  // by number; index 0 unused
  int subprogramCount_ = 0;
  // The subprograms in the order of their entries, which is code-address order.
  std::int16_t entered_[kMaxSubprograms];
  int enteredCount_ = 0;
  Row rows_[kMaxRows];
  int rowCount_ = 0;
  std::string_view overflow_;
};

}  // namespace linemap
