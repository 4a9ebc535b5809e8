#include "parser/parser.h"

namespace parser {

// The name as written: the current word's characters in the line, from
// its first to the lookahead after it (IdentName holds it only in capitals
// and cut to eight).
void Parser::RecordSubprogram() {
  if (lines_ == nullptr) return;
  const source::SourceReader& reader = scanner_.Reader();
  const std::string_view line = reader.LineBuf;
  const std::size_t start = static_cast<std::size_t>(scanner_.TokenStart - 2);
  const std::size_t end = static_cast<std::size_t>(reader.LinePos - 2);
  lines_->Subprogram(ProcCount, line.substr(start, end - start), reader.FileNumber[reader.SourceLevel],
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

}  // namespace parser
