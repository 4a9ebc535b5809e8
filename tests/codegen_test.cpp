// The block cache and the emitter driven directly over an object file in a
// private folder: the four blocks in memory, what reaches the file and when,
// the procedure-table entries and the header.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "codegen/block_cache.h"
#include "codegen/object_file.h"
#include "codegen/record_file.h"
#include "common/codes.h"
#include "common/diagnostics.h"
#include "common/fatal.h"
#include "test_support.h"

namespace {

using codegen::BlockCache;
using isa::kRecordSize;
using Block = std::array<std::uint8_t, kRecordSize>;

using testing_support::RecordingDiagnostics;

Block Filled(std::uint8_t value) {
  Block block;
  block.fill(value);
  return block;
}

// A block whose bytes tell it apart from every other block.
Block Pattern(int number) {
  Block block;
  for (int i = 0; i < kRecordSize; ++i) block[i] = static_cast<std::uint8_t>(number * 7 + i);
  return block;
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file.Open(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), path);
    cache.StartCodeArea();
  }

  // Absolute file offsets: CodeBase 0, CodePos the offset.
  void EmitByteAt(int offset, int value) {
    cache.SetCodeBase(0);
    cache.CodePos = static_cast<std::int16_t>(offset);
    cache.EmitValue = static_cast<std::uint16_t>(value);
    cache.EmitByte();
  }
  int ReadByteAt(int offset) {
    cache.SetCodeBase(0);
    cache.CodePos = static_cast<std::int16_t>(offset);
    cache.ReadByte();
    return cache.EmitValue;
  }
  // Makes `block` current without changing it.
  void Visit(int block) { ReadByteAt((block - 1) * kRecordSize); }

  long FileBytes() const { return static_cast<long>(std::filesystem::file_size(path)); }
  long FileRecords() const { return FileBytes() / kRecordSize; }
  Block Record(long r) const {
    std::string bytes = testing_support::ReadFile(path);
    Block block{};
    if ((r + 1) * kRecordSize <= static_cast<long>(bytes.size()))
      std::memcpy(block.data(), bytes.data() + r * kRecordSize, kRecordSize);
    return block;
  }
  // Puts `count` records of `fill` into the file, written behind the cache's back.
  void PrefillFile(long count, std::uint8_t fill) {
    std::filesystem::resize_file(path, 0);
    Block block = Filled(fill);
    for (long r = 0; r < count; ++r) file.WriteRecord(r, block.data());
  }
  void Flush() {
    std::uint8_t header[isa::kHeaderBytes];
    codegen::BuildHeader(1920, cache.HighBlock, 0, header);
    cache.FlushObjectFile(header, isa::kHeaderBytes);
  }

  // Sets the three slots to hold `numbers`, each with its Pattern.
  void FillSlots(const std::array<int, 3>& numbers) {
    for (int s = 1; s <= codegen::kSlotCount; ++s) {
      cache.BlockCacheSlots[s].number = static_cast<std::int16_t>(numbers[s - 1]);
      Block data = Pattern(numbers[s - 1]);
      std::memcpy(cache.BlockCacheSlots[s].data, data.data(), kRecordSize);
    }
  }
  int SlotHolding(int number) const {
    int found = 0;
    for (int s = 1; s <= codegen::kSlotCount; ++s)
      if (cache.BlockCacheSlots[s].number == number) found = s;
    return found;
  }
  Block SlotData(int s) const {
    Block block;
    std::memcpy(block.data(), cache.BlockCacheSlots[s].data, kRecordSize);
    return block;
  }
  Block Buffer() const {
    Block block;
    std::memcpy(block.data(), cache.BlockBuffer, kRecordSize);
    return block;
  }

  // The slots hold `numbers`, `current` is current with its Pattern and the
  // file holds `records` records; then `wanted` is selected. The victim is
  // random, so this repeats until `victimWanted` holds, the generator moving
  // on each time; returns the victim's old number, 0 if none came.
  int EvictUntil(const std::array<int, 3>& numbers, int current, int wanted, long records,
                 const std::function<bool(int)>& victimWanted) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      PrefillFile(records, 0xEE);
      FillSlots(numbers);
      Block data = Pattern(current);
      std::memcpy(cache.BlockBuffer, data.data(), kRecordSize);
      cache.CurBlock = static_cast<std::int16_t>(current);
      Visit(wanted);
      int victim = numbers[SlotHolding(current) - 1];
      if (victimWanted(victim)) return victim;
    }
    return 0;
  }

  testing_support::TempDir dir;
  std::string path = dir.File("main.obj");
  RecordingDiagnostics diagnostics;
  codegen::RecordFile file;
  BlockCache cache{diagnostics, file};
};

