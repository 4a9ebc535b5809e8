// What both machines share: the loader, the run-time errors with their
// messages, the word access, the operators, the checked memory accesses,
// the return's linkage check, the case table, the string operations and
// the predefined routines. Only the machines include this.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "interp/machine.h"
#include "interp/program.h"
#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace interp {

inline constexpr int kCodeStart = isa::kCodeAreaStart;

// A run-time error. Raised anywhere below Run, which reports where it happened.
struct Trap {
  std::string message;
};

[[noreturn]] void Fail(std::string message);

std::string Num(long long value);

// The run-time errors both machines report, each with its one message.
inline constexpr const char* kNothingLoaded = "no object file is loaded";
[[noreturn]] void FailStepLimit(long long limit);
[[noreturn]] void FailUnderflow();
[[noreturn]] void FailOverflow();
[[noreturn]] void FailDivision();
[[noreturn]] void FailUnbalancedReturn();
[[noreturn]] void FailNoReturn();
[[noreturn]] void FailBadOpcode(int opcode);
[[noreturn]] void FailNoSubprogram(int k);
[[noreturn]] void FailCallLevel(isa::Op op, int k, int level, int caller);
[[noreturn]] void FailFewActuals(int k, int paramBytes);
[[noreturn]] void FailLevelDifference(int d);
[[noreturn]] void FailLinkage();
[[noreturn]] void FailAddress(int address);
[[noreturn]] void FailCodeAddress(int address);
[[noreturn]] void FailStoreBelow(int address);

inline int Signed(int word) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word)); }

inline int Truth(bool value) { return value ? 1 : 0; }

// Words are little-endian in the memory and in the file; on a little-endian
// host one 16-bit access moves them. Neither checks the address.
inline int Word(const std::uint8_t* memory, std::ptrdiff_t address) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t word;
    std::memcpy(&word, memory + address, 2);
    return word;
  }
  return memory[address] | memory[address + 1] << 8;
}

inline void PutWord(std::uint8_t* memory, std::ptrdiff_t address, int value) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(memory + address, &word, 2);
    return;
  }
  memory[address] = static_cast<std::uint8_t>(value);
  memory[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The relations, true or false.
[[gnu::always_inline]] inline bool Holds(isa::Op relation, int x, int y) {
  switch (relation) {
    case isa::Op::Eq: return x == y;
    case isa::Op::Ne: return x != y;
    case isa::Op::Le: return x <= y;
    case isa::Op::Lt: return x < y;
    case isa::Op::Ge: return x >= y;
    case isa::Op::Gt: return x > y;
    default: return false;  // not a relation
  }
}

// The binary operators on signed operands; the result is pushed as its low
// 16 bits. Div and Mod take a divisor already found not zero (DividesByZero);
// Mod is Ada's, whose result takes the sign of the divisor. Inlined, with
// the operator a constant, into each form of the fast machine that applies it.
[[gnu::always_inline]] inline int Operate(isa::Op op, int x, int y) {
  switch (op) {
    case isa::Op::And: return Truth(x != 0 && y != 0);
    case isa::Op::Or: return Truth(x != 0 || y != 0);
    case isa::Op::Add: return x + y;
    case isa::Op::Sub: return x - y;
    case isa::Op::Mul: return x * y;
    case isa::Op::Div: return x / y;  // truncates toward zero; -32768 / -1 wraps when pushed
    case isa::Op::Mod: {
      const int r = x % y;
      return r != 0 && (r < 0) != (y < 0) ? r + y : r;
    }
    default: return Truth(Holds(op, x, y));
  }
}

[[gnu::always_inline]] inline bool DividesByZero(isa::Op op, int y) {
  return (op == isa::Op::Div || op == isa::Op::Mod) && y == 0;
}

// The checks of a byte or word access; each throws the machine's message.
int CheckedAddress(int address);
int ReadByte(const std::uint8_t* memory, int address);
int ReadWord(const std::uint8_t* memory, int address);
void CheckStore(int address, int bytes, int codeEnd);
int CodeByte(const std::uint8_t* memory, int codeEnd, int address);
int CodeWord(const std::uint8_t* memory, int codeEnd, int address);

// Whether the linkage a return finds could have been written by a call: a
// caller that exists, a return address in the code, the caller's frame
// between the lowest a frame can lie at and this one, and the stack top
// after the return just below this frame's actuals and above the caller's
// locals. `procCount` subprograms are numbered from 1; each range is one
// unsigned compare.
inline bool LinkageIntact(const Proc* procs, int procCount, int codeEnd, int proc, int frame,
                          int caller, int back, int callerFrame, int afterReturn) {
  const int lowestFrame = codeEnd + isa::kLinkageBytes;
  return static_cast<unsigned>(caller - 1) < static_cast<unsigned>(procCount) &&
         static_cast<unsigned>(back - kCodeStart) < static_cast<unsigned>(codeEnd - kCodeStart) &&
         static_cast<unsigned>(callerFrame - lowestFrame) < static_cast<unsigned>(frame - lowestFrame) &&
         afterReturn == frame - isa::kLinkageBytes - procs[proc].paramBytes &&
         afterReturn >= callerFrame + procs[caller].localBytes;
}

// A case dispatch's table lies at `base`, the word of its default jump:
// the jump itself is the target of a selector outside low .. high, and the
// entry of a selector inside holds the displacement from its own end.
inline int CaseTableBase(int next, int displacement) { return next + Signed(displacement); }

inline int CaseTarget(const std::uint8_t* memory, int codeEnd, int base, int low, int high, int selector) {
  if (selector < low || selector > high) return base - 1;
  const int entry = base + 2 + 2 * (selector - low);
  // CodeWord's checks, written out.
  if (entry < kCodeStart || entry >= codeEnd) FailCodeAddress(entry);
  if (entry + 1 >= codeEnd) FailCodeAddress(entry + 1);
  return entry + 2 + Signed(Word(memory, entry));
}

std::string StringAt(const std::uint8_t* memory, int address);
void CopyString(std::uint8_t* memory, int codeEnd, int target, int source);
int CompareStrings(const std::uint8_t* memory, int s, int t);
bool StringRelation(isa::Op op, int order);

// The running activation's evaluation stack, words in `memory` from `base`
// up to `top`, as the predefined routines see it.
struct Stack {
  std::uint8_t* memory;
  int base;
  int top;

  void Push(int value);
  int Pop();
};

// Predefined routine k: the one place both machines run them.
void CallRoutine(int k, Stack& stack, std::istream& input, std::ostream& output);

// The active frames after a run-time error, innermost first: the running
// subprogram at `codeAddress`, then each caller at its call, read from the
// call linkage below `frame`, `depth` activations down.
std::vector<ActiveFrame> ActiveFrames(const std::uint8_t* memory, const std::vector<Proc>& procs,
                                      int proc, int codeAddress, int frame, int depth);

}  // namespace interp
