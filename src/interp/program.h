// A checked object file, as both machines load it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace interp {

struct Proc {
  int start = 0;  // memory address of the first code byte
  int localBytes = 0;
  int paramBytes = 0;
  int level = 0;
};

// A checked object file: its bytes below CodeEnd and its procedure table.
struct Program {
  std::vector<std::uint8_t> image;
  std::vector<Proc> procs;  // index 0 unused
  int codeEnd = 0;
};

// Checks the object image. The one-line reason it is refused, or empty with
// `program` filled.
std::string LoadProgram(std::span<const std::uint8_t> image, Program& program);

}  // namespace interp
