/*
 * Parses declarative parts and enters the declared objects in the symbol table. The names of one
 * declaration gather in IdentList while entry_ is filled with the type or value they share; only
 * then is each name entered, with its own address taken from Frame. DeclarativePart must put the
 * first name in the list before it calls ObjectDeclaration, which adds the others. Symbol lookups
 * overwrite entry_, so the order in which its fields are set matters throughout.
 */
#include <cstring>

#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;

namespace {
constexpr std::int16_t kMaxArrayBound = 16383;
constexpr std::int16_t kMaxStringSize = 255;
constexpr int kMaxFrame = 32767;
}  // namespace

// declarative-part -> { object-declaration ";" | subprogram ";" | pragma }
// A declare block may hold objects only: a subprogram there would be placed
// over the code of the body that is still being emitted.
void Parser::DeclarativePart(bool inBlock) {
  do {
    switch (Cur()) {
      case tkIdent:
        // The first name goes to the front of the list and resets its length, which drops the
        // names of the declaration before.
        std::memcpy(IdentList, scanner_.IdentName, symbols::kNameLength);
        IdentBytes = symbols::kNameLength;
        RecordSpelling();
        ObjectDeclaration();
        CheckSemicolon();
        break;
      case kwProcedure:
      case kwFunction:
        if (inBlock) Error(Err::SubprogramInBlock);
        if (Cur() == kwProcedure) {
          Next();
          ProcedureDeclaration();
        } else {
          Next();
          FunctionDeclaration();
        }
        CheckSemicolon();
        break;
      case kwPragma: pragmas_.ParsePragmas(); break;
      default: Error(Err::NotADeclaration);
    }
  } while (source::InSet(scanner_, kDeclarationStart));
  if (Frame > FrameMax) FrameMax = Frame;
}

void Parser::MissingSemicolon() {
  scanner_.ExpectedToken = tkSemicolon;
  diagnostics_.ReportExpected(Err::MissingSemicolon);
}

void Parser::AddName() {
  // IdentBytes counts bytes, a fixed kNameLength for each name, and is checked before the copy so
  // that nothing is written past the last slot.
  if (IdentBytes >= kMaxNames * symbols::kNameLength) Error(Err::TableFull);
  std::memcpy(IdentList + IdentBytes, scanner_.IdentName, symbols::kNameLength);
  IdentBytes += symbols::kNameLength;
  RecordSpelling();
}

// Frames are addressed by 16-bit offsets.
void Parser::AdvanceFrame(std::int16_t space) {
  // The sum is an int, so 32000 + 1000 is seen as 33000 here, before the cast to 16 bits could
  // wrap it.
  if (Frame + space > kMaxFrame) Error(Err::SizeRange);
  Frame = static_cast<std::int16_t>(Frame + space);
}

// object-declaration -> names ":" ( type-mark | ARRAY "(" N ")" OF type-mark
//                                  | CONSTANT ":=" value )
void Parser::ObjectDeclaration() {
  Next();
  while (Cur() == tkComma) {
    Next();
    Expect(tkIdent);
    AddName();
    Next();
  }
  Require(tkColon);
  Kind kind;
  std::int16_t space;
  if (Cur() == kwConstant) {
    kind = kindConstant;
    space = 0;
    Next();
    Require(tkAssign);
    ConstantValue();
  } else if (Cur() == kwArray) {
    kind = kindArray;
    Next();
    Require(tkLParen);
    AcceptNumber();
    // Kept in a local because TypeMark may read a string length into NumberValue. For an array (9)
    // of strings of length 20, bound stays 9, an element takes 21 bytes and the array 210.
    std::int16_t bound = NumberValue;
    Require(tkRParen);
    Require(kwOf);
    TypeMark();
    // Set after TypeMark, whose lookup and string length both write entry_.Value.
    entry_.Value = bound;
    if (bound < 0 || bound > kMaxArrayBound) Error(Err::SizeRange);
    // Computed as int, since the product can pass 16 bits: bound 16383 with elements of 2 bytes
    // gives 32768, one more than a frame can hold.
    int bytes = (bound + 1) * entry_.Size;
    if (bytes > kMaxFrame) Error(Err::SizeRange);
    space = static_cast<std::int16_t>(bytes);
  } else {
    kind = kindVariable;
    TypeMark();
    space = entry_.Size;
  }
  // The lookups in TypeMark and ConstantValue leave the mode and kind of the name they found, so
  // both are replaced before anything is entered.
  entry_.Mode = modePlain;
  entry_.Kind = kind;
  for (int at = 0; at < IdentBytes; at += symbols::kNameLength) {
    // Each name gets the frame position before its own space is added: two objects of 2 bytes at
    // Frame 4 lie at 4 and 6 and leave Frame at 8. A constant adds nothing.
    entry_.Address = Frame;
    AdvanceFrame(space);
    symbols_.EnterSymbol(IdentList + at);
    RecordVariable(kind == kindConstant ? linemap::VariableKind::Constant
                   : kind == kindArray  ? linemap::VariableKind::Array
                                        : linemap::VariableKind::Object,
                   entry_.Address);
  }
}