TEST_F(CacheTest, WordAtOffset127StraddlesIntoTheNextBlockAndReadsBack) {
  cache.SetCodeBase(1920);
  cache.CodePos = 127;  // file offset 2047, the last byte of block 16
  cache.EmitValue = 0xBEEF;
  cache.EmitWord();
  EXPECT_EQ(cache.CodePos, 129);
  EXPECT_EQ(cache.CurBlock, 17);
  EXPECT_EQ(cache.BlockBuffer[0], 0xBE);

  cache.CodePos = 127;
  cache.EmitValue = 0;
  cache.ReadWord();
  EXPECT_EQ(cache.EmitValue, 0xBEEF);
  EXPECT_EQ(cache.CodePos, 127);
  EXPECT_EQ(cache.CurBlock, 17);  // the second block stays current

  Flush();
  EXPECT_EQ(Record(15)[127], 0xEF);
  EXPECT_EQ(Record(16)[0], 0xBE);
  EXPECT_EQ(Record(16)[1], 0x00);  // block 17 began past the end of the file
}

TEST_F(CacheTest, WordInsideABlockTakesTwoBytesThere) {
  cache.SetCodeBase(1920);
  cache.CodePos = 126;
  cache.EmitValue = 0x1234;
  cache.EmitWord();
  EXPECT_EQ(cache.CodePos, 128);
  EXPECT_EQ(cache.CurBlock, 16);
  EXPECT_EQ(cache.BlockBuffer[126], 0x34);
  EXPECT_EQ(cache.BlockBuffer[127], 0x12);
}

TEST_F(CacheTest, BlockSixteenStartsBlankAndBlocksPastTheFileStartAsZeros) {
  EXPECT_EQ(Buffer(), Filled(' '));
  EXPECT_EQ(ReadByteAt(20 * kRecordSize + 5), 0);  // block 21
  EXPECT_EQ(Buffer(), Filled(0));
  EXPECT_EQ(ReadByteAt(1920 + 100), ' ');  // block 16 again, from its slot
  EXPECT_EQ(FileBytes(), 0);

  Flush();
  EXPECT_EQ(FileRecords(), 21);
  EXPECT_EQ(Record(15), Filled(' '));
  EXPECT_EQ(Record(20), Filled(0));
}

TEST_F(CacheTest, BlockInTheFileIsReadFromIt) {
  PrefillFile(30, 0xAB);
  EXPECT_EQ(ReadByteAt(24 * kRecordSize + 3), 0xAB);  // block 25, record 24
  EXPECT_EQ(ReadByteAt(29 * kRecordSize + 127), 0xAB);  // block 30, the last record
  EXPECT_EQ(ReadByteAt(30 * kRecordSize), 0);         // block 31: the file holds 30 records
}

TEST_F(CacheTest, EvictingBlock20FromAThreeRecordFileAppendsZerosThenWritesRecord19) {
  int victim = EvictUntil({20, 30, 40}, 16, 50, 3, [](int v) { return v == 20; });
  ASSERT_EQ(victim, 20);
  EXPECT_EQ(FileRecords(), 20);
  for (long r = 0; r < 3; ++r) EXPECT_EQ(Record(r), Filled(0xEE)) << r;
  for (long r = 3; r <= 18; ++r) EXPECT_EQ(Record(r), Filled(0)) << r;
  EXPECT_EQ(Record(19), Pattern(20));
  // The slot took the block that was left; the wanted block is past the file.
  int slot = SlotHolding(16);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(SlotData(slot), Pattern(16));
  EXPECT_EQ(cache.CurBlock, 50);
  EXPECT_EQ(Buffer(), Filled(0));
}

