// The symbol table driven directly: entries packed newest first into
// segments of 15, scopes opened and closed over segment boundaries, and the
// full table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/codes.h"
#include "common/diagnostics.h"
#include "common/fatal.h"
#include "common/work_stack.h"
#include "symbols/symbol_table.h"
#include "test_support.h"

namespace {

using symbols::Entry;
using symbols::ScopeKind;
using symbols::SymbolTable;

using testing_support::RecordingDiagnostics;

std::string Name(const std::string& text) {
  std::string padded = text;
  padded.resize(symbols::kNameLength, ' ');
  return padded;
}

// An entry's registers from plain numbers, codes that no enumerator names included.
Entry Fields(int type, int kind, int mode, int value, int size, int address, int level) {
  return Entry{static_cast<common::Type>(type),    static_cast<common::Kind>(kind),
               static_cast<common::Mode>(mode),    static_cast<std::int16_t>(value),
               static_cast<std::int16_t>(size),    static_cast<std::int16_t>(address),
               static_cast<std::int16_t>(level)};
}

// A numbered name such as N0042, unique per entry.
std::string Numbered(int n) {
  std::string digits = std::to_string(n);
  return Name("N" + std::string(4 - digits.size(), '0') + digits);
}

class SymbolTableTest : public ::testing::Test {
 protected:
  // Enters `name` with `address` as the distinguishing field.
  void Enter(const std::string& name, std::int16_t address, common::Kind kind = common::kindVariable) {
    table.CurEntry = Entry{};
    table.CurEntry.Kind = kind;
    table.CurEntry.Address = address;
    table.EnterSymbol(Name(name).c_str());
  }
  // The Address of the entry found, or -1 after a fatal report.
  int AddressOf(const std::string& name) {
    try {
      table.LookupSymbol(Name(name).c_str());
      return table.CurEntry.Address;
    } catch (const common::FatalStop&) {
      return -1;
    }
  }
  int LastError() const { return diagnostics.reported.empty() ? 0 : diagnostics.reported.back(); }

