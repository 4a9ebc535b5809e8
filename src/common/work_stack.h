// The compile-time stacks: the WorkStack of saved words and the TypeStack of
// expression type codes. Both are fixed at start-up and guarded: overflow is
// a fatal error report, never a write out of bounds.
#pragma once

#include <cstdint>

#include "common/codes.h"
#include "common/diagnostics.h"

namespace common {

inline constexpr int kWorkStackSize = 501;

class WorkStack {
 public:
  explicit WorkStack(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void Reset() { WorkTop = 0; }
  // Deep nesting in the source fills the stack: a full table.
  void Push(std::int16_t word) {
    if (WorkTop >= kWorkStackSize) Overflow();
    words_[WorkTop++] = word;
  }
  // Every construct pops what it pushed, so an empty pop is a fault of the
  // compiler; stop rather than read below the stack.
  std::int16_t Pop() {
    if (WorkTop <= 0) Underflow("a pop of the empty work stack");
    return words_[--WorkTop];
  }
  // The word `depth` places below the top (0 is the top), without popping;
  // the word must be on the stack.
  std::int16_t Peek(int depth) const {
    if (depth < 0 || depth >= WorkTop) Underflow("a peek below the bottom of the work stack");
    return words_[WorkTop - 1 - depth];
  }

  int WorkTop = 0;  // number of words on the stack

 private:
  [[noreturn]] void Overflow();
  [[noreturn]] void Underflow(const char* invariant) const;
  Diagnostics& diagnostics_;
  std::int16_t words_[kWorkStackSize] = {};
};

class TypeStack {
 public:
  explicit TypeStack(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void Reset() { TypeTop = 0; }
  void PushType(Type code) {
    if (TypeTop >= kWorkStackSize) StackFault();
    codes_[++TypeTop] = code;
  }
  // The top entry; the stack is never empty where this is asked.
  Type& Top() {
    if (TypeTop < 1) StackFault();
    return codes_[TypeTop];
  }
  // The entry under the top.
  Type& Below() {
    if (TypeTop < 2) StackFault();
    return codes_[TypeTop - 1];
  }
  void Drop() {
    if (TypeTop < 1) StackFault();
    --TypeTop;
  }

  int TypeTop = 0;  // index of the top entry; 0 means empty

 private:
  // A push on a full stack, or a pop from an empty one.
  [[noreturn]] void StackFault();
  Diagnostics& diagnostics_;
  Type codes_[kWorkStackSize + 1] = {};
};

}  // namespace common