// value -> name | [ "-" ] ( number | character )
void Parser::ConstantValue() {
  if (Cur() == tkIdent) {
    symbols_.LookupSymbol(scanner_.IdentName);
  } else {
    int sign = 1;
    if (Cur() == tkMinus) {
      sign = -1;
      Next();
    }
    if (Cur() != tkNumber && Cur() != tkChar) Error(Err::TypeMismatch);
    entry_.Value = static_cast<std::int16_t>(scanner_.TokenValue * sign);
    entry_.TypeCode = Cur() == tkNumber ? typeInteger : typeCharacter;
  }
  Next();
}

// type-mark -> name [ "(" length ")" ], the length for string types only
void Parser::TypeMark() {
  if (Cur() != tkIdent) Error(Err::NotAType);
  symbols_.LookupSymbol(scanner_.IdentName);
  if (entry_.Kind != kindType) Error(Err::NotAType);
  entry_.Kind = entry_.Mode == modePlain ? kindArray : kindVariable;  // Mode: the scalar flag
  Next();
  if (entry_.TypeCode != typeString) return;
  if (Cur() == tkLParen) {
    Next();
    AcceptNumber();
    if (NumberValue < 0 || NumberValue >= kMaxFrame) Error(Err::SizeRange);
    // A string takes one byte more than its length, so length 20 gives Size 21 and Value 20; with
    // the limit on Size below, 254 is the longest length. The check above keeps the addition
    // within 16 bits.
    entry_.Size = static_cast<std::int16_t>(NumberValue + 1);
    entry_.Value = NumberValue;
    Require(tkRParen);
  }
  if (entry_.Size > kMaxStringSize) Error(Err::SizeRange);
}

// A numeric literal, or the name of an integer constant.
void Parser::AcceptNumber() {
  bool fromConstant = false;
  if (Cur() == tkIdent) {
    // The caller may be halfway through filling entry_, as TypeMark is when it reads a length, so
    // the fields the lookup overwrites are put back below.
    symbols::Entry saved = entry_;
    symbols_.LookupSymbol(scanner_.IdentName);
    if (entry_.Kind == kindConstant && entry_.TypeCode == typeInteger) {
      // Lets the name pass the check for a number below; any other name stays an identifier and
      // ends in Expect.
      scanner_.SetToken(tkNumber);
      NumberValue = entry_.Value;
      fromConstant = true;
    }
    entry_.TypeCode = saved.TypeCode;
    entry_.Kind = saved.Kind;
    entry_.Mode = saved.Mode;
    entry_.Value = saved.Value;
    entry_.Size = saved.Size;
  }
  if (Cur() != tkNumber) {
    Expect(tkNumber);
    fromConstant = false;
  }
  if (!fromConstant) NumberValue = scanner_.TokenValue;
  Next();
}

}  // namespace parser
