// What the scanner, the pragmas and the parser need of the diagnostics, which
// live with the driver and call back into the scanner.
#pragma once

#include "common/codes.h"
#include "common/fatal.h"

namespace common {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // Report error n with the source line and pointer, then stop the run.
  [[noreturn]] void ReportError(Err error) {
    ShowErrorLine(Number(error));
    throw FatalStop{exitCompileError};
  }
  // Stop the run on a broken invariant of the compiler's own: a fault of the
  // compiler that no source can cause, so it is never given an error number.
  [[noreturn]] void ReportInternalError(const char* invariant) {
    ShowInternalError(invariant);
    throw FatalStop{exitInternalError};
  }
  // The report body of error n: heading, source line and pointer.
  virtual void ShowErrorLine(int n) = 0;
  // One line naming the broken invariant and the source line reached.
  virtual void ShowInternalError(const char* invariant) = 0;
  // The expected-token line, then the report body; the run goes on.
  virtual void ReportExpected(Err error) = 0;
  // Require CurToken = ExpectedToken, asking the user to retype the line.
  virtual void ExpectToken() = 0;
  // ExpectToken, then step to the next token.
  virtual void Accept() = 0;
};

}  // namespace common
