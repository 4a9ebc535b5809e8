#include "codegen/object_file.h"

namespace codegen {

void WriteProcEntry(BlockCache& cache, const ProcEntry& entry) {
  std::int16_t savedPos = cache.CodePos;
  std::int16_t savedBase = cache.CodeBase;
  cache.CodeBase = 0;
  cache.CodePos = static_cast<std::int16_t>(isa::ProcEntryOffset(entry.number));
  cache.EmitValue = static_cast<std::uint16_t>(entry.codeStart - isa::kCodeAreaStart);
  cache.EmitWord();
  cache.EmitValue = static_cast<std::uint16_t>(entry.localBytes);
  cache.EmitWord();
  cache.EmitValue = static_cast<std::uint16_t>(entry.paramBytes);
  cache.EmitWord();
  cache.EmitValue = static_cast<std::uint16_t>(entry.level);
  cache.EmitByte();
  cache.CodePos = savedPos;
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
