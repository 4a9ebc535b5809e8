// The object file layout: the header in record 0, the procedure table of
// 256 seven-byte entries from offset 128, and the code area from offset 1920.
#pragma once

#include <cstdint>

#include "codegen/block_cache.h"

namespace codegen {

inline constexpr int kHeaderBytes = 10;
inline constexpr std::uint16_t kFormatTag = 1113;
inline constexpr int kMaxSubprograms = 256;
inline constexpr int kProcEntryBytes = 7;

// The offset of procedure-table entry n (1..256).
constexpr int ProcEntryOffset(int n) { return 121 + kProcEntryBytes * n; }

struct ProcEntry {
  std::int16_t number;      // the subprogram's number
  std::int16_t codeStart;   // file offset of its first code byte
  std::int16_t localBytes;  // FrameMax
  std::int16_t paramBytes;
  std::int16_t level;
};

// Writes the entry through the emitter, leaving CodePos and CodeBase as found.
void WriteProcEntry(BlockCache& cache, const ProcEntry& entry);

// The ten header bytes: CodeEnd, HighBlock, ProcCount, 0 and 1113, low byte first.
void BuildHeader(std::int16_t codeEnd, std::int16_t highBlock, std::int16_t procCount,
                 std::uint8_t (&header)[kHeaderBytes]);

}  // namespace codegen
