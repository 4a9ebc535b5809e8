// A line map read back and checked against the object file beside it, and
// the questions the run-time error report, the trace and the listing ask of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linemap/format.h"

namespace linemap {

struct SubprogramInfo {
  int number = 0;
  int start = 0;  // code addresses [start, end)
  int end = 0;
  std::string name;
};

struct LineInfo {
  int address = 0;
  int file = 0;
  int line = 0;
  Mark mark = Mark::Statement;
};

struct VariableInfo {
  int subprogram = 0;
  int from = 0;  // code addresses [from, to) where it is seen
  int to = 0;
  int offset = 0;  // in its subprogram's frame
  int size = 0;
  int extra = 0;  // an array's last index, a string's length, a constant's value
  VariableKind kind = VariableKind::Object;
  int type = 0;  // the type code
  std::string name;
};

class LineMap {
 public:
  // Reads `text` as the map of `object`. Returns an empty string when it is
  // one, else why not; the map is then left empty.
  std::string Load(std::string_view text, std::span<const std::uint8_t> object);

  bool Empty() const { return lines_.empty() && subprograms_.empty(); }
  const std::vector<std::string>& Files() const { return files_; }  // file n at index n - 1
  const std::vector<SubprogramInfo>& Subprograms() const { return subprograms_; }
  const std::vector<LineInfo>& Lines() const { return lines_; }
  // False for a map of the version without variables.
  bool HasVariables() const { return hasVariables_; }
  const std::vector<VariableInfo>& Variables() const { return variables_; }

  // The subprogram of that number, or none.
  const SubprogramInfo* Subprogram(int number) const;
  // The line that the code at `address` belongs to, or none.
  const LineInfo* LineAt(int address) const;
  // "prog.adb:12" for a line of the table.
  std::string Where(const LineInfo& line) const;

 private:
  bool Consistent(std::span<const std::uint8_t> object) const;
  void Clear();

  std::vector<std::string> files_;
  std::vector<SubprogramInfo> subprograms_;  // by number, from 1
  std::vector<LineInfo> lines_;
  std::vector<VariableInfo> variables_;
  bool hasVariables_ = false;
};

// How reading a file whole ended.
enum class FileRead { Read, Missing, NotRegular, Failed, TooLong };

// Reads the file `name` whole into `text` when it is a regular file of at
// most `longest` bytes. Missing: it cannot be opened. Anything but a regular
// file (a pipe, a device, a folder) is not read, so that no reader waits for
// a pipe's writer or reads a device without end.
FileRead ReadRegularFile(const std::string& name, std::size_t longest, std::string& text);

// Reads the map beside the object file `objectName`. False, with nothing
// said, when there is none; otherwise `problem` is empty, or names why the
// map was ignored, as one line without its tool's prefix.
bool LoadBeside(const std::string& objectName, std::span<const std::uint8_t> object, LineMap& map,
                std::string& problem);

}  // namespace linemap
