#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;
using isa::Op;

namespace {
constexpr TokenSet kAdding{tkPlus, tkMinus};
constexpr Token kNoOperator = -1;

Op ScalarComparison(Token op) {
  switch (op) {
    case tkEqual: return Op::Eq;
    case tkNotEqual: return Op::Ne;
    case tkLessEq: return Op::Le;
    case tkLess: return Op::Lt;
    case tkGreaterEq: return Op::Ge;
    default: return Op::Gt;
  }
}

Op StringComparison(Token op) {
  switch (op) {
    case tkEqual: return Op::StrEq;
    case tkNotEqual: return Op::StrNe;
    case tkLessEq: return Op::StrLe;
    case tkLess: return Op::StrLt;
    case tkGreaterEq: return Op::StrGe;
    default: return Op::StrGt;
  }
}
}  // namespace

// term -> primary { ( "*" | "/" | MOD ) primary }, integers only
// Each rest is called only when its operator is there: most operands have
// none, and the call would find nothing to do.
void Parser::Term() {
  Primary();
  if (source::InSet(scanner_, kMultiplying)) TermRest();
}

// What follows a term's first primary.
void Parser::TermRest() {
  while (source::InSet(scanner_, kMultiplying)) {
    work_.Push(Cur());
    Next();
    Primary();
    if (types_.Below() != types_.Top() || types_.Top() != typeInteger) Error(Err::TypeMismatch);
    types_.Drop();
    Token op = work_.Pop();
    Emit(op == tkStar ? Op::Mul : op == tkSlash ? Op::Div : Op::Mod);
  }
}

// simple-expression -> [ "+" | "-" | NOT ] term { ( "+" | "-" ) term }
// The unary operator applies to the whole first term. The left operand's
// type is the result's, so a character plus an integer is a character.
// The work stack holds 1 over the operator when there is one, else 0.
void Parser::SimpleExpression() {
  if (source::InSet(scanner_, kUnary)) {
    work_.Push(Cur());
    work_.Push(1);
    Next();
  } else {
    work_.Push(0);
  }
  Term();
  SimpleExpressionRest();
}

// What follows the first term, with the word that says whether a unary
// operator came before it on the work stack.
void Parser::SimpleExpressionRest() {
  if (work_.Pop() == 1) {
    Token op = work_.Pop();
    if (op == tkMinus) Emit(Op::Neg);
    if (op == kwNot) Emit(Op::Not);
  }
  while (source::InSet(scanner_, kAdding)) {
    work_.Push(Cur());
    Next();
    Term();
    Token op = work_.Pop();
    if (types_.Top() != typeInteger) Error(Err::TypeMismatch);
    types_.Drop();
    Emit(op == tkPlus ? Op::Add : Op::Sub);
  }
}

// relation -> simple-expression [ relational-operator simple-expression ]
void Parser::Relation() {
  SimpleExpression();
  if (source::InSet(scanner_, kRelational)) RelationRest();
}

void Parser::RelationRest() {
  if (!source::InSet(scanner_, kRelational)) return;
  work_.Push(Cur());
  Next();
  SimpleExpression();
  Type right = types_.Top();
  Type left = types_.Below();
  bool scalar = right == typeInteger || right == typeCharacter || right == typeBoolean;
  if (!scalar && right != typeString) Error(Err::TypeMismatch);
  if (left != right) Error(Err::TypeMismatch);
  types_.Drop();
  types_.Top() = typeBoolean;
  Token op = work_.Pop();
  Emit(scalar ? ScalarComparison(op) : StringComparison(op));
}

void Parser::CheckBooleanOperands() {
  if (types_.Top() != typeBoolean || types_.Below() != typeBoolean) Error(Err::TypeMismatch);
  types_.Drop();
}

// The logical operators after the first relation. The short-circuit jumps
// share ShortChain, which is saved around each right-hand relation since
// nested expressions reset it.
void Parser::ExpressionRest() {
  ShortChain = 0;
  Token previous = kNoOperator;
  while (source::InSet(scanner_, kLogical)) {
    Token op = Cur();
    Next();
    if (op == kwAnd && Cur() == kwThen) op = kwAndThen;
    if (op == kwOr && Cur() == kwElse) op = kwOrElse;
    if (previous != kNoOperator && previous != op) Error(Err::MixedLogicalOperators);
    if (op == kwAnd || op == kwOr) {
      work_.Push(op);
      Relation();
      CheckBooleanOperands();
      op = work_.Pop();
      Emit(op == kwAnd ? Op::And : Op::Or);
    } else {
      ShortCircuit(op);
    }
    previous = op;
  }
  if (previous != kNoOperator) PatchChain(ShortChain, cache_.CodePos);
}

// and-then / or-else: keep a copy of the left value and jump to the end
// when it decides the result.
void Parser::ShortCircuit(Token op) {
  work_.Push(op);
  Emit(Op::Dup);
  if (op == kwOrElse) Emit(Op::Not);
  ShortChain = EmitJump(Op::JumpFalse, ShortChain);
  Next();
  work_.Push(ShortChain);
  Relation();
  CheckBooleanOperands();
  ShortChain = work_.Pop();
  op = work_.Pop();
  Emit(op == kwAndThen ? Op::And : Op::Or);
}

// Resolves every jump of the chain to `target`, which is the current position.
// Each link names an earlier word, so the walk always ends.
void Parser::PatchChain(std::int16_t& head, std::int16_t target) {
  while (head != 0) {
    auto next = static_cast<std::int16_t>(cache_.WordAt(head));
    if (next < 0 || (next != 0 && next >= head)) {
      diagnostics_.ReportInternalError("a jump chain link that is not an earlier position");
    }
    PatchJump(head, target);
    head = next;
  }
}

}  // namespace parser
