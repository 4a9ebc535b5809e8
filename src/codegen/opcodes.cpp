/*
 * Describes each opcode by the layout of its operands and a short name, and turns a layout into a
 * byte count. A reader of code can index kOpTable with the opcode byte, pass the row's operands to
 * OperandBytes and step over one byte plus the result. An inline string breaks that pattern,
 * because its size stands in the code itself. A row is tied to its Op value by position alone.
 */
#include "codegen/opcodes.h"

namespace codegen {

namespace {
using enum Operands;
}

// Numbers without an Op (0, 10, 44 and 62) keep an Invalid row, since dropping one would shift
// every later row to the wrong opcode. An index must be below kOpCount; a code byte can be as high
// as 255.
const OpInfo kOpTable[kOpCount] = {
    {Invalid, ""},        // 0
    {Word, "LIT"},        // 1
    {Word, "LDL"},        // 2
    {Word, "ADL"},        // 3
    {None, "LEN"},        // 4
    {Word, "LDG"},        // 5
    {Word, "ADG"},        // 6
    {None, "DUP"},        // 7
    {ByteWord, "LDO"},    // 8
    {ByteWord, "ADO"},    // 9
    {Invalid, ""},        // 10
    {None, "STO"},        // 11
    {None, "FETCH"},      // 12
    {InlineString, "STR"},  // 13
    {None, "SCOPY"},      // 14
    {None, "END"},        // 15
    {None, "AND"},        // 16
    {None, "OR"},         // 17
    {None, "NOT"},        // 18
    {None, "ADD"},        // 19
    {None, "NEG"},        // 20
    {None, "SUB"},        // 21
    {None, "MUL"},        // 22
    {None, "DIV"},        // 23
    {None, "IDX2"},       // 24
    {None, "EQ"},         // 25
    {None, "NE"},         // 26
    {None, "LE"},         // 27
    {None, "LT"},         // 28
    {None, "GE"},         // 29
    {None, "GT"},         // 30
    {None, "SEQ"},        // 31
    {None, "SNE"},        // 32
    {None, "SLE"},        // 33
    {None, "SLT"},        // 34
    {None, "SGE"},        // 35
    {None, "SGT"},        // 36
    {Displacement, "JMP"},   // 37
    {Displacement, "JF"},    // 38
    {CaseDispatch, "CASE"},  // 39
    {Byte, "CALLI"},      // 40
    {Byte, "CALL2"},      // 41
    {Byte, "CALLP"},      // 42
    {None, "RET"},        // 43
    {Invalid, ""},        // 44
    {None, "MOD"},        // 45
    {Byte, "CALL"},       // 46
    {None, "RETV"},       // 47
    {Byte, "IDXN"},       // 48
    {None, "LDL0"},       // 49
    {None, "LDL1"},       // 50
    {None, "LDL2"},       // 51
    {None, "LDL3"},       // 52
    {None, "LDL4"},       // 53
    {None, "LDL5"},       // 54
    {None, "LDL6"},       // 55
    {None, "LDL7"},       // 56
    {Byte, "LDGB"},       // 57
    {Byte, "ADGB"},       // 58
    {Byte, "ADLB"},       // 59
    {Byte, "LDLB"},       // 60
    {Byte, "LITB"},       // 61
    {Invalid, ""},        // 62
    {None, "LITM1"},      // 63
    {None, "LIT0"},       // 64
    {None, "LIT1"},       // 65
    {None, "LIT2"},       // 66
    {None, "LIT3"},       // 67
    {None, "LIT4"},       // 68
    {None, "LIT5"},       // 69
    {None, "LIT6"},       // 70
    {None, "LIT7"},       // 71
    {None, "LIT8"},       // 72
    {None, "LIT9"},       // 73
    {None, "LIT10"},      // 74
    {None, "LIT11"},      // 75
    {None, "LIT12"},      // 76
    {None, "LIT13"},      // 77
    {None, "LIT14"},      // 78
    {None, "LIT15"},      // 79
    {Word, "INCL"},       // 80
    {Word, "DECL"},       // 81
};

static_assert(sizeof kOpTable / sizeof kOpTable[0] == kOpCount);
// OpPlus reaches a family's members by addition, so their numbers must be consecutive: LoadLocal0
// + 7 is 49 + 7 = 56, just before LoadGlobalB.
static_assert(Code(Op::LoadLocal0) + 7 == 56 && Code(Op::LoadGlobalB) == 57);
static_assert(Code(Op::Lit0) + 15 == 79 && Code(Op::IncLocal) == 80);

int OperandBytes(Operands operands) {
  switch (operands) {
    case None: return 0;
    case Byte: return 1;
    case Word: return 2;
    // One byte and one word, so the whole instruction takes four bytes with its opcode.
    case ByteWord: return 3;
    case Displacement: return 2;
    // Three words; the case table they lead to is not counted.
    case CaseDispatch: return 6;
    // Test for this before adding the result to a code position, or the position moves backwards.
    case InlineString: return -1;
    // The same size as None, so only the layout itself tells an invalid opcode from one without
    // operands.
    case Invalid: return 0;
  }
  return 0;
}

}  // namespace codegen
