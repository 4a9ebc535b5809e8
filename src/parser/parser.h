// The recursive-descent parser and code generator: declarations,
// subprograms, expressions and statements in one pass. Each routine finds its
// first token in CurToken and leaves CurToken on the first token after its
// construct.
#pragma once

#include <cstdint>
#include <string_view>

#include "codegen/block_cache.h"
#include "common/diagnostics.h"
#include "common/listing.h"
#include "common/tokens.h"
#include "common/work_stack.h"
#include "isa/opcodes.h"
#include "linemap/recorder.h"
#include "source/pragmas.h"
#include "source/scanner.h"
#include "symbols/symbol_table.h"

namespace parser {

inline constexpr int kMaxNames = 31;       // names in one declaration or parameter group
inline constexpr int kMaxParameters = 15;  // entries in one formal part

// The tokens that begin a declaration.
inline constexpr common::TokenSet kDeclarationStart{common::tkIdent, common::kwProcedure,
                                             common::kwFunction, common::kwPragma};
// The operators of expressions, by their levels, and every token that
// continues an expression after an operand.
inline constexpr common::TokenSet kMultiplying{common::tkStar, common::tkSlash, common::kwMod};
inline constexpr common::TokenSet kUnary{common::tkPlus, common::tkMinus, common::kwNot};
inline constexpr common::TokenSet kRelational{common::tkLess,      common::tkLessEq, common::tkGreater,
                                              common::tkGreaterEq, common::tkEqual,  common::tkNotEqual};
inline constexpr common::TokenSet kLogical{common::kwAnd, common::kwOr};
inline constexpr common::TokenSet kBinary{
    common::tkStar,      common::tkSlash, common::kwMod,      common::tkPlus,  common::tkMinus,
    common::tkLess,      common::tkLessEq, common::tkGreater, common::tkGreaterEq,
    common::tkEqual,     common::tkNotEqual, common::kwAnd,   common::kwOr};

class Parser : public common::ListingCounters {
 public:
  Parser(source::Scanner& scanner, source::PragmaParser& pragmas, common::Diagnostics& diagnostics,
         symbols::SymbolTable& symbols, codegen::BlockCache& cache, common::WorkStack& work,
         common::TypeStack& types);

  void Reset();
  void CompilationUnit();
  // Where the compile records the line map; none when null.
  void SetLineRecorder(linemap::Recorder* lines) { lines_ = lines; }

  // The listing's counters.
  int CurProc() const override { return CurProcNumber; }
  int CodePos() const override { return cache_.CodePos; }
  int FrameOffset() const override { return Frame; }

  std::int16_t ProcCount = 0;      // subprograms numbered so far
  std::int16_t CurProcNumber = 0;  // CurProc: the subprogram being compiled
  std::int16_t Frame = 0;          // FrameOffset: the next free frame offset
  std::int16_t FrameMax = 0;       // the largest FrameOffset of the current subprogram
  std::int16_t CodeEnd = isa::kCodeAreaStart;  // file offset of the next free code byte
  std::int16_t NumberValue = 0;    // the number last taken by AcceptNumber
  std::int16_t ShortChain = 0;     // newest pending short-circuit jump word
  std::int16_t InLoop = 0;         // nonzero inside a loop body
  std::int16_t ExitChain = 0;      // pending exits of the innermost loop
  std::int16_t SavedInLoop = 0;
  std::int16_t SavedExitChain = 0;
  std::int16_t BranchChain = 0;    // pending jumps to the end of the if or case statement
  std::int16_t CaseCount = 0;      // alternatives of the current case statement
  // The names of one declaration, 8 characters each, and the packed
  // entries of one formal part, with the characters each holds.
  char IdentList[kMaxNames * symbols::kNameLength];
  int IdentBytes = 0;
  char ParamList[kMaxParameters * symbols::kEntryLength];
  int ParamBytes = 0;

 private:
  // Declarations.
  void DeclarativePart(bool inBlock);
  void ObjectDeclaration();
  void ConstantValue();
  void TypeMark();
  void AcceptNumber();
  void AddName();
  void AdvanceFrame(std::int16_t space);
  // A missing ";" is reported and parsing goes on with the current token.
  // Inline, as every statement and declaration ends here.
  void CheckSemicolon() {
    if (Cur() == common::tkSemicolon) {
      Next();
    } else {
      MissingSemicolon();
    }
  }
  void MissingSemicolon();

