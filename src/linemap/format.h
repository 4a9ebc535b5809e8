// The line map's text format, shared by the compiler that writes it and the
// tools that read it. A map lies beside its object file, named as the object
// file with ".map" appended:
//
//   vantri line map 2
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
//   variables 3
//   2 -16 81 80 in string Name             subprogram, frame offset, size, the
//   1 0 2 9 array integer Table            extra number, kind, type, name and,
//   1 20 2 0 object integer I 4 31         if not all of it, the code addresses
//                                          [from, to) of its subprogram where it is seen
//
// Code addresses count from the start of the code area. The rows are in
// code-address order; a code address belongs to the last row at or before
// it, so of a statement that emitted no code the row after it takes its
// place. An entry row stands at the line of the subprogram's declaration,
// an end row at the line of its END. The steps keep the table, which has a
// row for nearly every line of code, short and quick to write.
//
// The variables are the parameters, objects and constants of each
// subprogram, the main procedure's globals among them, in the order they
// were declared, named as written. An object of a block or the variable of a
// for loop is seen only in that statement's code; every other one in the
// whole of its subprogram's. The size is an object's or an array element's
// bytes; the extra number is an array's last index, a string's length, a
// constant's value, else 0. A parameter's slot holds a word: an in
// parameter's value, except for a string, whose address it holds, as an out
// parameter's slot holds the address of the caller's variable.
//
// Version 1 had no variables; it is still read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace linemap {

inline constexpr std::string_view kFirstLine = "vantri line map 2";
inline constexpr std::string_view kFirstLineWithoutVariables = "vantri line map 1";
inline constexpr std::string_view kMapSuffix = ".map";

// What a line of the table marks.
enum class Mark : std::uint8_t {
  Statement = 0,
  Entry = 1,  // a subprogram's first instruction, at the line of its declaration
  End = 2,    // the code after its last statement, at the line of its END
};

inline constexpr std::string_view kMarkWords[] = {"", "entry", "end"};

// What a variable of the map is.
enum class VariableKind : std::uint8_t { In, Out, Object, Array, Constant };

inline constexpr std::string_view kVariableKindWords[] = {"in", "out", "object", "array", "constant"};

// The type codes that have a word of their own; another code is written as its number.
inline constexpr std::string_view kTypeWords[] = {"string", "integer", "character", "", "boolean"};

// FNV-1a (64 bits) over the object file's bytes taken as little-endian
// words of eight: a map made for other bytes is recognised.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes);

inline std::string MapName(std::string_view objectName) {
  return std::string(objectName) + std::string(kMapSuffix);
}

}  // namespace linemap
