#include "parser/parser.h"

#include "common/codes.h"

namespace parser {

using namespace common;

Parser::Parser(source::Scanner& scanner, source::PragmaParser& pragmas, Diagnostics& diagnostics,
               symbols::SymbolTable& symbols, codegen::BlockCache& cache, WorkStack& work,
               TypeStack& types)
    : scanner_(scanner),
      pragmas_(pragmas),
      diagnostics_(diagnostics),
      symbols_(symbols),
      cache_(cache),
      work_(work),
      types_(types),
      entry_(symbols.CurEntry) {
  Reset();
}

void Parser::Reset() {
  ProcCount = CurProcNumber = Frame = FrameMax = 0;
  CodeEnd = isa::kCodeAreaStart;
  NumberValue = ShortChain = InLoop = ExitChain = 0;
  SavedInLoop = SavedExitChain = BranchChain = CaseCount = 0;
  IdentBytes = ParamBytes = 0;
}

// Writes a word at an earlier position; CodePos stays.
void Parser::EmitAt(std::int16_t position, int value) {
  cache_.EmitBytesAt(position, static_cast<std::uint32_t>(value) & 0xFFFF, 2);
}

void Parser::DisplacementOutOfRange() {
  diagnostics_.ReportInternalError("a jump displacement outside the signed word");
}

// compilation-unit -> { pragma } PROCEDURE procedure-rest ";"
// Nothing after the final semicolon is scanned. An object without a main
// procedure is one that nothing can run, so the procedure is required.
void Parser::CompilationUnit() {
  pragmas_.ParsePragmas();
  Expect(kwProcedure);
  Next();
  ProcedureDeclaration();
  Expect(tkSemicolon);
}

}  // namespace parser
