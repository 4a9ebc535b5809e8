/*
 * Packs procedure-table entries and the header into bytes, low byte first, by masks and shifts, so
 * the host's own byte order plays no part.
 */
#include "codegen/object_file.h"

namespace codegen {

static_assert(isa::kProcEntryBytes <= BlockCache::kMaxFixedBytes);

void WriteProcEntry(BlockCache& cache, const ProcEntry& entry) {
  // The start is stored relative to the code area. A negative word keeps its two's complement
  // bytes: -2 goes out as FE FF hex.
  const int words[3] = {entry.codeStart - isa::kCodeAreaStart, entry.localBytes, entry.paramBytes};
  std::uint8_t bytes[isa::kProcEntryBytes];
  for (int i = 0; i < 3; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((words[i] >> 8) & 0xFF);
  }
  bytes[6] = static_cast<std::uint8_t>(entry.level & 0xFF);
  cache.WriteFixedPart(isa::ProcEntryOffset(entry.number), bytes, isa::kProcEntryBytes);
}

void BuildHeader(std::int16_t codeEnd, std::int16_t highBlock, std::int16_t procCount,
                 std::uint8_t (&header)[isa::kHeaderBytes]) {
  // As unsigned words, the values shift right with zeros coming in; the tag 1113 goes out as 59 04
  // hex.
  const std::uint16_t words[5] = {static_cast<std::uint16_t>(codeEnd),
                                  static_cast<std::uint16_t>(highBlock),
                                  static_cast<std::uint16_t>(procCount), 0, isa::kFormatTag};
  for (int i = 0; i < 5; ++i) {
    header[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
    header[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
}

}  // namespace codegen
