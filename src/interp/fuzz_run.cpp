// libFuzzer target: runs arbitrary code under the machine. The input is laid
// out as an object file whose header is always well formed, so the fuzzer's
// effort goes into the table and the code rather than into the checks that
// refuse a file before it runs:
//   byte 0             ProcCount - 1
//   7 bytes per entry  the procedure table entries 1 .. ProcCount
//   the rest           the code area
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "codegen/block_cache.h"
#include "codegen/object_file.h"
#include "codegen/record_file.h"
#include "interp/machine.h"

namespace {

constexpr long long kFuzzSteps = 20000;

std::vector<std::uint8_t> LayOut(const std::uint8_t* data, std::size_t size) {
  const int count = data[0] + 1;
  const std::size_t tableBytes = static_cast<std::size_t>(count) * codegen::kProcEntryBytes;
  const std::size_t table = std::min(size - 1, tableBytes);
  const std::size_t code = std::min<std::size_t>(size - 1 - table, codegen::kMaxFileOffset + 1 -
                                                                        codegen::kCodeAreaStart);
  std::vector<std::uint8_t> file(codegen::kCodeAreaStart + code, 0);
  std::copy_n(data + 1, table, file.begin() + codegen::ProcEntryOffset(1));
  std::copy_n(data + 1 + table, code, file.begin() + codegen::kCodeAreaStart);
  const auto codeEnd = static_cast<std::int16_t>(file.size());
  const std::size_t records = (file.size() + codegen::kRecordSize - 1) / codegen::kRecordSize;
  file.resize(records * codegen::kRecordSize, 0);
  std::uint8_t header[codegen::kHeaderBytes];
  codegen::BuildHeader(codeEnd, static_cast<std::int16_t>(records),
                       static_cast<std::int16_t>(count), header);
  std::copy(std::begin(header), std::end(header), file.begin());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::uint8_t> file = LayOut(data, size);
  interp::Machine machine;
  if (machine.Load(file).status != interp::Status::Finished) return 0;
  std::istringstream input("12 -3 x\n32767 y");
  std::ostringstream output;
  machine.Run(input, output, kFuzzSteps);
  return 0;
}
