// The line map's text format, shared by the compiler that writes it and the
// tools that read it. A map lies beside its object file, named as the object
// file with ".map" appended:
//
//   vantri line map 1
//   object 2048 9f0c1e77a3b2d415     object file size in bytes, checksum in hex
//   files 2
//   1 examples/include.adb           number, name as the compile opened it
//   2 examples/greeting.inc
//   subprograms 2
//   1 33 37 Include                  number, code addresses [start, end), name
//   2 0 33 Greet
//   lines 6
//   0 2 2 entry                      code address step, line step, the file
//   0 2                              where it changes, the mark if any; steps
//   31 1 end                         from the row before (the first from 0,
//   2 0 1 entry                      0 and no file)
//   0 3
//   2 1 end
//
// Code addresses count from the start of the code area. The rows are in
// code-address order; a code address belongs to the last row at or before
// it, so of a statement that emitted no code the row after it takes its
// place. An entry row stands at the line of the subprogram's declaration,
// an end row at the line of its END. The steps keep the table, which has a
// row for nearly every line of code, short and quick to write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace linemap {

inline constexpr std::string_view kFirstLine = "vantri line map 1";
inline constexpr std::string_view kMapSuffix = ".map";

// What a line of the table marks.
enum class Mark : std::uint8_t {
  Statement = 0,
  Entry = 1,  // a subprogram's first instruction, at the line of its declaration
  End = 2,    // the code after its last statement, at the line of its END
};

inline constexpr std::string_view kMarkWords[] = {"", "entry", "end"};

// FNV-1a (64 bits) over the object file's bytes taken as little-endian
// words of eight: a map made for other bytes is recognised.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes);

inline std::string MapName(std::string_view objectName) {
  return std::string(objectName) + std::string(kMapSuffix);
}

}  // namespace linemap
