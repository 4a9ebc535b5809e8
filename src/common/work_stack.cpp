#include "common/work_stack.h"

#include "common/codes.h"

namespace common {

void WorkStack::StackFault() { diagnostics_.ReportError(errTableFull); }

std::int16_t WorkStack::Peek(int depth) const {
  int index = WorkTop - 1 - depth;
  return index >= 0 ? words_[index] : 0;
}

void TypeStack::StackFault() { diagnostics_.ReportError(errTableFull); }

}  // namespace common