  RecordingDiagnostics diagnostics;
  common::WorkStack work{diagnostics};
  SymbolTable table{diagnostics, work};
};

TEST_F(SymbolTableTest, EntryIsSeventeenCharactersWithLowBytesAndCurLevel) {
  table.CurEntry = Fields(0x0104, 0x0205, 0x0302, -2, 0x01C8, 0x1234, 9);
  table.CurLevel = 0x0103;
  table.EnterSymbol(Name("ABC").c_str());
  const std::string expected = Name("ABC") + std::string("\x04\x05\x02\xFE\xFF\xC8\x34\x12\x03", 9);
  EXPECT_EQ(table.Segment(1), expected);

  table.CurEntry = Entry{};
  table.LookupSymbol(Name("ABC").c_str());
  const Entry& e = table.CurEntry;
  EXPECT_EQ(common::Code(e.TypeCode), 4);
  EXPECT_EQ(common::Code(e.Kind), 5);
  EXPECT_EQ(common::Code(e.Mode), 2);
  EXPECT_EQ(e.Value, -2);
  EXPECT_EQ(e.Size, 200);  // zero-extended, not -56
  EXPECT_EQ(e.Address, 0x1234);
  EXPECT_EQ(e.Level, 3);
}

TEST_F(SymbolTableTest, NamesCompareAllEightCharactersAtEntryBoundaries) {
  Enter("AB", 1);
  Enter("ABC", 2);
  EXPECT_EQ(AddressOf("AB"), 1);
  EXPECT_EQ(AddressOf("ABC"), 2);
  EXPECT_EQ(AddressOf("A"), -1);

  // "XAAAAAAA" followed by TypeCode 'A' holds "AAAAAAAA" one character in:
  // only an entry's own name may match.
  table.CurEntry = Entry{};
  table.CurEntry.TypeCode = static_cast<common::Type>('A');
  table.EnterSymbol("XAAAAAAA");
  EXPECT_EQ(AddressOf("AAAAAAAA"), -1);
  EXPECT_EQ(LastError(), 2);
}

TEST_F(SymbolTableTest, DuplicateNamesInOneScopeBothVanishOnClose) {
  table.OpenScope();
  Enter("X", 1);
  Enter("X", 2);
  EXPECT_EQ(diagnostics.reported, std::vector<int>{6});
  EXPECT_EQ(table.SegmentLength(1), 2 * symbols::kEntryLength);
  EXPECT_EQ(AddressOf("X"), 2);
  table.CloseScope(ScopeKind::Block);
  EXPECT_EQ(table.SegmentLength(1), 0);
  EXPECT_EQ(AddressOf("X"), -1);
  EXPECT_EQ(LastError(), 2);
  EXPECT_EQ(work.WorkTop, 0);
}

TEST_F(SymbolTableTest, InnerDeclarationHidesOuterUntilItsScopeCloses) {
  Enter("X", 1);
  table.OpenScope();
  Enter("X", 2);
  Enter("Y", 3);
  EXPECT_EQ(AddressOf("X"), 2);
  table.CloseScope(ScopeKind::Block);
  EXPECT_EQ(AddressOf("X"), 1);
  EXPECT_EQ(AddressOf("Y"), -1);
  EXPECT_EQ(LastError(), 2);
}

TEST_F(SymbolTableTest, SixteenthEntryStartsNewSegmentAndNewestIsFoundFirst) {
  for (int n = 1; n <= 14; ++n) Enter(Numbered(n), static_cast<std::int16_t>(n));
  Enter("X", 100);
  EXPECT_EQ(table.SegmentLength(1), 255);
  EXPECT_EQ(table.ScopeTop, 1);
  Enter("X", 200);  // the 16th
  EXPECT_EQ(table.ScopeTop, 2);
  EXPECT_EQ(table.SegmentLength(1), 255);
  EXPECT_EQ(table.SegmentLength(2), symbols::kEntryLength);
  EXPECT_EQ(AddressOf("X"), 200);
  EXPECT_EQ(AddressOf(Numbered(1)), 1);
  EXPECT_EQ(AddressOf(Numbered(14)), 14);
  // The newest entry of segment 1 is at its front.
  EXPECT_EQ(table.Segment(1).substr(0, 8), Name("X"));
}

TEST_F(SymbolTableTest, ScopeOpenedOnFullSegmentStartsEmptyOneAndLeavesFullOneAlone) {
  for (int n = 1; n <= 15; ++n) Enter(Numbered(n), static_cast<std::int16_t>(n));
  const std::string full(table.Segment(1));
  table.OpenScope();
  EXPECT_EQ(work.WorkTop, 2);
  EXPECT_EQ(work.Peek(1), 0);  // the length pushed first
  EXPECT_EQ(work.Peek(0), 2);  // then the segment
  EXPECT_EQ(table.ScopeTop, 2);
  Enter("A", 1);
  Enter("B", 2);
  EXPECT_EQ(table.SegmentLength(2), 2 * symbols::kEntryLength);
  table.CloseScope(ScopeKind::Block);
  EXPECT_EQ(table.ScopeTop, 2);
  EXPECT_EQ(table.SegmentLength(2), 0);
  EXPECT_EQ(table.ScopeMark, 0);
  EXPECT_EQ(table.Segment(1), full);
  EXPECT_EQ(AddressOf(Numbered(15)), 15);
  EXPECT_EQ(AddressOf("A"), -1);
}

// A scope opened with three entries in segment 1 and filling three segments.
struct SpanCase {
  ScopeKind kind;
  int keptLength;    // segment 1 after the close
  int keptAddress;   // what the scope's first entry is found with, -1 when gone
};

class SpanningScopeTest : public SymbolTableTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(SpanningScopeTest, ClosingEmptiesUpperSegmentsAndCutsBackToTheMark) {
  const SpanCase c = GetParam();
  Enter("O1", 1);
  Enter("O2", 2);
  Enter("O3", 3);
  const std::string before(table.Segment(1));
  table.OpenScope();
  Enter("FIRST", 500);
  for (int n = 1; n <= 39; ++n) Enter(Numbered(n), static_cast<std::int16_t>(n));
  EXPECT_EQ(table.ScopeTop, 3);
  table.CloseScope(c.kind);
  EXPECT_EQ(table.ScopeTop, 1);
  EXPECT_EQ(table.ScopeMark, 51);
  EXPECT_EQ(table.SegmentLength(2), 0);
  EXPECT_EQ(table.SegmentLength(3), 0);
  EXPECT_EQ(table.SegmentLength(1), c.keptLength);
  EXPECT_EQ(table.Segment(1).substr(table.Segment(1).size() - before.size()), before);
  EXPECT_EQ(AddressOf("FIRST"), c.keptAddress);
  EXPECT_EQ(AddressOf(Numbered(1)), -1);
  EXPECT_EQ(AddressOf("O1"), 1);
  EXPECT_EQ(work.WorkTop, 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, SpanningScopeTest,
                         ::testing::Values(SpanCase{ScopeKind::Block, 51, -1},
                                           SpanCase{ScopeKind::Subprogram, 68, 500}));

TEST_F(SymbolTableTest, SubprogramScopeKeepsItsOwnEntryAsEntered) {
  table.CurLevel = 1;
  table.OpenScope();
  table.CurEntry = Entry{};
  table.CurEntry.Kind = common::kindProcedure;
  table.CurEntry.Address = 7;
  table.CurLevel = 2;
  table.EnterSymbol(Name("P").c_str());
  Enter("PARAM", -16);
  Enter("LOCAL", 0);
  table.CurLevel = 1;
  table.CloseScope(ScopeKind::Subprogram);
  EXPECT_EQ(table.SegmentLength(1), symbols::kEntryLength);
  EXPECT_EQ(AddressOf("P"), 7);
  EXPECT_EQ(table.CurEntry.Kind, common::kindProcedure);
  EXPECT_EQ(table.CurEntry.Level, 2);
  EXPECT_EQ(AddressOf("PARAM"), -1);
  EXPECT_EQ(AddressOf("LOCAL"), -1);
}

// 100 segments of 15 entries are 1500 entries; the next needs a 101st segment.
TEST_F(SymbolTableTest, HundredAndFirstSegmentIsTableFull) {
  for (int n = 1; n <= 1500; ++n) Enter(Numbered(n), static_cast<std::int16_t>(n));
  EXPECT_EQ(table.ScopeTop, 100);
  EXPECT_EQ(table.SegmentLength(100), 255);
  EXPECT_EQ(AddressOf(Numbered(1)), 1);
  EXPECT_THROW(Enter("ONEMORE", 1), common::FatalStop);
  EXPECT_EQ(LastError(), common::Number(common::Err::TableFull));
  EXPECT_EQ(table.ScopeTop, 100);
  EXPECT_THROW(table.OpenScope(), common::FatalStop);
  EXPECT_EQ(LastError(), common::Number(common::Err::TableFull));
}

// Only a fault of the compiler's bookkeeping gives CloseScope a mark beyond
// the open segments; it stops with an internal error, not a full table.
TEST_F(SymbolTableTest, ScopeMarkOutsideTheOpenSegmentsIsAnInternalError) {
  for (std::int16_t mark : {0, 2}) {
    work.Push(0);
    work.Push(mark);
    try {
      table.CloseScope(ScopeKind::Block);
      ADD_FAILURE() << "mark " << mark;
    } catch (const common::FatalStop& stop) {
      EXPECT_EQ(stop.status, common::exitInternalError);
    }
    EXPECT_EQ(diagnostics.internal, "a scope mark outside the open segments");
  }
  EXPECT_TRUE(diagnostics.reported.empty());
}

TEST_F(SymbolTableTest, NameWrittenIntoASegmentIsFoundInItsEntrysPlace) {
  Enter("X", 1);
  Enter("Y", 2);
  Enter("X", 3);
  // Segment 1 is X(3) Y(2) X(1); rename Y(2) to X, then X(3) to Z.
  table.PatchSegment(1, symbols::kEntryLength, 'X');
  EXPECT_EQ(AddressOf("X"), 3);
  EXPECT_EQ(AddressOf("Y"), -1);
  table.PatchSegment(1, 0, 'Z');
  EXPECT_EQ(AddressOf("X"), 2);
  EXPECT_EQ(AddressOf("Z"), 3);
  // A field written in place is what the next lookup loads.
  table.PatchSegment(1, symbols::kEntryLength + 14, 77);
  EXPECT_EQ(AddressOf("X"), 77);
}

// The walk that a lookup must agree with: segments from ScopeTop down, each
// from its front, whole 17-character entries only.
const char* WalkFind(const SymbolTable& table, const std::string& name) {
  for (int s = table.ScopeTop; s >= 1; --s) {
    const std::string_view text = table.Segment(s);
    for (std::size_t at = 0; at + symbols::kEntryLength <= text.size(); at += symbols::kEntryLength) {
      if (text.compare(at, symbols::kNameLength, name) == 0) return text.data() + at;
    }
  }
  return nullptr;
}

Entry FieldsAt(const char* entry) {
  const auto byte = [entry](int at) { return static_cast<std::int16_t>(static_cast<unsigned char>(entry[at])); };
  const auto word = [&byte](int at) { return static_cast<std::int16_t>(byte(at) | (byte(at + 1) << 8)); };
  return Fields(byte(8), byte(9), byte(10), word(11), byte(13), word(14), byte(16));
}

// A long, fixed mix of entries, scopes of both kinds, closes at marks that are
// no entry boundary (as an unbalanced WorkStack gives) and writes anywhere in
// the segments; after each step, lookups must find what the walk finds.
TEST_F(SymbolTableTest, LookupsAgreeWithTheNewestFirstWalkThroughAnyChanges) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % range);
  };
  // Few letters, so names repeat and shadow each other, and patched names meet real ones.
  const auto randomName = [&next] {
    std::string name(symbols::kNameLength, ' ');
    for (int i = 0, length = 1 + next(3); i < length; ++i) name[i] = static_cast<char>('A' + next(4));
    return name;
  };
  // A close whose saved segment lies above ScopeTop (left by an odd close) is refused.
  const auto close = [this, &next] {
    try {
      table.CloseScope(next(2) == 0 ? ScopeKind::Block : ScopeKind::Subprogram);
    } catch (const common::FatalStop&) {
    }
  };
  int open = 0;
  for (int step = 0; step < 20000; ++step) {
    const int op = next(100);
    if (op < 55 && !table.TableFull()) {
      table.CurEntry = Fields(next(300), next(6), 0, step, 0, next(70000), 0);
      table.CurLevel = static_cast<std::int16_t>(next(4));
      table.EnterSymbol(randomName().c_str());
    } else if (op < 63 && !table.TableFull() && open < 200) {
      table.OpenScope();
      ++open;
    } else if (op < 72 && open > 0) {
      close();
      --open;
    } else if (op < 74) {
      work.Push(static_cast<std::int16_t>(next(340) - 60));
      work.Push(static_cast<std::int16_t>(std::max(1, table.ScopeTop - next(3))));
      close();
    } else {
      const int segment = 1 + next(table.ScopeTop + 1);
      const std::uint8_t value = next(2) == 0 ? static_cast<std::uint8_t>('A' + next(4)) : ' ';
      table.PatchSegment(segment, next(table.SegmentLength(segment) + 4) - 2, value);
    }
    for (int probe = 0; probe < 8; ++probe) {
      const std::string name = randomName();
      const char* expected = WalkFind(table, name);
      if (expected == nullptr) {
        ASSERT_EQ(AddressOf(name), -1) << "step " << step;
        continue;
      }
      table.LookupSymbol(name.c_str());
      const Entry want = FieldsAt(expected);
      const Entry& got = table.CurEntry;
      ASSERT_EQ(std::memcmp(&got, &want, sizeof want), 0) << "step " << step << " name " << name;
    }
  }
}

// Through the whole compiler: the dictionary's PUT is routine 1, called with 42.
TEST(PredefinedIdentifier, IsHiddenByADeclarationAndFoundAgainAfterIt) {
  const auto hidden = testing_support::Compile(
      "procedure P is\n"
      "  procedure Q is PUT : INTEGER; begin PUT := 3; end;\n"
      "begin Q; PUT(\"a\"); end;\n");
  ASSERT_EQ(hidden.status, 0) << hidden.console;
  // Q stores into its local PUT: address 59,0, literal 67, store 11.
  EXPECT_EQ(testing_support::CodeOf(hidden, 2), (std::vector<std::uint8_t>{59, 0, 67, 11, 43, 15}));
  // P calls Q, then the predefined routine again.
  EXPECT_EQ(testing_support::MainCode(hidden),
            (std::vector<std::uint8_t>{41, 2, 13, 1, 'a', 42, 1, 43, 15}));
}

}  // namespace
