// The line map's text format, shared by the compiler that writes it and the
// tools that read it. A map lies beside its object file, named as the object
// file with ".map" appended:
//
//   vantri line map 1
//   object 2048 5d1f0c7a             object file size in bytes, checksum in hex
//   files 2
//   1 examples/include.adb           number, name as the compile opened it
//   2 examples/greeting.inc
//   subprograms 2
//   1 33 37 Include                  number, code addresses [start, end), name
//   2 0 33 Greet
//   lines 5
//   0 2 2 entry                      code address, file, line in that file
//   0 2 4
//   29 2 5 end
//   ...
//
// Code addresses count from the start of the code area. The lines are in
// code-address order; a code address belongs to the last line at or before it.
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

// FNV-1a over the object file's bytes: a map made for other bytes is recognised.
std::uint32_t Checksum(std::span<const std::uint8_t> bytes);
void AddToChecksum(std::uint32_t& sum, std::span<const std::uint8_t> bytes);
inline constexpr std::uint32_t kChecksumStart = 2166136261u;

inline std::string MapName(std::string_view objectName) {
  return std::string(objectName) + std::string(kMapSuffix);
}

}  // namespace linemap
