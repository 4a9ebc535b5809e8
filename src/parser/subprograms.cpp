#include "codegen/object_file.h"
#include "common/codes.h"
#include "isa/object_format.h"
#include "parser/parser.h"

namespace parser {

using namespace common;

void Parser::SubprogramStart() {
  ++symbols_.CurLevel;
  work_.Push(CurProcNumber);
  work_.Push(Frame);
  work_.Push(FrameMax);
  Expect(tkIdent);
  symbols_.OpenScope(symbols::ScopeKind::Subprogram);
}

// The table has 256 entries, and a call names its callee in one byte.
void Parser::NumberSubprogram(Kind kind) {
  if (ProcCount >= isa::kMaxSubprograms) Error(Err::TableFull);
  entry_.Kind = kind;
  ++ProcCount;
  CurProcNumber = entry_.Address = ProcCount;
  work_.Push(ProcCount);
  RecordSubprogram();
}

// procedure-rest -> name [ formal-part ] IS subprogram-body
void Parser::ProcedureDeclaration() {
  SubprogramStart();
  NumberSubprogram(kindProcedure);
  symbols_.EnterSymbol(scanner_.IdentName);
  Next();
  Frame = -isa::kLinkageBytes;
  if (Cur() != kwIs) {
    FormalPart();
    Expect(kwIs);
  }
  work_.Push(static_cast<std::int16_t>(-(Frame + isa::kLinkageBytes)));
  Next();
  Frame = FrameMax = 0;
  SubprogramBody();
  Emit(isa::Op::Return);
  SubprogramEnd();
}

// function-rest -> name [ formal-part ] RETURN type-mark IS subprogram-body
void Parser::FunctionDeclaration() {
  SubprogramStart();
  NumberSubprogram(kindFunction);
  symbols_.EnterSymbol(scanner_.IdentName);
  work_.Push(symbols_.ScopeTop);
  work_.Push(static_cast<std::int16_t>(symbols_.SegmentLength(symbols_.ScopeTop)));
  Next();
  Frame = -isa::kLinkageBytes;
  if (Cur() == tkLParen) FormalPart();
  Require(kwReturn);
  TypeMark();
  int length = work_.Pop();
  int segment = work_.Pop();
  if (entry_.Kind != kindVariable || entry_.Size != 2) Error(Err::BadResultType);
  // Parameters went in front of the function's own entry, so it has moved back.
  int start = symbols_.SegmentLength(segment) - length;
  symbols_.PatchSegment(segment, start + symbols::kTypeCodeAt, static_cast<std::uint8_t>(Code(entry_.TypeCode)));
  Require(kwIs);
  work_.Push(static_cast<std::int16_t>(-(Frame + isa::kLinkageBytes)));
  Frame = FrameMax = 0;
  SubprogramBody();
  SubprogramEnd();
}

// formal-part -> "(" parameter-group { ";" parameter-group } ")"
// The first parameter gets the lowest offset, -14 - 2n; the last gets -16.
void Parser::FormalPart() {
  ParamBytes = 0;
  Require(tkLParen);
  ParameterGroup();
  while (Cur() == tkSemicolon) {
    Next();
    ParameterGroup();
  }
  Require(tkRParen);
  std::int16_t offset = Frame;
  for (int at = 0; at < ParamBytes; at += symbols::kEntryLength) {
    char* packed = ParamList + at;
    packed[symbols::kAddressAt] = static_cast<char>(offset & 0xFF);
    packed[symbols::kAddressAt + 1] = static_cast<char>((offset >> 8) & 0xFF);
    symbols_.InsertEntry(packed);
    offset = static_cast<std::int16_t>(offset + 2);
  }
  RecordParameters(ParamBytes / symbols::kEntryLength, Frame);
}

// parameter-group -> name { "," name } ":" [ IN | OUT ] type-mark
// A string parameter's slot holds the address of the caller's string, so it
// is entered as a variable and reached through the address it holds.
void Parser::ParameterGroup() {
  IdentBytes = 0;
  for (;;) {
    Expect(tkIdent);
    AddName();
    Next();
    if (Cur() != tkComma) break;
    Next();
  }
  Require(tkColon);
  Mode mode = modeIn;
  if (Cur() == kwOut) {
    mode = modeOut;
    Next();
  } else if (Cur() == kwIn) {
    Next();
  }
  TypeMark();
  entry_.Mode = mode;
  if (entry_.TypeCode == typeString) entry_.Kind = kindVariable;
  symbols::Entry parameter = entry_;
  parameter.Address = 0;
  for (int at = 0; at < IdentBytes; at += symbols::kNameLength) {
    if (ParamBytes >= kMaxParameters * symbols::kEntryLength) Error(Err::TableFull);
    symbols::SymbolTable::PackEntry(IdentList + at, parameter, symbols_.CurLevel, ParamList + ParamBytes);
    ParamBytes += symbols::kEntryLength;
    RecordVariable(mode == modeOut ? linemap::VariableKind::Out : linemap::VariableKind::In, 0);
    Frame = static_cast<std::int16_t>(Frame - 2);
  }
}

// subprogram-body -> [ declarative-part ] BEGIN statements END
// The block body's steps, with the line map told where the code starts and
// where the statements end.
// Nested subprograms are compiled whole in the declarative part, so the
// body's code starts at CodeEnd after them.
void Parser::SubprogramBody() {
  if (source::InSet(scanner_, kDeclarationStart)) DeclarativePart(false);
  cache_.SetCodeBase(CodeEnd);
  cache_.CodePos = 0;
  RecordEntry();
  Require(kwBegin);
  StatementSequence();
  RecordEnd();
  Require(kwEnd);
}

void Parser::SubprogramEnd() {
  Emit(isa::Op::EndCode);
  std::int16_t paramBytes = work_.Pop();
  std::int16_t number = work_.Pop();
  entry_.Address = number;
  CurProcNumber = number;
  codegen::WriteProcEntry(cache_, {number, CodeEnd, FrameMax, paramBytes, symbols_.CurLevel});
  CodeEnd = static_cast<std::int16_t>(CodeEnd + cache_.CodePos);
  --symbols_.CurLevel;
  symbols_.CloseScope(symbols::ScopeKind::Subprogram);
  FrameMax = work_.Pop();
  Frame = work_.Pop();
  CurProcNumber = work_.Pop();
}

}  // namespace parser
