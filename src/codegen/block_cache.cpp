#include "codegen/block_cache.h"

#include <cstring>

#include "common/codes.h"

namespace codegen {

namespace {
const std::uint8_t kZeroBlock[kRecordSize] = {};
constexpr std::uint64_t kRandomSeed = 0x56414E545249ULL;
}  // namespace

BlockCache::BlockCache(common::Diagnostics& diagnostics, RecordFile& file)
    : diagnostics_(diagnostics), file_(file) {
  Reset();
}

void BlockCache::Reset() {
  std::memset(BlockBuffer, ' ', sizeof BlockBuffer);
  for (CacheSlot& slot : BlockCacheSlots) {
    slot.number = 0;
    std::memset(slot.data, ' ', sizeof slot.data);
  }
  CodePos = BlockOffset = WantedBlock = 0;
  CurBlock = HighBlock = 0;
  codeBase_ = 0;
  SetBlockStart(kNoBlock);
  EmitValue = 0;
  randomState_ = kRandomSeed;
  fixedCount_ = 0;
}

void BlockCache::StartCodeArea() {
  CurBlock = HighBlock = kFirstCodeBlock;
  SetBlockStart((CurBlock - 1) * kRecordSize);
}

// A fixed-seed generator, uniform in [0, 1): the same compilation makes the
// same choices on every run.
double BlockCache::NextRandom() {
  randomState_ = randomState_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<double>(randomState_ >> 11) * (1.0 / 9007199254740992.0);
}

int BlockCache::PickVictim() {
  return static_cast<int>(NextRandom() * kSlotCount) + 1;
}

void BlockCache::OutOfRange() { diagnostics_.ReportError(common::Err::SizeRange); }

// The position lies in another block: store the current one, fetch the wanted one.
void BlockCache::SwitchBlock() {
  StoreOutgoingBlock();
  FetchWantedBlock();
  CurBlock = WantedBlock;
  if (WantedBlock > HighBlock) HighBlock = WantedBlock;
}

void BlockCache::StoreOutgoingBlock() {
  int chosen = 0;
  for (int s = 1; s <= kSlotCount; ++s) {
    if (BlockCacheSlots[s].number == CurBlock || BlockCacheSlots[s].number == 0) chosen = s;
  }
  if (chosen != 0) {
    std::memcpy(BlockCacheSlots[chosen].data, BlockBuffer, kRecordSize);
    BlockCacheSlots[chosen].number = CurBlock;
    return;
  }
  EvictInto(PickVictim());
}

// No dirty flag: an evicted block is always written back. It goes to the
// file from its slot, which then takes the current block; BlockBuffer is
// filled with the wanted block next.
void BlockCache::EvictInto(int victim) {
  CacheSlot& slot = BlockCacheSlots[victim];
  long record = slot.number - 1;
  for (long size = file_.SizeInRecords(); size < record; ++size) file_.WriteRecord(size, kZeroBlock);
  file_.WriteRecord(record, slot.data);
  std::memcpy(slot.data, BlockBuffer, kRecordSize);
  slot.number = CurBlock;
}

void BlockCache::FetchWantedBlock() {
  int found = 0;
  for (int s = 1; s <= kSlotCount; ++s) {
    if (BlockCacheSlots[s].number == WantedBlock) found = s;
  }
  if (found != 0) {
    std::memcpy(BlockBuffer, BlockCacheSlots[found].data, kRecordSize);
  } else if (file_.SizeInRecords() < WantedBlock) {
    std::memcpy(BlockBuffer, kZeroBlock, kRecordSize);
  } else {
    file_.ReadRecord(WantedBlock - 1, BlockBuffer);
  }
}

// A word whose high byte falls into the next block goes out as two bytes.
void BlockCache::EmitSplitWord() {
  std::uint16_t word = EmitValue;
  EmitValue = word & 0xFF;
  EmitByte();
  EmitValue = word >> 8;
  EmitByte();
  EmitValue = word;
}

// Bytes that leave the current block, or lie outside the file, go one by one.
void BlockCache::EmitBytesAcross(std::uint32_t bytes, int count) {
  for (int i = 0; i < count; ++i) {
    EmitValue = static_cast<std::uint8_t>(bytes >> (8 * i));
    EmitByte();
  }
}

// The current block is BlockBuffer, whatever the slot it came from still
// holds; any other block has at most one slot.
std::uint8_t* BlockCache::HeldBytes(std::int16_t position, int count) {
  const unsigned p = static_cast<unsigned>(codeBase_ + position);
  if (p > isa::kMaxFileOffset || p % kRecordSize + count > kRecordSize) return nullptr;
  const int block = static_cast<int>(p / kRecordSize) + 1;
  if (block == CurBlock) return BlockBuffer + p % kRecordSize;
  for (int s = 1; s <= kSlotCount; ++s) {
    if (BlockCacheSlots[s].number == block) return BlockCacheSlots[s].data + p % kRecordSize;
  }
  return nullptr;
}

void BlockCache::EmitBytesAway(std::int16_t position, std::uint32_t bytes, int count) {
  if (std::uint8_t* at = HeldBytes(position, count)) {
    for (int i = 0; i < count; ++i) at[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
    return;
  }
  const std::int16_t saved = CodePos;
  CodePos = position;
  EmitBytes(bytes, count);
  CodePos = saved;
}

std::uint16_t BlockCache::WordAway(std::int16_t position) {
  if (const std::uint8_t* at = HeldBytes(position, 2)) {
    EmitValue = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    return EmitValue;
  }
  const std::int16_t saved = CodePos;
  CodePos = position;
  ReadWord();
  CodePos = saved;
  return EmitValue;
}

// More writes than the table has entries do not fit: those waiting go out
// first, so that the order stays.
void BlockCache::WriteFixedPart(int offset, const std::uint8_t* bytes, int count) {
  if (fixedCount_ == kMaxFixedWrites) PutFixedParts();
  FixedWrite& write = fixed_[fixedCount_++];
  write.offset = static_cast<std::int16_t>(offset);
  write.count = static_cast<std::uint8_t>(count);
  std::memcpy(write.bytes, bytes, static_cast<std::size_t>(count));
}

void BlockCache::PutFixedParts() {
  for (int i = 0; i < fixedCount_; ++i) PutFixedPart(fixed_[i]);
  fixedCount_ = 0;
}

// Byte by byte only where the block is not in memory or the bytes cross into the next.
void BlockCache::PutFixedPart(const FixedWrite& write) {
  const std::int16_t savedBase = codeBase_;
  SetCodeBase(0);
  if (std::uint8_t* at = HeldBytes(write.offset, write.count)) {
    std::memcpy(at, write.bytes, write.count);
  } else {
    for (int i = 0; i < write.count; ++i) {
      EmitBytesAt(static_cast<std::int16_t>(write.offset + i), write.bytes[i], 1);
    }
  }
  SetCodeBase(savedBase);
}

// readbyte -> EmitValue := code[CodePos]
void BlockCache::ReadByte() {
  SelectBlock();
  EmitValue = BlockBuffer[BlockOffset];
}

// readword -> EmitValue := code[CodePos..CodePos+1]; the second block stays current
void BlockCache::ReadWord() {
  ReadByte();
  std::uint16_t low = EmitValue;
  ++CodePos;
  ReadByte();
  EmitValue = static_cast<std::uint16_t>(EmitValue * 256 + low);
  --CodePos;
}

void BlockCache::FlushObjectFile(const std::uint8_t* header, int headerBytes) {
  PutFixedParts();
  file_.WriteRecord(CurBlock - 1, BlockBuffer);
  std::memcpy(BlockBuffer, kZeroBlock, kRecordSize);
  std::memcpy(BlockBuffer, header, static_cast<std::size_t>(headerBytes));
  file_.WriteRecord(0, BlockBuffer);
  for (int s = 1; s <= kSlotCount; ++s) {
    const CacheSlot& slot = BlockCacheSlots[s];
    if (slot.number != 0 && slot.number != CurBlock) file_.WriteRecord(slot.number - 1, slot.data);
  }
  file_.Complete();
}

}  // namespace codegen