TEST_F(CacheTest, EveryTakenSlotIsSometimesTheVictimAndReachesTheFileFirst) {
  std::map<int, int> chosen;
  for (int round = 0; round < 90; ++round) {
    int victim = EvictUntil({3, 5, 7}, 16, 9, 12, [](int) { return true; });
    ASSERT_NE(victim, 0);
    ++chosen[victim];
    EXPECT_EQ(Record(victim - 1), Pattern(victim)) << victim;
    EXPECT_EQ(FileRecords(), 12);  // an existing record is overwritten, nothing appended
    EXPECT_EQ(SlotData(SlotHolding(16)), Pattern(16));
    EXPECT_EQ(SlotHolding(victim), 0);
    EXPECT_EQ(Buffer(), Filled(0xEE));  // block 9 read from the file
  }
  EXPECT_GT(chosen[3], 10);
  EXPECT_GT(chosen[5], 10);
  EXPECT_GT(chosen[7], 10);
}

TEST_F(CacheTest, VictimThatIsTheWantedBlockGoesThroughTheFileUnchanged) {
  int victim = EvictUntil({20, 30, 40}, 16, 30, 3, [](int v) { return v == 30; });
  ASSERT_EQ(victim, 30);
  EXPECT_EQ(cache.CurBlock, 30);
  EXPECT_EQ(Buffer(), Pattern(30));
  EXPECT_EQ(Record(29), Pattern(30));
  EXPECT_EQ(SlotHolding(30), 0);
  EXPECT_EQ(SlotData(SlotHolding(16)), Pattern(16));
}

TEST_F(CacheTest, LeavingAndComingBackFromItsSlotReusesThatSlot) {
  EmitByteAt(1920, 0x11);
  EmitByteAt(128, 0x22);  // block 2; block 16 goes to slot 3
  EXPECT_EQ(SlotHolding(16), 3);
  EXPECT_EQ(ReadByteAt(1920), 0x11);
  EmitByteAt(1921, 0x33);
  EmitByteAt(129, 0x44);  // leaves block 16 again
  EXPECT_EQ(SlotHolding(16), 3);
  EXPECT_EQ(cache.BlockCacheSlots[1].number, 0);
  EXPECT_EQ(cache.BlockCacheSlots[2].number, 2);
  EXPECT_EQ(SlotData(3)[0], 0x11);
  EXPECT_EQ(SlotData(3)[1], 0x33);
  EXPECT_EQ(ReadByteAt(128), 0x22);
  EXPECT_EQ(ReadByteAt(1921), 0x33);

  // The slot's copy of the current block is older: the flush must not write it.
  EmitByteAt(1922, 0x55);
  Flush();
  EXPECT_EQ(Record(15)[2], 0x55);
  EXPECT_EQ(Record(1)[1], 0x44);
}

// A walk over many blocks checked against a plain model of the file: every
// read gives the newest byte, whether the block comes back from its slot or
// from the file, and no two slots ever hold the same block.
TEST_F(CacheTest, WalkOverManyBlocksAlwaysReadsTheNewestContent) {
  std::map<int, Block> model;
  auto expected = [&model](int block) -> Block& {
    auto it = model.find(block);
    if (it == model.end()) it = model.emplace(block, Filled(block == 16 ? ' ' : 0)).first;
    return it->second;
  };
  int fromFile = 0;
  int fromSlot = 0;
  std::uint32_t state = 12345;
  for (int step = 0; step < 3000; ++step) {
    state = state * 1103515245u + 12345u;
    int block = 2 + static_cast<int>((state >> 8) % 16);
    int offset = static_cast<int>((state >> 16) % kRecordSize);
    int at = (block - 1) * kRecordSize + offset;
    if (block != cache.CurBlock) ++(SlotHolding(block) != 0 ? fromSlot : fromFile);
    if (state & 0x80000000u) {
      EmitByteAt(at, static_cast<int>(step & 0xFF));
      expected(block)[offset] = static_cast<std::uint8_t>(step & 0xFF);
    } else {
      ASSERT_EQ(ReadByteAt(at), expected(block)[offset]) << "step " << step;
    }
    for (int s = 1; s <= codegen::kSlotCount; ++s) {
      int n = cache.BlockCacheSlots[s].number;
      if (n == 0) {
        EXPECT_TRUE(s == 1 || cache.BlockCacheSlots[s - 1].number == 0) << "free slots are the lowest";
        continue;
      }
      for (int t = s + 1; t <= codegen::kSlotCount; ++t) {
        ASSERT_NE(n, cache.BlockCacheSlots[t].number) << "step " << step;
      }
    }
  }
  EXPECT_GT(fromFile, 100);
  EXPECT_GT(fromSlot, 100);
  EXPECT_EQ(cache.HighBlock, 17);

  Flush();
  EXPECT_EQ(FileRecords(), 17);
  for (const auto& [block, content] : model) EXPECT_EQ(Record(block - 1), content) << "block " << block;
}

