#include "common/work_stack.h"

#include "common/codes.h"

namespace common {

void WorkStack::Push(std::int16_t word) {
  if (WorkTop >= kWorkStackSize) diagnostics_.ReportError(errTableFull);
  words_[WorkTop++] = word;
}

// Every construct leaves the stack balanced, so an empty pop means the
// source drove the compiler somewhere it cannot follow; stop rather than
// read below the stack.
std::int16_t WorkStack::Pop() {
  if (WorkTop <= 0) diagnostics_.ReportError(errTableFull);
  return words_[--WorkTop];
}

std::int16_t WorkStack::Peek(int depth) const {
  int index = WorkTop - 1 - depth;
  return index >= 0 ? words_[index] : 0;
}

void TypeStack::PushType(std::int16_t code) {
  if (TypeTop >= kWorkStackSize) diagnostics_.ReportError(errTableFull);
  codes_[++TypeTop] = code;
}

std::int16_t& TypeStack::Top() {
  if (TypeTop < 1) diagnostics_.ReportError(errTableFull);
  return codes_[TypeTop];
}

std::int16_t& TypeStack::Below() {
  if (TypeTop < 2) diagnostics_.ReportError(errTableFull);
  return codes_[TypeTop - 1];
}

void TypeStack::Drop() {
  if (TypeTop < 1) diagnostics_.ReportError(errTableFull);
  --TypeTop;
}

}  // namespace common
