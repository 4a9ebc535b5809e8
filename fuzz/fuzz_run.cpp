// libFuzzer target: the interpreter's loader and, for an image it accepts, a
// run of the main procedure under a small step limit. The input is the whole
// object file as it would be read from disk; the program reads a fixed text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "interp/machine.h"

namespace {
constexpr long long kStepLimit = 20000;
constexpr const char* kProgramInput = "12 -3 x\n32767 y\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(data, data + size);
  interp::Machine machine;
  if (machine.Load(image).status != interp::Status::Finished) return 0;
  std::istringstream input(kProgramInput);
  std::ostringstream output;
  interp::Result result = machine.Run(input, output, kStepLimit);
  if (result.status == interp::Status::Refused) {
    std::fprintf(stderr, "fuzz_run: a loaded image refused at run time: %s\n", result.message.c_str());
    std::abort();
  }
  return 0;
}
