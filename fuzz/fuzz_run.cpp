// libFuzzer target: the interpreter's loader and, for an image it accepts, a
// run of the main procedure under a small step limit, on the fast machine
// and on the reference machine. Any difference between the two, in output,
// status, message, place, executed instructions or active frames, is a
// finding. The input is the whole object file as it would be read from
// disk; the program reads a fixed text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interp/machine.h"
#include "interp/reference_machine.h"

namespace {

constexpr long long kStepLimit = 20000;
constexpr const char* kProgramInput = "12 -3 x\n32767 y\n";

struct Outcome {
  interp::Result result;
  std::string output;
};

template <typename M>
Outcome RunOn(const std::vector<std::uint8_t>& image) {
  M machine;
  Outcome outcome{machine.Load(image), ""};
  if (outcome.result.status != interp::Status::Finished) return outcome;
  std::istringstream input(kProgramInput);
  std::ostringstream output;
  outcome.result = machine.Run(input, output, kStepLimit);
  outcome.output = output.str();
  if (outcome.result.status == interp::Status::Refused) {
    std::fprintf(stderr, "fuzz_run: a loaded image refused at run time: %s\n",
                 outcome.result.message.c_str());
    std::abort();
  }
  return outcome;
}

[[noreturn]] void Differ(const char* what, const Outcome& fast, const Outcome& reference) {
  std::fprintf(stderr,
               "fuzz_run: the machines differ in %s\n"
               "  fast:      status %d, subprogram %d at %d, %lld steps: %s\n"
               "  reference: status %d, subprogram %d at %d, %lld steps: %s\n",
               what, static_cast<int>(fast.result.status), fast.result.subprogram,
               fast.result.codeAddress, fast.result.steps, fast.result.message.c_str(),
               static_cast<int>(reference.result.status), reference.result.subprogram,
               reference.result.codeAddress, reference.result.steps, reference.result.message.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image(data, data + size);
  const Outcome fast = RunOn<interp::Machine>(image);
  const Outcome reference = RunOn<interp::ReferenceMachine>(image);
  const interp::Result& f = fast.result;
  const interp::Result& r = reference.result;
  if (f.status != r.status || f.message != r.message) Differ("status or message", fast, reference);
  if (f.subprogram != r.subprogram || f.codeAddress != r.codeAddress) Differ("place", fast, reference);
  if (f.steps != r.steps) Differ("executed instructions", fast, reference);
  if (f.frames != r.frames) Differ("active frames", fast, reference);
  if (fast.output != reference.output) Differ("output", fast, reference);
  return 0;
}
