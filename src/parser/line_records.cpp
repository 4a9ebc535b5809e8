#include <cctype>

#include "parser/parser.h"

namespace parser {

// The name as written: the current word's characters in the line, which
// IdentName holds only in capitals and cut to eight.
void Parser::RecordSubprogram() {
  if (lines_ == nullptr) return;
  const source::SourceReader& reader = scanner_.Reader();
  std::string_view line = reader.LineBuf;
  std::size_t start = static_cast<std::size_t>(scanner_.TokenStart - 2);
  std::size_t end = start;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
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