  // Subprograms.
  void ProcedureDeclaration();
  void FunctionDeclaration();
  void SubprogramStart();
  void NumberSubprogram(common::Kind kind);
  void FormalPart();
  void ParameterGroup();
  void SubprogramBody();
  void SubprogramEnd();

  // Operands and calls. The routines marked inline are used in operands.cpp
  // only and built into their callers there: a variable operand would
  // otherwise pass through four calls, each saving and reloading the
  // parser's state.
  void PushType(common::Type code) { types_.PushType(code); }
  void CheckBoolean();
  void CheckInteger();
  [[gnu::always_inline]] inline void LoadLiteral();
  [[gnu::always_inline]] inline void LoadValue();
  void LoadAddress();
  void ElementAddress();
  void Primary();
  // Primary's work, built into Primary and into Expression, where most
  // operands are parsed: an expression of one primary then makes one call
  // fewer. Expression lives in operands.cpp beside it for that.
  [[gnu::always_inline]] inline void Operand();
  // Apart from Primary, whose other operands then need no registers saved.
  [[gnu::noinline]] void StringLiteral();
  [[gnu::always_inline]] inline void NamedPrimary();
  void Attribute();
  void Conversion();
  [[gnu::always_inline]] inline void VariableOperand();
  void ActualParameters();
  void EmitCall();

  // Operators.
  void Term();
  void TermRest();
  void SimpleExpression();
  void SimpleExpressionRest();
  void Relation();
  void RelationRest();
  void Expression();
  void ExpressionRest();
  void ShortCircuit(common::Token op);
  void CheckBooleanOperands();
  void PatchChain(std::int16_t& head, std::int16_t target);

  // Statements.
  void StatementSequence();
  void Statement();
  void BlockBody();
  void LoopBody();
  void EndLoop();
  void PatchCondJump();
  void ChainBranchEnd();
  // The statement end is the check for ";" that declarations have too: the
  // statement after a missing one is compiled normally.
  void StatementEnd() { CheckSemicolon(); }
  void PlainLoop();
  void WhileLoop();
  void ForLoop();
  void Block();
  void ExitStatement();
  void ReturnStatement();
  void IfStatement();
  void IfBranch();
  void NullStatement();
  void NameStatement();
  void ProcedureCall();
  void Assignment();

  // The case statement.
  void CaseStatement();
  void CaseChoices();
  void CaseAlternative(std::int16_t choices);
  void CaseBounds(std::int16_t& min, std::int16_t& max);
  void CaseTable(std::int16_t tableBase, std::int16_t min);

  // The line map: a statement's code starts here, the subprogram being
  // numbered is declared here, its code starts or its last statement is done.
  // The current token's line, counted within its own file: the reader reads
  // a line only once the tokens before it are used up. Inline, as nearly
  // every line passes here.
  void RecordStatement() {
    if (lines_ == nullptr) return;
    const source::SourceReader& reader = scanner_.Reader();
    lines_->Statement(CodeAddress(), reader.FileNumber[reader.SourceLevel],
                      reader.FileLineNo[reader.SourceLevel]);
  }
  void RecordSubprogram();
  void RecordEntry();
  void RecordEnd();
  // The variables of the map: the name as written, then what the entry of
  // that name holds in entry_ (a parameter's offset is placed once the
  // formal part is done), and the blocks and loops that limit where
  // variables are seen. Inline, as every name declared passes here.
  void RecordSpelling() {
    if (lines_ != nullptr) lines_->Spelling(scanner_.TokenAsWritten());
  }
  // An array's extra number is its last index, a string's its length, a
  // constant's its value. Inline, as every variable declared passes here.
  void RecordVariable(linemap::VariableKind kind, int offset) {
    if (lines_ == nullptr) return;
    using linemap::VariableKind;
    const bool string = entry_.TypeCode == common::typeString;
    const int size = kind == VariableKind::Constant ? 0 : entry_.Size;
    const int extra = kind == VariableKind::Array || kind == VariableKind::Constant ? entry_.Value
                      : string                                                      ? entry_.Size - 1
                                                                                    : 0;
    lines_->Variable(CurProcNumber, kind, common::Code(entry_.TypeCode), offset, size, extra);
  }
  void RecordLoopVariable(int offset);
  void RecordParameters(int count, int firstOffset);
  void RecordScopeOpened();
  void RecordScopeClosed();
  std::string_view WordAsWritten() const;
  int CodeAddress() const { return cache_.CodeBase() + cache_.CodePos - isa::kCodeAreaStart; }

