// The instruction set of the stack machine: the single list of opcodes, their
// operand fields and short names. The emitter, the disassembler and the tests
// all read it; no other code spells opcode numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace codegen {

enum class Op : std::uint8_t {
  LitWord = 1,        // push v
  LoadLocalW = 2,     // push word at current frame + v
  AddrLocalW = 3,     // push address current frame + v
  Length = 4,         // address -> byte at the address
  LoadGlobalW = 5,    // push word at level-1 frame + v
  AddrGlobalW = 6,    // push address level-1 frame + v
  Dup = 7,            // x -> x x
  LoadOuter = 8,      // push word at (frame d levels out) + v
  AddrOuter = 9,      // push address (frame d levels out) + v
  Store = 11,         // address value -> ; store the word
  Fetch = 12,         // address -> word at the address
  StrLit = 13,        // push a reference to the inline string
  StrCopy = 14,       // target source -> ; copy the string
  EndCode = 15,       // last byte of every subprogram
  And = 16,
  Or = 17,
  Not = 18,
  Add = 19,
  Neg = 20,
  Sub = 21,
  Mul = 22,
  Div = 23,
  Index2 = 24,        // base index -> base + 2 * index
  Eq = 25,
  Ne = 26,
  Le = 27,
  Lt = 28,
  Ge = 29,
  Gt = 30,
  StrEq = 31,
  StrNe = 32,
  StrLe = 33,
  StrLt = 34,
  StrGe = 35,
  StrGt = 36,
  Jump = 37,
  JumpFalse = 38,     // c -> ; jump if c is false
  CaseJump = 39,      // selector -> ; dispatch through the case table
  CallInner = 40,     // callee declared in the current subprogram
  CallLevel2 = 41,    // callee declared in the main procedure
  CallPredef = 42,    // predefined routine
  Return = 43,
  Mod = 45,
  CallFar = 46,       // any other callee level
  ReturnValue = 47,
  IndexN = 48,        // base index -> base + s * index
  LoadLocal0 = 49,    // 49..56: push word at current frame + 0..7
  LoadGlobalB = 57,
  AddrGlobalB = 58,
  AddrLocalB = 59,
  LoadLocalB = 60,
  LitByte = 61,       // push v, 16..255
  LitMinus1 = 63,
  Lit0 = 64,          // 64..79: push 0..15
  IncLocal = 80,      // add 1 to the word at current frame + v
  DecLocal = 81,      // subtract 1 from the word at current frame + v
};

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

struct OpInfo {
  Operands operands;
  std::string_view name;
};

inline constexpr int kOpCount = 82;  // opcodes 0..81

// Indexed by opcode number.
extern const OpInfo kOpTable[kOpCount];

// The opcode `offset` places after `base`, for the families that encode
// their operand in the opcode (LoadLocal0 + a, Lit0 + v).
constexpr Op OpPlus(Op base, int offset) {
  return static_cast<Op>(static_cast<int>(base) + offset);
}

constexpr std::uint8_t Code(Op op) { return static_cast<std::uint8_t>(op); }

// Size in bytes of an instruction's operand fields; -1 for an inline string,
// whose size follows from its length byte.
int OperandBytes(Operands operands);

}  // namespace codegen