TEST_F(CacheTest, BlockEvictedWhileAwayComesBackFromTheFile) {
  bool seen = false;
  for (int attempt = 0; attempt < 60 && !seen; ++attempt) {
    PrefillFile(0, 0);
    FillSlots({2, 3, 4});
    Block a = Pattern(20);
    std::memcpy(cache.BlockBuffer, a.data(), kRecordSize);
    cache.CurBlock = 20;
    EmitByteAt(19 * kRecordSize + 9, 0x5A);  // a change to block 20 before leaving it
    a[9] = 0x5A;
    Visit(5);
    int slotOfA = SlotHolding(20);
    ASSERT_NE(slotOfA, 0);
    EXPECT_EQ(SlotData(slotOfA), a);
    Visit(20);
    if (cache.BlockCacheSlots[slotOfA].number != 5) continue;  // it came from its slot
    seen = true;
    EXPECT_EQ(Record(19), a);
    EXPECT_EQ(Buffer(), a);
    EXPECT_EQ(SlotHolding(20), 0);
  }
  EXPECT_TRUE(seen);
}

TEST_F(CacheTest, OnlyBlocks16And2TouchedWriteNothingUntilTheFlush) {
  codegen::WriteProcEntry(cache, {1, 1920, 6, 4, 1});  // block 2
  cache.SetCodeBase(1920);
  cache.CodePos = 0;
  cache.EmitValue = 43;
  cache.EmitByte();
  cache.EmitValue = 15;
  cache.EmitByte();
  codegen::WriteProcEntry(cache, {2, 1921, 0, 0, 2});
  ReadByteAt(1921);
  EXPECT_EQ(FileBytes(), 0);

  std::uint8_t header[isa::kHeaderBytes];
  codegen::BuildHeader(1922, cache.HighBlock, 2, header);
  cache.FlushObjectFile(header, isa::kHeaderBytes);
  EXPECT_EQ(FileBytes(), 16 * kRecordSize);
  Block record0 = Filled(0);
  const std::uint8_t headerBytes[] = {0x82, 0x07, 16, 0, 2, 0, 0, 0, 0x59, 0x04};
  std::memcpy(record0.data(), headerBytes, sizeof headerBytes);
  EXPECT_EQ(Record(0), record0);
  Block record1 = Filled(0);  // block 2 began past the end of the file
  const std::uint8_t entries[] = {0, 0, 6, 0, 4, 0, 1, 1, 0, 0, 0, 0, 0, 2};
  std::memcpy(record1.data(), entries, sizeof entries);
  EXPECT_EQ(Record(1), record1);
  Block code = Filled(' ');
  code[0] = 43;
  code[1] = 15;
  EXPECT_EQ(Record(15), code);
}

// Every block that is left needs a slot of its own or a free one, so three
// blocks visited in any order, and a fourth reached last, cause no file access.
TEST_F(CacheTest, ThreeBlocksAndAFourthReachedLastStayInMemory) {
  for (int round = 0; round < 5; ++round) {
    for (int block : {16, 2, 3, 2, 16, 3}) EmitByteAt((block - 1) * kRecordSize + round, block);
  }
  for (int block : {16, 2, 3}) EXPECT_EQ(ReadByteAt((block - 1) * kRecordSize + 4), block);
  EmitByteAt(16 * kRecordSize, 17);
  EXPECT_EQ(FileBytes(), 0);
  Flush();
  EXPECT_EQ(FileRecords(), 17);
  for (int block : {16, 2, 3, 17}) EXPECT_EQ(Record(block - 1)[0], block);
}

TEST_F(CacheTest, HighBlockIsTheHighestBlockEverMadeCurrent) {
  EXPECT_EQ(cache.HighBlock, 16);
  EmitByteAt(2047, 1);
  Visit(2);
  EXPECT_EQ(cache.HighBlock, 16);
  Visit(23);  // a read makes a block current as well
  EXPECT_EQ(cache.HighBlock, 23);
  EmitByteAt(1920, 1);
  EXPECT_EQ(cache.HighBlock, 23);
  Flush();
  EXPECT_EQ(FileRecords(), 23);
}

