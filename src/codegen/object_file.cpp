#include "codegen/object_file.h"

namespace codegen {

void WriteProcEntry(BlockCache& cache, const ProcEntry& entry) {
  const std::int16_t savedBase = cache.CodeBase;
  cache.CodeBase = 0;
  const auto at = static_cast<std::int16_t>(isa::ProcEntryOffset(entry.number));
  const auto word = [](int value) { return static_cast<std::uint32_t>(value) & 0xFFFF; };
  cache.EmitBytesAt(at, word(entry.codeStart - isa::kCodeAreaStart), 2);
  cache.EmitBytesAt(static_cast<std::int16_t>(at + 2), word(entry.localBytes), 2);
  cache.EmitBytesAt(static_cast<std::int16_t>(at + 4), word(entry.paramBytes), 2);
  cache.EmitBytesAt(static_cast<std::int16_t>(at + 6), static_cast<std::uint32_t>(entry.level) & 0xFF, 1);
  cache.CodeBase = savedBase;
}

void BuildHeader(std::int16_t codeEnd, std::int16_t highBlock, std::int16_t procCount,
                 std::uint8_t (&header)[isa::kHeaderBytes]) {
  const std::uint16_t words[5] = {static_cast<std::uint16_t>(codeEnd),
                                  static_cast<std::uint16_t>(highBlock),
                                  static_cast<std::uint16_t>(procCount), 0, isa::kFormatTag};
  for (int i = 0; i < 5; ++i) {
    header[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    header[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
}

}  // namespace codegen