  // Emitting; inline, as every instruction passes here. An instruction goes
  // out with its operands in one EmitBytes, which checks its block once.
  void Emit(isa::Op op) { cache_.EmitBytes(isa::Code(op), 1); }
  void EmitByte(int value) { cache_.EmitBytes(static_cast<std::uint32_t>(value) & 0xFF, 1); }
  void EmitWord(int value) { cache_.EmitBytes(static_cast<std::uint32_t>(value) & 0xFFFF, 2); }
  void EmitWithByte(isa::Op op, int value) {
    cache_.EmitBytes(isa::Code(op) | (static_cast<std::uint32_t>(value) & 0xFF) << 8, 2);
  }
  void EmitWithWord(isa::Op op, int value) {
    cache_.EmitBytes(isa::Code(op) | (static_cast<std::uint32_t>(value) & 0xFFFF) << 8, 3);
  }
  void EmitWithByteAndWord(isa::Op op, int byte, int word) {
    cache_.EmitBytes(isa::Code(op) | (static_cast<std::uint32_t>(byte) & 0xFF) << 8 |
                         (static_cast<std::uint32_t>(word) & 0xFFFF) << 16,
                     4);
  }
  // An operand of 0..255 takes the instruction's byte form, any other its word form.
  void EmitByteOrWord(isa::Op byteForm, isa::Op wordForm, std::int16_t operand) {
    if (operand >= 0 && operand <= 255) {
      EmitWithByte(byteForm, operand);
    } else {
      EmitWithWord(wordForm, operand);
    }
  }
  void EmitAt(std::int16_t position, int value);
  // Jumps. EmitJump emits `op` with a placeholder word that holds `link`,
  // the next older word of a chain (0 ends one), and returns the word's
  // position for PatchJump or PatchChain. EmitJumpBack jumps to a position
  // already emitted.
  std::int16_t EmitJump(isa::Op op, std::int16_t link = 0) {
    const auto at = static_cast<std::int16_t>(cache_.CodePos + 1);
    EmitWithWord(op, link);
    return at;
  }
  void EmitJumpBack(isa::Op op, std::int16_t target) {
    EmitWithWord(op, Displacement(static_cast<std::int16_t>(cache_.CodePos + 1), target));
  }
  void PatchJump(std::int16_t at, std::int16_t target) { EmitAt(at, Displacement(at, target)); }
  // A displacement word at CodePos leading to `target`.
  void EmitDisplacement(std::int16_t target) { EmitWord(Displacement(cache_.CodePos, target)); }
  // Both positions lie in one subprogram's code, which the block cache keeps
  // below file offset 32768, so their distance always fits the signed word;
  // a displacement that does not fit means a position was computed wrongly.
  int Displacement(std::int16_t at, std::int16_t target) {
    const int displacement = isa::Displacement(at, target);
    if (!isa::FitsDisplacement(displacement)) DisplacementOutOfRange();
    return displacement;
  }
  [[noreturn]] void DisplacementOutOfRange();
  // Require is Accept and Expect is ExpectToken for `token`; the right token
  // needs no call into the diagnostics. Only the report of a wrong token
  // reads ExpectedToken, so the right one leaves it as it was.
  void Require(common::Token token) {
    if (scanner_.CurToken == token) {
      scanner_.NextToken();
    } else {
      scanner_.ExpectedToken = token;
      diagnostics_.Accept();
    }
  }
  void Expect(common::Token token) {
    if (scanner_.CurToken != token) {
      scanner_.ExpectedToken = token;
      diagnostics_.ExpectToken();
    }
  }
  void Next() { scanner_.NextToken(); }
  common::Token Cur() const { return scanner_.CurToken; }
  [[noreturn]] void Error(common::Err error) { diagnostics_.ReportError(error); }

  source::Scanner& scanner_;
  source::PragmaParser& pragmas_;
  common::Diagnostics& diagnostics_;
  symbols::SymbolTable& symbols_;
  codegen::BlockCache& cache_;
  common::WorkStack& work_;
  common::TypeStack& types_;
  symbols::Entry& entry_;  // the CurEntry registers
  linemap::Recorder* lines_ = nullptr;
};

}  // namespace parser
