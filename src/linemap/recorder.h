// What the compiler records for the line map while it compiles: the source
// files, the subprograms and, for each statement, where its code starts.
// The tables are fixed in size, so recording allocates nothing; a source
// that outgrows them gets no map, and Overflow says why.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/source_files.h"
#include "linemap/format.h"

namespace linemap {

inline constexpr int kMaxFiles = 32;
inline constexpr int kNameBytes = 16384;  // the names of files and subprograms together
inline constexpr int kMaxSubprograms = 256;
// A row for each statement, and for each subprogram's entry and end.
inline constexpr int kMaxRows = 32768;
inline constexpr int kMaxVariables = 8192;
inline constexpr int kVariableNameBytes = 32768;
inline constexpr int kMaxScopes = 512;  // blocks and for loops open at once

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

  // The spelling of the next name a declaration enters; the variables
  // recorded next take the spellings in the order they came. Every name of
  // a declaration or formal part is entered as a variable, so a spelling
  // waits in the slot of the variable that will take it. Inline, as
  // Variable: the parser records every variable through both.
  void Spelling(std::string_view text) {
    Name name{};
    if (text.size() <= static_cast<std::size_t>(kVariableNameBytes - variableNamesUsed_)) {
      CopyName(variableNames_ + variableNamesUsed_, text);
      name = {static_cast<std::uint16_t>(variableNamesUsed_), static_cast<std::uint16_t>(text.size())};
      variableNamesUsed_ += static_cast<int>(text.size());
    } else {
      NamesFull();
    }
    if (spelled_ < kMaxVariables) variables_[spelled_++].name = name;
  }
  // A parameter, object or constant of subprogram `number`, entered under the
  // oldest spelling not yet taken. `extra` is as the map writes it.
  void Variable(int number, VariableKind kind, int type, int offset, int size, int extra) {
    if (variableCount_ == kMaxVariables) {
      VariablesFull();
      return;
    }
    Recorded& variable = variables_[variableCount_++];
    if (spelled_ < variableCount_) {
      variable.name = {};
      spelled_ = variableCount_;
    }
    variable.subprogram = static_cast<std::int16_t>(number);
    variable.from = scopeDepth_ == 0 ? -1 : scopes_[scopeDepth_ - 1].start;
    variable.to = -1;
    variable.offset = static_cast<std::int16_t>(offset);
    variable.size = static_cast<std::int16_t>(size);
    variable.extra = static_cast<std::int16_t>(extra);
    variable.kind = kind;
    variable.type = static_cast<std::uint8_t>(type);
  }
  // The last `count` variables are parameters: the first lies at
  // `firstOffset`, each next one 2 higher.
  void PlaceParameters(int count, int firstOffset);
  // A block or for loop whose code starts at `address`: the variables
  // recorded until it closes are seen only within it.
  void ScopeOpened(int address);
  void ScopeClosed(int address);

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
  // A name of up to sixteen characters as two copies of fixed length that
  // overlap in the middle, reading nothing beyond it: a call of memcpy
  // costs as much again as the rest of recording the spelling.
  static void CopyName(char* to, std::string_view name) {
    const char* from = name.data();
    const std::size_t n = name.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else {
      std::memcpy(to, from, n);
    }
  }
  void NamesFull();
  void VariablesFull();
  // A variable's name lies in variableNames_; from is -1 for a variable
  // seen in the whole of its subprogram, to -1 while its scope is open.
  struct Recorded {
    Name name;
    std::int16_t subprogram;
    std::int16_t from;
    std::int16_t to;
    std::int16_t offset;
    std::int16_t size;
    std::int16_t extra;
    VariableKind kind;
    std::uint8_t type;
  };
  struct Scope {
    std::int16_t firstVariable;
    std::int16_t start;
  };
  // Writes the "variables" section.
  bool WriteVariables(int fd) const;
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
  char variableNames_[kVariableNameBytes + 16];  // the padding read by a short copy
  int variableNamesUsed_ = 0;
  Recorded variables_[kMaxVariables];
  int variableCount_ = 0;
  int spelled_ = 0;  // the variables whose slot holds a spelling
  Scope scopes_[kMaxScopes];
  int scopeDepth_ = 0;
  std::string_view overflow_;
};

}  // namespace linemap
