// libFuzzer target: the disassembler on any bytes as an object file. Whatever
// the bytes, it lists them and ends with one of its three statuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disasm/disassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  std::string listing;
  std::string faults;
  int status = disasm::Disassemble(file, listing, faults);
  bool known = status == disasm::kClean || status == disasm::kFaultsFound || status == disasm::kNotObjectFile;
  // A fault is reported whenever the status says there is one.
  if (!known || (status == disasm::kClean) != faults.empty()) {
    std::fprintf(stderr, "fuzz_disasm: status %d with faults:\n%s", status, faults.c_str());
    std::abort();
  }
  return 0;
}
