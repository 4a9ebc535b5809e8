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
  void Push(std::int16_t word);
  std::int16_t Pop();
  // The word `depth` places below the top (0 is the top), without popping.
  std::int16_t Peek(int depth) const;

  int WorkTop = 0;  // number of words on the stack

 private:
  Diagnostics& diagnostics_;
  std::int16_t words_[kWorkStackSize] = {};
};

class TypeStack {
 public:
  explicit TypeStack(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  void Reset() { TypeTop = 0; }
  void PushType(std::int16_t code);
  // The top entry; the stack is never empty where this is asked.
  std::int16_t& Top();
  std::int16_t& Below();  // the entry under the top
  void Drop();

  int TypeTop = 0;  // index of the top entry; 0 means empty

 private:
  Diagnostics& diagnostics_;
  std::int16_t codes_[kWorkStackSize + 1] = {};
};

}  // namespace common
