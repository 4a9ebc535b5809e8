// The block cache over the object file and the code emitter. Four 128-byte
// blocks are held in memory: the current one in BlockBuffer and up to three
// more in the slots. The file is touched only when a block leaves memory, when
// a block not in memory is wanted, and in the final flush.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codegen/record_file.h"
#include "common/diagnostics.h"

namespace codegen {

inline constexpr int kSlotCount = 3;
// Block n holds record n - 1: the first code block holds the code area's start.
inline constexpr int kFirstCodeBlock = isa::kCodeAreaStart / kRecordSize + 1;
// The last addressable offset ends a block, so every byte of a block that
// SelectBlock made current is addressable.
static_assert((isa::kMaxFileOffset + 1) % kRecordSize == 0);

struct CacheSlot {
  std::int16_t number = 0;  // block held; 0 means free
  std::uint8_t data[kRecordSize];
};

class BlockCache {
 public:
  BlockCache(common::Diagnostics& diagnostics, RecordFile& file);

  // The starting state: every buffer blank, all slots free, positions 0.
  void Reset();
  // Right after the object file is created: block 16 is current.
  void StartCodeArea();

  // selectblock -> make BlockBuffer hold the block of CodeBase + CodePos
  void SelectBlock() {
    // The object file's offsets are 16-bit: code past offset 32767 cannot be
    // addressed. A negative sum shows as a large unsigned one.
    unsigned p = static_cast<unsigned>(codeBase_ + CodePos);
    if (p > isa::kMaxFileOffset) OutOfRange();
    WantedBlock = static_cast<std::int16_t>(p / kRecordSize + 1);
    BlockOffset = static_cast<std::int16_t>(p % kRecordSize);
    if (WantedBlock != CurBlock) SwitchBlock();
    SetBlockStart((CurBlock - 1) * kRecordSize);
  }
  // emitbyte -> code[CodePos] := low byte of EmitValue; CodePos + 1
  void EmitByte() {
    SelectBlock();
    BlockBuffer[BlockOffset] = static_cast<std::uint8_t>(EmitValue & 0xFF);
    ++CodePos;
  }
  // emitword -> code[CodePos..CodePos+1] := EmitValue, low byte first; CodePos + 2
  void EmitWord() {
    SelectBlock();
    if (BlockOffset == kRecordSize - 1) {
      EmitSplitWord();
      return;
    }
    BlockBuffer[BlockOffset] = static_cast<std::uint8_t>(EmitValue & 0xFF);
    BlockBuffer[BlockOffset + 1] = static_cast<std::uint8_t>(EmitValue >> 8);
    CodePos = static_cast<std::int16_t>(CodePos + 2);
  }
  // Emits the `count` (1 to 3) low bytes of `bytes`, the lowest first, as
  // that many EmitByte would. When they all fall into the current block,
  // which is nearly always, SelectBlock would find nothing to check or
  // switch, and they are stored straight into BlockBuffer.
  void EmitBytes(std::uint32_t bytes, int count) {
    const std::ptrdiff_t at = CodePos + codeBias_;
    if (static_cast<std::size_t>(at) > static_cast<std::size_t>(kRecordSize - count)) {
      EmitBytesAcross(bytes, count);
      return;
    }
    StoreBytes(BlockBuffer + at, bytes, count);
    CodePos = static_cast<std::int16_t>(CodePos + count);
  }
  // Emits as EmitBytes would with CodePos at `position` for the while, and
  // leaves CodePos as it was: a jump or table patched after its code went
  // out. A block held in memory, the current one or a slot's, takes the
  // bytes where it lies, without becoming current, so that a patch does
  // not move blocks in and out; any other goes by EmitBytes. Inline for
  // the current block, where most patches fall.
  void EmitBytesAt(std::int16_t position, std::uint32_t bytes, int count) {
    const std::ptrdiff_t at = position + codeBias_;
    if (static_cast<std::size_t>(at) > static_cast<std::size_t>(kRecordSize - count)) {
      EmitBytesAway(position, bytes, count);
      return;
    }
    StoreBytes(BlockBuffer + at, bytes, count);
  }
  // Writes `count` bytes, at most kMaxFixedBytes, at file offset `offset`
  // in the fixed parts below the code area: a subprogram's entry. They wait
  // in memory and go to their blocks in the flush, in the order they came:
  // written as each subprogram ends, the table of entries would bring one
  // of its blocks into memory and out again for every subprogram.
  void WriteFixedPart(int offset, const std::uint8_t* bytes, int count);
  static constexpr int kMaxFixedBytes = 7;
  void ReadByte();
  void ReadWord();
  // The word at `position`, as ReadWord with CodePos there for the while
  // leaves it in EmitValue; a block held in memory is read where it lies.
  std::uint16_t WordAt(std::int16_t position) {
    const std::ptrdiff_t at = position + codeBias_;
    if (static_cast<std::size_t>(at) > static_cast<std::size_t>(kRecordSize - 2)) return WordAway(position);
    EmitValue = static_cast<std::uint16_t>(BlockBuffer[at] | BlockBuffer[at + 1] << 8);
    return EmitValue;
  }
  // Writes the current block, record 0 holding `header`, then the slots'
  // blocks, and completes the file, which stays open.
  void FlushObjectFile(const std::uint8_t* header, int headerBytes);

