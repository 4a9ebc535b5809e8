/*
 * Reports stack faults without returning; WorkStack tells underflow apart as an internal error,
 * TypeStack reports TableFull for both.
 */
#include "common/work_stack.h"

#include "common/codes.h"

namespace common {

void WorkStack::Overflow() { diagnostics_.ReportError(Err::TableFull); }

void WorkStack::Underflow(const char* invariant) const { diagnostics_.ReportInternalError(invariant); }

void TypeStack::StackFault() { diagnostics_.ReportError(Err::TableFull); }

}  // namespace common
