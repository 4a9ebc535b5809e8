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
  IdentList.reserve(kMaxNames * symbols::kNameLength + symbols::kNameLength);
  ParamList.reserve(kMaxParameters * symbols::kEntryLength + symbols::kEntryLength);
  Reset();
}

void Parser::Reset() {
  ProcCount = CurProcNumber = Frame = FrameMax = 0;
  CodeEnd = isa::kCodeAreaStart;
  NumberValue = ShortChain = InLoop = ExitChain = 0;
  SavedInLoop = SavedExitChain = BranchChain = CaseCount = 0;
  IdentList.clear();
  ParamList.clear();
}

// Writes a word at an earlier position and comes back.
void Parser::EmitAt(std::int16_t position, int value) {
  std::int16_t saved = cache_.CodePos;
  cache_.CodePos = position;
  EmitWord(value);
  cache_.CodePos = saved;
}

// A displacement counts from the end of its own word.
void Parser::EmitDisplacementTo(std::int16_t target) { EmitWord(target - cache_.CodePos - 2); }

// compilation-unit -> { pragma } [ PROCEDURE procedure-rest ";" ]
// Nothing after the final semicolon is scanned.
void Parser::CompilationUnit() {
  pragmas_.ParsePragmas();
  if (Cur() != kwProcedure) return;
  Next();
  ProcedureDeclaration();
  Expect(tkSemicolon);
}

}  // namespace parser