  // The file offset that code positions count from.
  std::int16_t CodeBase() const { return codeBase_; }
  void SetCodeBase(std::int16_t base) {
    codeBase_ = base;
    codeBias_ = codeBase_ - blockStart_;
  }
  std::int16_t CodePos = 0;      // position relative to CodeBase
  std::int16_t BlockOffset = 0;  // offset inside its block of the position last selected
  std::int16_t WantedBlock = 0;  // block holding the position last selected
  std::int16_t CurBlock = 0;     // number of the block in BlockBuffer
  std::int16_t HighBlock = 0;    // highest block ever made current
  std::uint16_t EmitValue = 0;   // value written by Emit*, left by Read*
  std::uint8_t BlockBuffer[kRecordSize];
  CacheSlot BlockCacheSlots[kSlotCount + 1];  // slots 1..3; index 0 unused

 private:
  [[noreturn]] void OutOfRange();
  void EmitSplitWord();
  void EmitBytesAcross(std::uint32_t bytes, int count);
  void SwitchBlock();
  void StoreOutgoingBlock();
  void EvictInto(int victim);
  void FetchWantedBlock();
  // EmitBytesAt for bytes outside the current block.
  void EmitBytesAway(std::int16_t position, std::uint32_t bytes, int count);
  // WordAt for a word outside the current block.
  std::uint16_t WordAway(std::int16_t position);
  struct FixedWrite {
    std::int16_t offset;
    std::uint8_t count;
    std::uint8_t bytes[kMaxFixedBytes];
  };
  // One write for each subprogram's entry, and one for an entry numbered 0.
  static constexpr int kMaxFixedWrites = isa::kMaxSubprograms + 1;
  void PutFixedPart(const FixedWrite& write);
  void PutFixedParts();
  // Where `count` bytes at `position` lie when their block is held in
  // memory and holds them all; null otherwise.
  std::uint8_t* HeldBytes(std::int16_t position, int count);
  int PickVictim();
  double NextRandom();

  common::Diagnostics& diagnostics_;
  RecordFile& file_;
  // The file offset of BlockBuffer's first byte, set wherever a block
  // becomes current; before the first, an offset that no code position
  // reaches, so that EmitBytes always goes by SelectBlock.
  int blockStart_ = kNoBlock;
  static constexpr int kNoBlock = 1 << 20;
  void SetBlockStart(int start) {
    blockStart_ = start;
    codeBias_ = codeBase_ - blockStart_;
  }
  // The `count` (1 to 3) low bytes of `bytes` at `at`, the lowest first: on a
  // little-endian host one copy, which GCC makes one or two stores.
  static void StoreBytes(std::uint8_t* at, std::uint32_t bytes, int count) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &bytes, static_cast<std::size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) at[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
    }
  }
  std::int16_t codeBase_ = 0;
  // CodeBase less blockStart_: a code position plus this is its offset in
  // BlockBuffer, kept with both so that an emission adds one number. As wide
  // as an address, so that the sum indexes BlockBuffer without widening.
  std::ptrdiff_t codeBias_ = -kNoBlock;
  std::uint64_t randomState_ = 0;
  FixedWrite fixed_[kMaxFixedWrites];
  int fixedCount_ = 0;
};

}  // namespace codegen