// A patch goes where its block lies: the current block and a slot's take it
// in place, the current block staying; a block in the file, or a word across
// two blocks, is made current for it. CodePos stays in every case.
TEST_F(CacheTest, PatchesLandInTheBlockHeldAndMoveBlocksOnlyWhenItIsInTheFile) {
  EmitByteAt(1920, 1);  // block 16
  EmitByteAt(2048, 2);  // block 17 current, 16 in a slot
  cache.CodePos = 2049;
  cache.EmitBytesAt(1921, 0xBBAA, 2);
  cache.EmitBytesAt(2050, 0x33, 1);
  EXPECT_EQ(cache.CurBlock, 17);
  EXPECT_EQ(cache.WordAt(1921), 0xBBAA);
  EXPECT_EQ(cache.CurBlock, 17);
  EXPECT_EQ(cache.CodePos, 2049);
  Visit(16);  // current again, its slot still naming it
  cache.EmitBytesAt(1923, 0xCC, 1);
  Visit(17);
  cache.CodePos = 2049;

  cache.EmitBytesAt(2047, 0xEEDD, 2);  // across blocks 16 and 17
  EXPECT_EQ(cache.CodePos, 2049);
  for (int block = 18; block <= 22; ++block) Visit(block);  // 16 and 17 go to the file
  ASSERT_EQ(SlotHolding(16), 0);
  cache.CodePos = 100;
  EXPECT_EQ(cache.WordAt(1921), 0xBBAA);
  EXPECT_EQ(cache.CurBlock, 16);
  Visit(20);
  cache.CodePos = 100;
  cache.EmitBytesAt(2049, 0x44, 1);
  EXPECT_EQ(cache.CurBlock, 17);
  EXPECT_EQ(cache.CodePos, 100);

  Flush();
  Block first = Filled(' ');
  first[0] = 1;
  first[1] = 0xAA;
  first[2] = 0xBB;
  first[3] = 0xCC;
  first[127] = 0xDD;
  EXPECT_EQ(Record(15), first);
  Block second = Filled(0);
  second[0] = 0xEE;
  second[1] = 0x44;
  second[2] = 0x33;
  EXPECT_EQ(Record(16), second);
}

// An entry waits for the flush: the blocks of the table stay where they are
// until then.
TEST_F(CacheTest, ProcEntry74StraddlesBlocks5And6) {
  cache.SetCodeBase(1920);
  cache.CodePos = 40;
  codegen::WriteProcEntry(cache, {74, 1920 + 0x1234, 0x0506, 0x0708, 3});
  EXPECT_EQ(isa::ProcEntryOffset(74), 639);
  EXPECT_EQ(cache.CodeBase(), 1920);
  EXPECT_EQ(cache.CodePos, 40);
  EXPECT_EQ(cache.CurBlock, 16);
  Flush();
  EXPECT_EQ(Record(4)[127], 0x34);
  const std::vector<std::uint8_t> rest = {0x12, 0x06, 0x05, 0x08, 0x07, 3};
  Block block6 = Record(5);
  EXPECT_EQ(std::vector<std::uint8_t>(block6.begin(), block6.begin() + 6), rest);
}

// More writes than wait in memory keep their order: the last one stays.
TEST_F(CacheTest, FixedPartsWrittenOverAndOverKeepTheLastWrite) {
  for (int i = 0; i < 600; ++i) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    cache.WriteFixedPart(200, bytes, 2);
  }
  Flush();
  EXPECT_EQ(Record(1)[72], 599 & 0xFF);
  EXPECT_EQ(Record(1)[73], 599 >> 8);
}

TEST(ObjectHeader, FiveWordsLowByteFirst) {
  struct Case {
    std::int16_t codeEnd, highBlock, procCount;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {1920, 16, 0, {0x80, 0x07, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x04}},
      {1926, 16, 1, {0x86, 0x07, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x59, 0x04}},
      {32767, 256, 256, {0xFF, 0x7F, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x59, 0x04}},
  };
  for (const Case& c : cases) {
    std::uint8_t header[isa::kHeaderBytes];
    codegen::BuildHeader(c.codeEnd, c.highBlock, c.procCount, header);
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + isa::kHeaderBytes), c.bytes) << c.codeEnd;
  }
}

