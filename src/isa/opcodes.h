// The instruction set of the stack machine. VANTRI_OPCODES is the one list
// of opcodes: the enum, the table by opcode number, the operand forms, the
// mnemonics and the families all come from it. The emitter, the
// interpreter, the disassembler and the tests read them; no other code
// spells an opcode number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace isa {

// The operand fields that follow an opcode byte.
enum class Operands : std::uint8_t {
  Invalid,       // not an opcode the compiler emits
  None,
  Byte,
  Word,
  ByteWord,      // level difference, then offset
  Displacement,  // jump word, counted from the end of the word
  CaseDispatch,  // min, max, displacement to the table base
  InlineString,  // length byte, then that many characters
};

// X(name, code, count, operands, mnemonic): `count` opcodes from `code` on.
// A family (count > 1) carries its operand in the opcode: member i is
// code + i, and its mnemonic is the family's followed by i.
#define VANTRI_OPCODES(X)                                                                    \
  X(LitWord, 1, 1, Word, "LIT")             /* push v */                                   \
  X(LoadLocalW, 2, 1, Word, "LDL")          /* push word at current frame + v */           \
  X(AddrLocalW, 3, 1, Word, "ADL")          /* push address current frame + v */           \
  X(Length, 4, 1, None, "LEN")              /* address -> byte at the address */           \
  X(LoadGlobalW, 5, 1, Word, "LDG")         /* push word at level-1 frame + v */           \
  X(AddrGlobalW, 6, 1, Word, "ADG")         /* push address level-1 frame + v */           \
  X(Dup, 7, 1, None, "DUP")                 /* x -> x x */                                 \
  X(LoadOuter, 8, 1, ByteWord, "LDO")       /* push word at (frame d levels out) + v */    \
  X(AddrOuter, 9, 1, ByteWord, "ADO")       /* push address (frame d levels out) + v */    \
  X(Store, 11, 1, None, "STO")              /* address value -> ; store the word */        \
  X(Fetch, 12, 1, None, "FETCH")            /* address -> word at the address */           \
  X(StrLit, 13, 1, InlineString, "STR")     /* push a reference to the inline string */    \
  X(StrCopy, 14, 1, None, "SCOPY")          /* target source -> ; copy the string */       \
  X(EndCode, 15, 1, None, "END")            /* last byte of every subprogram */            \
  X(And, 16, 1, None, "AND")                                                                 \
  X(Or, 17, 1, None, "OR")                                                                   \
  X(Not, 18, 1, None, "NOT")                                                                 \
  X(Add, 19, 1, None, "ADD")                                                                 \
  X(Neg, 20, 1, None, "NEG")                                                                 \
  X(Sub, 21, 1, None, "SUB")                                                                 \
  X(Mul, 22, 1, None, "MUL")                                                                 \
  X(Div, 23, 1, None, "DIV")                                                                 \
  X(Index2, 24, 1, None, "IDX2")            /* base index -> base + 2 * index */           \
  X(Eq, 25, 1, None, "EQ")                                                                   \
  X(Ne, 26, 1, None, "NE")                                                                   \
  X(Le, 27, 1, None, "LE")                                                                   \
  X(Lt, 28, 1, None, "LT")                                                                   \
  X(Ge, 29, 1, None, "GE")                                                                   \
  X(Gt, 30, 1, None, "GT")                                                                   \
  X(StrEq, 31, 1, None, "SEQ")                                                               \
  X(StrNe, 32, 1, None, "SNE")                                                               \
  X(StrLe, 33, 1, None, "SLE")                                                               \
  X(StrLt, 34, 1, None, "SLT")                                                               \
  X(StrGe, 35, 1, None, "SGE")                                                               \
  X(StrGt, 36, 1, None, "SGT")                                                               \
  X(Jump, 37, 1, Displacement, "JMP")                                                        \
  X(JumpFalse, 38, 1, Displacement, "JF")   /* c -> ; jump if c is false */                \
  X(CaseJump, 39, 1, CaseDispatch, "CASE")  /* selector -> ; dispatch through the table */ \
  X(CallInner, 40, 1, Byte, "CALLI")        /* callee declared in the current subprogram */ \
  X(CallLevel2, 41, 1, Byte, "CALL2")       /* callee declared in the main procedure */    \
  X(CallPredef, 42, 1, Byte, "CALLP")       /* predefined routine */                       \
  X(Return, 43, 1, None, "RET")                                                              \
  X(Mod, 45, 1, None, "MOD")                                                                 \
  X(CallFar, 46, 1, Byte, "CALL")           /* any other callee level */                   \
  X(ReturnValue, 47, 1, None, "RETV")                                                        \
  X(IndexN, 48, 1, Byte, "IDXN")            /* base index -> base + s * index */           \
  X(LoadLocal0, 49, 8, None, "LDL")         /* push word at current frame + 0..7 */        \
  X(LoadGlobalB, 57, 1, Byte, "LDGB")                                                        \
  X(AddrGlobalB, 58, 1, Byte, "ADGB")                                                        \
  X(AddrLocalB, 59, 1, Byte, "ADLB")                                                         \
  X(LoadLocalB, 60, 1, Byte, "LDLB")                                                         \
  X(LitByte, 61, 1, Byte, "LITB")           /* push v, 16..255 */                          \
  X(LitMinus1, 63, 1, None, "LITM1")                                                         \
  X(Lit0, 64, 16, None, "LIT")              /* push 0..15 */                               \
  X(IncLocal, 80, 1, Word, "INCL")          /* add 1 to the word at current frame + v */   \
  X(DecLocal, 81, 1, Word, "DECL")          /* subtract 1 from the word at current frame + v */

