#include "driver/diagnostics.h"

#include <algorithm>

#include "common/codes.h"
#include "common/fatal.h"
#include "driver/error_texts.h"

namespace driver {

namespace {

// "semicolon expected"; a code that the page of errors does not name is
// given by its number, as the console gives it.
std::string ExpectedWords(common::Token token) {
  const std::string_view words = TokenWords(token);
  return (words.empty() ? "token " + std::to_string(token) : std::string(words)) + " expected";
}

}  // namespace

void Diagnostics::WriteErrorHeading(int n) {
  console_.Write("*** Error ");
  console_.WriteNumber(n);
  console_.Write(" in line ");
  console_.WriteNumber(reader_.LineNo);
  console_.Write(common::kLineBreak);
}

// The star stands after LinePos - 1 blanks, of which a run of 255 is at hand.
int Diagnostics::StarColumn() const {
  return std::clamp<int>(reader_.LinePos - 1, 0, static_cast<int>(common::kMaxLine)) + 1;
}

void Diagnostics::WriteReportBody(int n) {
  scanner_.StorePosition();  // the star stands where the scan does
  console_.Write(common::kLineBreak);
  WriteErrorHeading(n);
  console_.WriteLine(reader_.LineBuf());
  for (int i = 1; i < StarColumn(); ++i) console_.Write(" ");
  console_.WriteLine("*");
  if (reader_.ListingOn) WriteErrorHeading(n);
}

// The file and the line within it, as an editor opens them; the run goes
// on after errors 6 and 13, so those are warnings. Error 4 is an error: the
// typed correction mends the compile, never the file. The report goes out
// first, so that where both streams meet the line follows its report.
void Diagnostics::WriteEditorLine(int n, std::string_view text) {
  console_.Flush();
  const bool goesOn = n == common::Number(common::Err::DeclaredTwice) ||
                      n == common::Number(common::Err::MissingSemicolon);
  editorLines_->Write(reader_.FilePath());
  editorLines_->Write(":");
  editorLines_->WriteNumber(reader_.FileLine());
  editorLines_->Write(":");
  editorLines_->WriteNumber(StarColumn());
  editorLines_->Write(goesOn ? ": warning: " : ": error: ");
  editorLines_->WriteNumber(n);
  editorLines_->Write(": ");
  editorLines_->Write(text);
  editorLines_->Write("\n");
  editorLines_->Flush();
}

void Diagnostics::ShowErrorLine(int n) {
  WriteReportBody(n);
  if (editorLines_ != nullptr) WriteEditorLine(n, ErrorWords(n));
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
  WriteReportBody(common::Number(error));
  if (editorLines_ != nullptr) WriteEditorLine(common::Number(error), ExpectedWords(scanner_.ExpectedToken));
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
  std::string& line = spliced_;
  line.assign(reader_.LineBuf());
  std::size_t keep = reader_.LinePos > 1 ? static_cast<std::size_t>(reader_.LinePos - 1) : 0;
  if (keep < line.size()) line.resize(keep);
  if (line.size() > common::kMaxLine) line.resize(common::kMaxLine);
  line.append(reply_, 0, common::kMaxLine - line.size());
  line.push_back(source::kEndOfLine);
  reader_.SetLineBuf(line);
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
