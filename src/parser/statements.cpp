#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;
using isa::Op;

namespace {
constexpr TokenSet kStatementStart{kwWhile, kwFor, kwLoop, kwDeclare, kwBegin, kwExit, kwReturn,
                                    kwIf,    kwCase, kwNull, tkIdent,  kwPragma};
}  // namespace

// sequence-of-statements -> { statement }, possibly empty
void Parser::StatementSequence() {
  while (source::InSet(scanner_, kStatementStart)) {
    RecordStatement();
    Statement();
  }
}

void Parser::Statement() {
  switch (Cur()) {
    case kwLoop: PlainLoop(); break;
    case kwWhile: WhileLoop(); break;
    case kwFor: ForLoop(); break;
    case kwDeclare:
    case kwBegin: Block(); break;
    case kwExit: ExitStatement(); break;
    case kwReturn: ReturnStatement(); break;
    case kwIf: IfStatement(); break;
    case kwCase: CaseStatement(); break;
    case kwNull: NullStatement(); break;
    case tkIdent: NameStatement(); break;
    default: pragmas_.ParsePragmas(); break;
  }
}

// block-body -> BEGIN sequence-of-statements END
void Parser::BlockBody() {
  Require(kwBegin);
  StatementSequence();
  Require(kwEnd);
}

// loop-body -> LOOP sequence-of-statements END LOOP ";"
// The enclosing loop's exit context waits in the Saved registers until
// EndLoop, because the loop's closing jumps are emitted after the body.
void Parser::LoopBody() {
  Require(kwLoop);
  work_.Push(ExitChain);
  ExitChain = 0;
  work_.Push(InLoop);
  InLoop = -1;
  StatementSequence();
  Require(kwEnd);
  Require(kwLoop);
  SavedInLoop = work_.Pop();
  SavedExitChain = work_.Pop();
  StatementEnd();
}

void Parser::EndLoop() {
  PatchChain(ExitChain, cache_.CodePos);
  InLoop = SavedInLoop;
  ExitChain = SavedExitChain;
}

void Parser::PatchCondJump() { PatchJump(work_.Pop(), cache_.CodePos); }

void Parser::ChainBranchEnd() { BranchChain = EmitJump(Op::Jump, BranchChain); }

// loop-statement -> loop-body, jumping back to its top
void Parser::PlainLoop() {
  work_.Push(cache_.CodePos);
  LoopBody();
  EmitJumpBack(Op::Jump, work_.Pop());
  EndLoop();
}

// while-statement -> WHILE expression loop-body
void Parser::WhileLoop() {
  Next();
  work_.Push(cache_.CodePos);
  Expression();
  CheckBoolean();
  work_.Push(EmitJump(Op::JumpFalse));
  LoopBody();
  std::int16_t p = work_.Pop();
  EmitJumpBack(Op::Jump, work_.Pop());
  PatchJump(p, cache_.CodePos);
  EndLoop();
}

// for-statement -> FOR name IN [ REVERSE ] simple-expression ".." simple-expression loop-body
// The loop variable takes a frame slot of its own, reached by the loop's own
// code in the long forms. The upper bound is evaluated before every pass.
void Parser::ForLoop() {
  Next();
  Expect(tkIdent);
  work_.Push(Frame);
  symbols_.OpenScope();
  std::int16_t v = Frame;
  entry_.Address = v;
  entry_.TypeCode = typeInteger;
  entry_.Kind = kindVariable;
  entry_.Mode = modePlain;
  symbols_.EnterSymbol(scanner_.IdentName);
  RecordScopeOpened();
  RecordSpelling();
  RecordLoopVariable(v);
  Next();
  Require(kwIn);
  bool descending = Cur() == kwReverse;
  if (descending) Next();
  EmitWithWord(Op::AddrLocalW, v);
  SimpleExpression();
  CheckInteger();
  Emit(Op::Store);
  std::int16_t top = cache_.CodePos;
  EmitWithWord(Op::LoadLocalW, v);
  Require(tkDotDot);
  SimpleExpression();
  CheckInteger();
  Emit(descending ? Op::Ge : Op::Le);
  std::int16_t p = EmitJump(Op::JumpFalse);
  AdvanceFrame(2);
  if (Frame > FrameMax) FrameMax = Frame;
  work_.Push(descending ? 1 : 0);
  work_.Push(top);
  work_.Push(p);
  work_.Push(v);
  LoopBody();
  v = work_.Pop();
  p = work_.Pop();
  top = work_.Pop();
  descending = work_.Pop() != 0;
  EmitWithWord(descending ? Op::DecLocal : Op::IncLocal, v);
  EmitJumpBack(Op::Jump, top);
  PatchJump(p, cache_.CodePos);
  RecordScopeClosed();
  symbols_.CloseScope(symbols::ScopeKind::Block);
  Frame = work_.Pop();
  EndLoop();
}