enum class Op : std::uint8_t {
#define VANTRI_OP_ENUM(name, code, count, operands, mnemonic) name = code,
  VANTRI_OPCODES(VANTRI_OP_ENUM)
#undef VANTRI_OP_ENUM
};

constexpr std::uint8_t Code(Op op) { return static_cast<std::uint8_t>(op); }

// What the table knows of one opcode number.
struct OpInfo {
  Operands operands = Operands::Invalid;
  std::string_view mnemonic;  // of the family, for a family member
  std::uint8_t first = 0;     // the family's first opcode; the opcode itself if alone
  std::uint8_t count = 0;     // opcodes in the family; 1 if alone, 0 if invalid
};

namespace detail {

struct OpListEntry {
  Op op;
  int count;
  Operands operands;
  std::string_view mnemonic;
};

inline constexpr OpListEntry kOpList[] = {
#define VANTRI_OP_ENTRY(name, code, count, operands, mnemonic) \
  {Op::name, count, Operands::operands, mnemonic},
    VANTRI_OPCODES(VANTRI_OP_ENTRY)
#undef VANTRI_OP_ENTRY
};

constexpr int OpCodeEnd() {
  int end = 0;
  for (const OpListEntry& entry : kOpList) {
    if (Code(entry.op) + entry.count > end) end = Code(entry.op) + entry.count;
  }
  return end;
}

}  // namespace detail

inline constexpr int kOpCount = detail::OpCodeEnd();  // opcode numbers 0 .. kOpCount - 1
static_assert(kOpCount <= 256, "an opcode is one byte");

namespace detail {

// Two entries claiming one opcode number stop the compilation: the throw
// cannot be evaluated in a constant expression.
constexpr std::array<OpInfo, kOpCount> BuildOpTable() {
  std::array<OpInfo, kOpCount> table{};
  for (const OpListEntry& entry : kOpList) {
    for (int i = 0; i < entry.count; ++i) {
      OpInfo& info = table[Code(entry.op) + i];
      if (info.count != 0) throw "two opcodes share a number";
      info = {entry.operands, entry.mnemonic, Code(entry.op),
              static_cast<std::uint8_t>(entry.count)};
    }
  }
  return table;
}

}  // namespace detail

// Indexed by opcode number; the numbers no opcode uses are Invalid.
inline constexpr std::array<OpInfo, kOpCount> kOpTable = detail::BuildOpTable();

// The table entry of any byte; Invalid beyond the last opcode.
constexpr OpInfo InfoOf(int code) {
  return code >= 0 && code < kOpCount ? kOpTable[code] : OpInfo{};
}

// The opcode `offset` places after `base`, for the families that encode
// their operand in the opcode (LoadLocal0 + a, Lit0 + v).
constexpr Op OpPlus(Op base, int offset) {
  return static_cast<Op>(static_cast<int>(base) + offset);
}

// The number of opcodes in the family `first` begins.
constexpr int FamilySize(Op first) { return kOpTable[Code(first)].count; }

// True when `code` is a member of the family `first` begins.
constexpr bool InFamily(int code, Op first) {
  return InfoOf(code).count > 0 && InfoOf(code).first == Code(first);
}

// Size in bytes of an instruction's operand fields; -1 for an inline string,
// whose size follows from its length byte.
constexpr int OperandBytes(Operands operands) {
  switch (operands) {
    case Operands::None: return 0;
    case Operands::Byte: return 1;
    case Operands::Word: return 2;
    case Operands::ByteWord: return 3;
    case Operands::Displacement: return 2;
    case Operands::CaseDispatch: return 6;
    case Operands::InlineString: return -1;
    case Operands::Invalid: return 0;
  }
  return 0;
}

// A jump's displacement is a signed word counted from the end of the word:
// the word at position `at` that leads to `target` holds target - at - 2.
constexpr int Displacement(int at, int target) { return target - at - 2; }
constexpr int JumpTarget(int at, int displacement) { return at + 2 + displacement; }
constexpr bool FitsDisplacement(int displacement) {
  return displacement >= -32768 && displacement <= 32767;
}

// The mnemonic of opcode `code`: LDL3 for the fourth of the LDL family.
std::string Mnemonic(int code);

}  // namespace isa
