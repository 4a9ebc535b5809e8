#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;
using isa::Op;
using isa::OpPlus;

void Parser::CheckBoolean() {
  if (types_.Top() != typeBoolean) Error(Err::TypeMismatch);
  types_.Drop();
}

void Parser::CheckInteger() {
  if (types_.Top() != typeInteger) Error(Err::TypeMismatch);
  types_.Drop();
}

// The shortest push of TokenValue.
inline void Parser::LoadLiteral() {
  std::int16_t v = scanner_.TokenValue;
  if (v == -1) {
    Emit(Op::LitMinus1);
  } else if (v >= 0 && v <= 15) {
    Emit(OpPlus(Op::Lit0, v));
  } else {
    EmitByteOrWord(Op::LitByte, Op::LitWord, v);
  }
}

// The push of a variable's word: global (level 1), local, or outer.
inline void Parser::LoadValue() {
  std::int16_t a = entry_.Address;
  if (entry_.Level == 1) {
    EmitByteOrWord(Op::LoadGlobalB, Op::LoadGlobalW, a);
  } else if (entry_.Level == symbols_.CurLevel) {
    if (a >= 0 && a <= 7) {
      Emit(OpPlus(Op::LoadLocal0, a));
    } else {
      EmitByteOrWord(Op::LoadLocalB, Op::LoadLocalW, a);
    }
  } else {
    EmitWithByteAndWord(Op::LoadOuter, symbols_.CurLevel - entry_.Level, a);
  }
}

// The push of a variable's address. An out parameter, and an in parameter
// of a string or array type, hold the address itself.
void Parser::LoadAddress() {
  bool holdsAddress =
      entry_.Mode == modeOut ||
      (entry_.Mode == modeIn && (entry_.TypeCode == typeString || entry_.Kind == kindArray));
  if (holdsAddress) {
    LoadValue();
    return;
  }
  std::int16_t a = entry_.Address;
  if (entry_.Level == 1) {
    EmitByteOrWord(Op::AddrGlobalB, Op::AddrGlobalW, a);
  } else if (entry_.Level == symbols_.CurLevel) {
    EmitByteOrWord(Op::AddrLocalB, Op::AddrLocalW, a);
  } else {
    EmitWithByteAndWord(Op::AddrOuter, symbols_.CurLevel - entry_.Level, a);
  }
}

// index -> "(" expression ")", scaled by the element size
void Parser::ElementAddress() {
  work_.Push(entry_.Size);
  Require(tkLParen);
  Expression();
  CheckInteger();
  std::int16_t size = work_.Pop();
  if (size == 2) {
    Emit(Op::Index2);
  } else {
    EmitWithByte(Op::IndexN, size);
  }
  Require(tkRParen);
}

void Parser::Primary() { Operand(); }

// primary -> "(" expression ")" | number | character | string | name ...
// A name, the most frequent, is told first; any token that begins no
// operand goes to NamedPrimary too, which asks for a name.
inline void Parser::Operand() {
  if (Cur() != tkIdent) {
    switch (Cur()) {
      case tkLParen:
        Next();
        Expression();
        Require(tkRParen);
        return;
      case tkNumber:
        PushType(typeInteger);
        LoadLiteral();
        Next();
        return;
      case tkChar:
        PushType(typeCharacter);
        LoadLiteral();
        Next();
        return;
      case tkString: StringLiteral(); return;
      default: break;
    }
  }
  NamedPrimary();
}

void Parser::StringLiteral() {
  PushType(typeString);
  Emit(Op::StrLit);
  EmitByte(static_cast<int>(scanner_.TokenText().size()));
  for (char c : scanner_.TokenText()) EmitByte(static_cast<unsigned char>(c));
  Next();
}

// name [ "`" attribute ] | type-name "(" expression ")" | function call | variable
inline void Parser::NamedPrimary() {
  Expect(tkIdent);
  symbols_.LookupSymbol(scanner_.IdentName);
  if (entry_.Kind == kindConstant) {
    PushType(entry_.TypeCode);
    scanner_.TokenValue = entry_.Value;
    LoadLiteral();
    Next();
    return;
  }
  Next();
  if (Cur() == tkTick) {
    Attribute();
  } else if (entry_.Kind == kindType) {
    Conversion();
  } else {
    // A procedure has no value to load.
    if (entry_.Kind == kindProcedure) Error(Err::TypeMismatch);
    VariableOperand();
  }
}

