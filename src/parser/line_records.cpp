#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;

// The name as written: the current word's characters in the line, from
// its first to the lookahead after it (IdentName holds it only in capitals
// and cut to eight).
std::string_view Parser::WordAsWritten() const { return scanner_.TokenAsWritten(); }

void Parser::RecordSubprogram() {
  if (lines_ == nullptr) return;
  const source::SourceReader& reader = scanner_.Reader();
  lines_->Subprogram(ProcCount, WordAsWritten(), reader.FileNumber[reader.SourceLevel],
                     reader.FileLineNo[reader.SourceLevel]);
}

void Parser::RecordEntry() {
  if (lines_ != nullptr) lines_->Entry(CurProcNumber, CodeAddress());
}

void Parser::RecordEnd() {
  if (lines_ == nullptr) return;
  const source::SourceReader& reader = scanner_.Reader();
  lines_->End(CodeAddress(), reader.FileNumber[reader.SourceLevel], reader.FileLineNo[reader.SourceLevel]);
}

void Parser::RecordLoopVariable(int offset) {
  if (lines_ != nullptr) lines_->Variable(CurProcNumber, linemap::VariableKind::Object, Code(typeInteger), offset, 2, 0);
}

void Parser::RecordParameters(int count, int firstOffset) {
  if (lines_ != nullptr) lines_->PlaceParameters(count, firstOffset);
}

void Parser::RecordScopeOpened() {
  if (lines_ != nullptr) lines_->ScopeOpened(CodeAddress());
}

void Parser::RecordScopeClosed() {
  if (lines_ != nullptr) lines_->ScopeClosed(CodeAddress());
}

}  // namespace parser
