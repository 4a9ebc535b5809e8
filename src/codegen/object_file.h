// The writers of the object file's fixed parts: the procedure-table entries
// and the header.
#pragma once

#include <cstdint>

#include "codegen/block_cache.h"
#include "isa/object_format.h"

namespace codegen {

struct ProcEntry {
  std::int16_t number;      // the subprogram's number
  std::int16_t codeStart;   // file offset of its first code byte
  std::int16_t localBytes;  // FrameMax
  std::int16_t paramBytes;
  std::int16_t level;
};

// Hands the entry to the cache, which puts it in its place in the flush.
void WriteProcEntry(BlockCache& cache, const ProcEntry& entry);

// The ten header bytes: CodeEnd, HighBlock, ProcCount, 0 and 1113, low byte first.
void BuildHeader(std::int16_t codeEnd, std::int16_t highBlock, std::int16_t procCount,
                 std::uint8_t (&header)[isa::kHeaderBytes]);

}  // namespace codegen
