// The compile-time stacks: the WorkStack of saved words and the TypeStack of
// expression type codes. Both are fixed at start-up and guarded: overflow is
// a fatal error report, never a write out of bounds.
#pragma once

#include <cstdint>

#include "common/diagnostics.h"

namespace common {

inline constexpr int kWorkStackSize = 501;

class WorkStack {
 public:
  explicit WorkStack(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void Reset() { WorkTop = 0; }
  void Push(std::int16_t word) {
    if (WorkTop >= kWorkStackSize) StackFault();
    words_[WorkTop++] = word;
  }
  // Every construct leaves the stack balanced, so an empty pop means the
  // source drove the compiler somewhere it cannot follow; stop rather than
  // read below the stack.
  std::int16_t Pop() {
    if (WorkTop <= 0) StackFault();
    return words_[--WorkTop];
  }
  // The word `depth` places below the top (0 is the top), without popping.
  std::int16_t Peek(int depth) const;

  int WorkTop = 0;  // number of words on the stack

 private:
  // A push on a full stack, or a pop from an empty one.
  [[noreturn]] void StackFault();
  Diagnostics& diagnostics_;
  std::int16_t words_[kWorkStackSize] = {};
};

class TypeStack {
 public:
  explicit TypeStack(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void Reset() { TypeTop = 0; }
  void PushType(std::int16_t code) {
    if (TypeTop >= kWorkStackSize) StackFault();
    codes_[++TypeTop] = code;
  }
  // The top entry; the stack is never empty where this is asked.
  std::int16_t& Top() {
    if (TypeTop < 1) StackFault();
    return codes_[TypeTop];
  }
  // The entry under the top.
  std::int16_t& Below() {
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
  std::int16_t codes_[kWorkStackSize + 1] = {};
};

}  // namespace common