// block -> [ DECLARE declarative-part ] block-body ";"
// The block's variables start 2 bytes above the enclosing ones.
void Parser::Block() {
  work_.Push(Frame);
  AdvanceFrame(2);
  symbols_.OpenScope();
  RecordScopeOpened();
  if (Cur() == kwDeclare) {
    Next();
    DeclarativePart(true);
  }
  BlockBody();
  RecordScopeClosed();
  symbols_.CloseScope(symbols::ScopeKind::Block);
  Frame = work_.Pop();
  StatementEnd();
}

// exit-statement -> EXIT [ WHEN expression ] ";", leaving the innermost loop
void Parser::ExitStatement() {
  if (InLoop == 0) Error(Err::ExitOutsideLoop);
  Next();
  if (Cur() == tkSemicolon) {
    ExitChain = EmitJump(Op::Jump, ExitChain);
  } else {
    Require(kwWhen);
    Expression();
    CheckBoolean();
    Emit(Op::Not);
    ExitChain = EmitJump(Op::JumpFalse, ExitChain);
  }
  StatementEnd();
}

// return-statement -> RETURN [ expression ] ";"
void Parser::ReturnStatement() {
  Next();
  if (Cur() == tkSemicolon) {
    Emit(Op::Return);
  } else {
    Expression();
    types_.Drop();
    Emit(Op::ReturnValue);
  }
  StatementEnd();
}

// if-statement -> IF expression THEN statements { ELSIF expression THEN statements }
//                 [ ELSE statements ] END IF ";"
void Parser::IfStatement() {
  BranchChain = 0;
  for (;;) {
    IfBranch();
    if (Cur() == kwEnd) {
      PatchCondJump();
      break;
    }
    if (Cur() == kwElsif) {
      ChainBranchEnd();
      PatchCondJump();
      continue;
    }
    Require(kwElse);
    ChainBranchEnd();
    PatchCondJump();
    work_.Push(BranchChain);
    StatementSequence();
    BranchChain = work_.Pop();
    break;
  }
  Require(kwEnd);
  Require(kwIf);
  PatchChain(BranchChain, cache_.CodePos);
  StatementEnd();
}

// One branch: its condition, the jump over it, and its statements. A nested
// if or case statement inside resets BranchChain, so it is saved around them.
void Parser::IfBranch() {
  Next();
  Expression();
  CheckBoolean();
  work_.Push(EmitJump(Op::JumpFalse));
  work_.Push(BranchChain);
  Require(kwThen);
  StatementSequence();
  BranchChain = work_.Pop();
}

void Parser::NullStatement() {
  Next();
  StatementEnd();
}

// name-statement -> procedure-call | assignment
void Parser::NameStatement() {
  symbols_.LookupSymbol(scanner_.IdentName);
  if (entry_.Kind == kindProcedure) {
    ProcedureCall();
  } else {
    Assignment();
  }
  StatementEnd();
}

// procedure-call -> name [ "(" actuals ")" ]
void Parser::ProcedureCall() {
  work_.Push(entry_.Address);
  work_.Push(entry_.Level);
  Next();
  if (Cur() != tkSemicolon) {
    Require(tkLParen);
    ActualParameters();
    Require(tkRParen);
  }
  EmitCall();
}

// assignment -> name [ index ] ":=" expression
// Integers and booleans may be assigned to each other; strings are copied.
// Only objects can be assigned: a constant, a type or a function has no
// frame slot, and a store through its fields would hit some other datum.
void Parser::Assignment() {
  if (entry_.Kind == kindConstant || entry_.Kind == kindType || entry_.Kind == kindFunction) Error(Err::TypeMismatch);
  work_.Push(Code(entry_.TypeCode));
  LoadAddress();
  Next();
  if (entry_.Kind == kindArray) ElementAddress();
  Require(tkAssign);
  Expression();
  Type target = static_cast<Type>(work_.Pop());
  Type value = types_.Top();
  bool allowed = value == target || (target == typeInteger && value == typeBoolean) ||
                 (target == typeBoolean && value == typeInteger);
  if (!allowed) Error(Err::TypeMismatch);
  types_.Drop();
  Emit(target == typeString ? Op::StrCopy : Op::Store);
}

}  // namespace parser
