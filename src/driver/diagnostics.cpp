#include "driver/diagnostics.h"

#include <algorithm>

#include "common/codes.h"
#include "common/fatal.h"

namespace driver {

void Diagnostics::WriteErrorHeading(int n) {
  console_.Write("*** Error ");
  console_.WriteNumber(n);
  console_.Write(" in line ");
  console_.WriteNumber(reader_.LineNo);
  console_.Write(common::kLineBreak);
}

void Diagnostics::ShowErrorLine(int n) {
  console_.Write(common::kLineBreak);
  WriteErrorHeading(n);
  console_.WriteLine(reader_.LineBuf);
  // The pointer's blanks come from a run of 255.
  int blanks = std::min<int>(reader_.LinePos - 1, static_cast<int>(common::kMaxLine));
  for (int i = 0; i < blanks; ++i) console_.Write(" ");
  console_.WriteLine("*");
  if (reader_.ListingOn) WriteErrorHeading(n);
}

void Diagnostics::ShowInternalError(const char* invariant) {
  console_.Write(common::kLineBreak);
  console_.Write("*** Internal error in line ");
  console_.WriteNumber(reader_.LineNo);
  console_.Write(": ");
  console_.WriteLine(invariant);
}

void Diagnostics::ReportExpected(common::Err error) {
  console_.Write(common::kLineBreak);
  console_.WriteNumber(scanner_.ExpectedToken);
  console_.WriteLine(" expected");
  ShowErrorLine(common::Number(error));
}

// The wrong token and the rest of its line are replaced by the typed text.
// With the input at its end nobody can correct the source: going on would
// compile text that nobody wrote, so the run stops as after a fatal error.
void Diagnostics::SpliceReply() {
  console_.Write("Reenter+ ");
  console_.Flush();
  if (!replies_.ReadLine(reply_)) {
    console_.Write(common::kLineBreak);
    throw common::FatalStop{common::exitCompileError};
  }
  std::string& line = reader_.LineBuf;
  std::size_t keep = reader_.LinePos > 1 ? static_cast<std::size_t>(reader_.LinePos - 1) : 0;
  if (keep < line.size()) line.resize(keep);
  if (line.size() > common::kMaxLine) line.resize(common::kMaxLine);
  line.append(reply_, 0, common::kMaxLine - line.size());
  line.push_back(source::kEndOfLine);
}

void Diagnostics::ExpectToken() {
  while (scanner_.CurToken != scanner_.ExpectedToken) {
    ReportExpected(common::Err::MissingToken);
    SpliceReply();
    scanner_.NextChar();
    scanner_.NextToken();
  }
}

void Diagnostics::Accept() {
  if (scanner_.CurToken != scanner_.ExpectedToken) ExpectToken();
  scanner_.NextToken();
}

}  // namespace driver
