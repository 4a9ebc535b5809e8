// The instruction set and the object format: every encoding, the families
// and the layout constants that the compiler, interpreter and disassembler share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace {

using isa::Op;
using isa::Operands;

// Turns an operand kind into the text of the last column of the encoding table, which
// EncodingTable builds and EveryEncoding compares whole with the expected listing. None and
// Invalid both give an empty string, but only None reaches a row, since EncodingTable skips
// invalid codes first.
std::string Fields(Operands operands) {
  switch (operands) {
    case Operands::Byte: return "byte";
    case Operands::Word: return "word";
    case Operands::ByteWord: return "byte word";
    case Operands::Displacement: return "displacement";
    case Operands::CaseDispatch: return "min max displacement";
    case Operands::InlineString: return "length characters";
    case Operands::None:
    case Operands::Invalid: break;
  }
  return "";
}

// One line per opcode: number, mnemonic, instruction size, operand fields.
std::string EncodingTable() {
  std::string table;
  // The loop tries every value an opcode byte can hold, so a newly assigned code adds a row and
  // fails the comparison even if nobody listed it.
  for (int code = 0; code < 256; ++code) {
    const Operands operands = isa::InfoOf(code).operands;
    if (operands == Operands::Invalid) continue;
    const int bytes = isa::OperandBytes(operands);
    // A negative count marks operands whose length is known only from the code itself: opcode,
    // length byte and n characters, hence 2+n. Otherwise the opcode adds one byte, so CASE with
    // three words has 1 + 6 = 7.
    const std::string size = bytes < 0 ? "2+n" : std::to_string(1 + bytes);
    char line[80];
    std::snprintf(line, sizeof line, "%2d %-6s%-4s%s", code, isa::Mnemonic(code).c_str(),
                  size.c_str(), Fields(operands).c_str());
    std::string text = line;
    // The size column is padded to four characters, which leaves blanks at the end of a row
    // without operands. They are cut so that the expected text needs no trailing spaces.
    text.erase(text.find_last_not_of(' ') + 1);
    table += text + '\n';
  }
  return table;
}

// Every object file ever written depends on these numbers: a change here
// must be a deliberate change of the format.
TEST(InstructionSet, EveryEncoding) {
  // The raw string starts with a line break, which the + 1 after it skips. Codes 0, 10, 44, 62 and
  // those from 82 up have no row because they are invalid.
  EXPECT_EQ(EncodingTable(), R"(
 1 LIT   3   word
 2 LDL   3   word
 3 ADL   3   word
 4 LEN   1
 5 LDG   3   word
 6 ADG   3   word
 7 DUP   1
 8 LDO   4   byte word
 9 ADO   4   byte word
11 STO   1
12 FETCH 1
13 STR   2+n length characters
14 SCOPY 1
15 END   1
16 AND   1
17 OR    1
18 NOT   1
19 ADD   1
20 NEG   1
21 SUB   1
22 MUL   1
23 DIV   1
24 IDX2  1
25 EQ    1
26 NE    1
27 LE    1
28 LT    1
29 GE    1
30 GT    1
31 SEQ   1
32 SNE   1
33 SLE   1
34 SLT   1
35 SGE   1
36 SGT   1
37 JMP   3   displacement
38 JF    3   displacement
39 CASE  7   min max displacement
40 CALLI 2   byte
41 CALL2 2   byte
42 CALLP 2   byte
43 RET   1
45 MOD   1
46 CALL  2   byte
47 RETV  1
48 IDXN  2   byte
49 LDL0  1
50 LDL1  1
51 LDL2  1
52 LDL3  1
53 LDL4  1
54 LDL5  1
55 LDL6  1
56 LDL7  1
57 LDGB  2   byte
58 ADGB  2   byte
59 ADLB  2   byte
60 LDLB  2   byte
61 LITB  2   byte
63 LITM1 1
64 LIT0  1
65 LIT1  1
66 LIT2  1
67 LIT3  1
68 LIT4  1
69 LIT5  1
70 LIT6  1
71 LIT7  1
72 LIT8  1
73 LIT9  1
74 LIT10 1
75 LIT11 1
76 LIT12 1
77 LIT13 1
78 LIT14 1
79 LIT15 1
80 INCL  3   word
81 DECL  3   word
)" + 1);
}

TEST(InstructionSet, FamiliesCarryTheirOperandInTheOpcode) {
  EXPECT_EQ(isa::FamilySize(Op::LoadLocal0), 8);
  EXPECT_EQ(isa::FamilySize(Op::Lit0), 16);
  EXPECT_EQ(isa::FamilySize(Op::LitWord), 1);
  struct Case {
    int code;
    Op family;
    bool member;
  };
  // Both edges of each family are tried from inside and outside: 49 to 56 for the eight local
  // loads, 64 to 79 for the sixteen literals. The values -1 and 255 check that codes far outside
  // the range are rejected too.
  const Case cases[] = {
      {48, Op::LoadLocal0, false}, {49, Op::LoadLocal0, true}, {56, Op::LoadLocal0, true},
      {57, Op::LoadLocal0, false}, {63, Op::Lit0, false},      {64, Op::Lit0, true},
      {79, Op::Lit0, true},        {80, Op::Lit0, false},      {255, Op::Lit0, false},
      {-1, Op::Lit0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isa::InFamily(c.code, c.family), c.member) << c.code;
  EXPECT_EQ(isa::OpPlus(Op::Lit0, 15), static_cast<Op>(79));
}

TEST(InstructionSet, DisplacementsCountFromTheEndOfTheirWord) {
  // The first argument is the offset of the displacement word, which is two bytes long, so the
  // distance is target - (10 + 2). Target 10 gives -2, and target 300 gives 288, which JumpTarget
  // turns back into 300.
  EXPECT_EQ(isa::Displacement(10, 10), -2);
  EXPECT_EQ(isa::Displacement(10, 7), -5);  // a jump to itself: the opcode at 9
  EXPECT_EQ(isa::JumpTarget(10, isa::Displacement(10, 300)), 300);
  struct Case {
    int displacement;
    bool fits;
  };
  // A displacement is stored in a signed 16-bit word, so the cases sit on either side of both ends
  // of that range.
  const Case cases[] = {{-32769, false}, {-32768, true}, {0, true}, {32767, true}, {32768, false}};
  for (const Case& c : cases) EXPECT_EQ(isa::FitsDisplacement(c.displacement), c.fits) << c.displacement;
}

TEST(ObjectFormat, LayoutConstants) {
  EXPECT_EQ(isa::ProcEntryOffset(1), 128);
  // Entries are 7 bytes apart: 128 + 255 * 7 = 1913 for the 256th, and its end, 1920, is where the
  // code area starts.
  EXPECT_EQ(isa::ProcEntryOffset(isa::kMaxSubprograms), 1913);
  EXPECT_EQ(isa::kCodeAreaStart, 1920);
  EXPECT_EQ(isa::kFormatTag, 1113);
  // The seven linkage words fill the 14 bytes below the frame, in the order a call writes them.
  const int linkage[] = {isa::kReturnAddressAt, isa::kCallerAt,     isa::kDynamicLinkAt,
                         isa::kStaticLinkAt,    isa::kLevel1FrameAt, isa::kStackTopAt,
                         isa::kNumberAt};
  // The offsets are negative and two bytes apart, running from -14 for the return address to -2
  // for the number.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(linkage[i], -isa::kLinkageBytes + 2 * i);
}

}  // namespace