// The file offset CodeBase + CodePos is 16-bit: past 32767 the emitter stops
// with error 15 instead of wrapping to a negative offset.
TEST_F(CacheTest, OffsetPast32767IsFatalError15) {
  struct Case {
    const char* what;
    std::int16_t base, pos;
    std::function<void(BlockCache&)> access;
    bool fails;
  };
  auto emitByte = [](BlockCache& c) { c.EmitByte(); };
  auto emitWord = [](BlockCache& c) { c.EmitWord(); };
  auto readWord = [](BlockCache& c) { c.ReadWord(); };
  const Case cases[] = {
      {"last byte", 1920, 30847, emitByte, false},
      {"word ending at 32767", 1920, 30846, emitWord, false},
      {"byte past it", 1920, 30848, emitByte, true},
      {"word straddling it", 1920, 30847, emitWord, true},
      {"read of a word straddling it", 0, 32767, readWord, true},
      {"base at the limit", 32767, 1, emitByte, true},
      {"position wrapped negative", 0, -32768, emitByte, true},
  };
  for (const Case& c : cases) {
    diagnostics.reported.clear();
    cache.SetCodeBase(c.base);
    cache.CodePos = c.pos;
    cache.EmitValue = 0x0102;
    bool stopped = false;
    try {
      c.access(cache);
    } catch (const common::FatalStop& stop) {
      stopped = true;
      EXPECT_EQ(stop.status, common::exitCompileError) << c.what;
    }
    EXPECT_EQ(stopped, c.fails) << c.what;
    EXPECT_EQ(diagnostics.reported, c.fails ? std::vector<int>{15} : std::vector<int>{}) << c.what;
    EXPECT_LE(cache.HighBlock, 256) << c.what;
  }
}

// Kept in memory, the records reach the file only when it is complete, and
// then as the same bytes that records written one by one leave: the blocks
// that come back, the zeros before a record past the end and the header.
TEST(RecordFile, InMemoryItWritesTheSameFileWholeAtTheEnd) {
  testing_support::TempDir dir;
  auto compile = [&dir](const std::string& name, bool inMemory) {
    const std::string path = dir.File(name);
    RecordingDiagnostics diagnostics;
    codegen::RecordFile file;
    BlockCache cache(diagnostics, file);
    file.Open(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), path, inMemory);
    cache.StartCodeArea();
    cache.SetCodeBase(0);
    for (int i = 0; i < 400; ++i) {  // blocks 2 to 200, leaving and coming back
      cache.CodePos = static_cast<std::int16_t>(128 + (i * 7919) % 25472);
      cache.EmitValue = static_cast<std::uint16_t>(i * 31);
      cache.EmitWord();
    }
    cache.CodePos = 1000;
    cache.ReadWord();
    cache.EmitValue = static_cast<std::uint16_t>(cache.EmitValue + 1);
    cache.EmitWord();
    std::uint8_t header[isa::kHeaderBytes];
    codegen::BuildHeader(1922, cache.HighBlock, 2, header);
    cache.FlushObjectFile(header, isa::kHeaderBytes);
    const std::span<const std::uint8_t> contents = file.Contents();
    file.Close();
    const std::string bytes = testing_support::ReadFile(path);
    EXPECT_EQ(std::string(contents.begin(), contents.end()), bytes) << name;
    return bytes;
  };
  const std::string direct = compile("direct.obj", false);
  EXPECT_EQ(direct.size(), 200u * kRecordSize);
  EXPECT_EQ(compile("memory.obj", true), direct);
}

TEST(RecordFile, InMemoryNothingReachesTheFileBeforeItIsComplete) {
  testing_support::TempDir dir;
  const std::string path = dir.File("main.obj");
  codegen::RecordFile file;
  file.Open(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), path, true);
  const Block block = Pattern(3);
  file.WriteRecord(2, block.data());
  EXPECT_EQ(file.SizeInRecords(), 3);
  Block back{};
  file.ReadRecord(2, back.data());
  EXPECT_EQ(back, block);
  EXPECT_THROW(file.ReadRecord(3, back.data()), common::FileFailure);
  file.Close();  // a run that stops drops what it has
  EXPECT_EQ(testing_support::ReadFile(path), "");
}

}  // namespace