// The bound is always pushed in the long form; the length is the byte at the address.
void Parser::Attribute() {
  PushType(typeInteger);
  Next();
  if (Cur() == kwBoundAttr) {
    EmitWithWord(Op::LitWord, entry_.Value);
  } else if (Cur() == kwLengthAttr) {
    LoadAddress();
    Emit(Op::Length);
  } else {
    Error(Err::BadAttribute);
  }
  Next();
}

// A conversion emits nothing: it only changes the type of its operand.
void Parser::Conversion() {
  work_.Push(Code(entry_.TypeCode));
  Require(tkLParen);
  Expression();
  Require(tkRParen);
  types_.Top() = static_cast<Type>(work_.Pop());
}

inline void Parser::VariableOperand() {
  PushType(entry_.TypeCode);
  if (entry_.TypeCode == typeString && entry_.Kind == kindArray) {
    LoadAddress();
    work_.Push(entry_.Size);
    Require(tkLParen);
    Expression();
    CheckInteger();
    EmitWithByte(Op::IndexN, work_.Pop());
    Require(tkRParen);
  } else if (entry_.TypeCode == typeString) {
    LoadAddress();
  } else if (entry_.Kind == kindArray) {
    LoadAddress();
    Require(tkLParen);
    Expression();
    CheckInteger();
    Emit(Op::Index2);
    Emit(Op::Fetch);
    Require(tkRParen);
  } else if (entry_.Kind == kindFunction) {
    work_.Push(entry_.Address);
    work_.Push(entry_.Level);
    if (Cur() == tkLParen) {
      Next();
      ActualParameters();
      Require(tkRParen);
    }
    EmitCall();
  } else {
    LoadValue();
    if (entry_.Mode == modeOut) Emit(Op::Fetch);
  }
}

// actuals -> actual { "," actual }; actual -> "@" name [ index ] | expression
void Parser::ActualParameters() {
  for (;;) {
    if (Cur() == tkAt) {
      Next();
      Expect(tkIdent);
      symbols_.LookupSymbol(scanner_.IdentName);
      Kind kind = entry_.Kind;
      // Only objects have an address to pass.
      if (kind == kindProcedure || kind == kindFunction || kind == kindType || kind == kindConstant) Error(Err::TypeMismatch);
      LoadAddress();
      Next();
      if (entry_.Kind == kindArray) ElementAddress();
    } else {
      Expression();
      types_.Drop();
    }
    if (Cur() != tkComma) break;
    Next();
  }
}

// The call form follows the callee's level; the callee's number is one byte.
void Parser::EmitCall() {
  std::int16_t level = work_.Pop();
  std::int16_t number = work_.Pop();
  if (number < 0 || number > 255) Error(Err::TableFull);
  Op call = level == 0                        ? Op::CallPredef
            : level == 2                      ? Op::CallLevel2
            : level == symbols_.CurLevel + 1 ? Op::CallInner
                                              : Op::CallFar;
  EmitWithByte(call, number);
}

// expression -> relation { logical-operator relation }, one kind of operator
// per expression.
// Most expressions are one primary: with no unary operator before it and no
// operator after it, each level's rest would find nothing to do, so the
// descent stops there, with the work stack as SimpleExpression leaves it.
// Here, not with the other operators, so that the primary is built in.
// A name, which most expressions start with, is told at once to be no
// unary operator.
void Parser::Expression() {
  if (Cur() != tkIdent && source::InSet(scanner_, kUnary)) {
    Relation();
  } else {
    work_.Push(0);
    Operand();
    if (!source::InSet(scanner_, kBinary)) {
      work_.Pop();
      ShortChain = 0;
      return;
    }
    if (source::InSet(scanner_, kMultiplying)) TermRest();
    SimpleExpressionRest();
    if (source::InSet(scanner_, kRelational)) RelationRest();
  }
  if (source::InSet(scanner_, kLogical)) {
    ExpressionRest();
  } else {
    ShortChain = 0;
  }
}

}  // namespace parser
