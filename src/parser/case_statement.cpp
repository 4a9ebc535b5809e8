#include "common/codes.h"
#include "parser/parser.h"

namespace parser {

using namespace common;
using isa::Op;

namespace {
constexpr std::int16_t kOthersMark = -1;
}  // namespace

// case-statement -> CASE expression IS alternative { alternative } END CASE ";"
// alternative -> WHEN ( OTHERS | choice { "#" choice } ) "=>" statements
//
// The choices wait on the WorkStack, one record per alternative (its values,
// its start, its count), until the jump table is built after the last one.
void Parser::CaseStatement() {
  Next();
  Expression();
  if (types_.Top() != typeInteger && types_.Top() != typeCharacter) Error(Err::TypeMismatch);
  types_.Drop();
  Emit(Op::CaseJump);
  work_.Push(cache_.CodePos);
  EmitWord(0);
  EmitWord(0);
  EmitWord(0);
  CaseCount = 0;
  BranchChain = 0;
  Require(kwIs);
  bool others = false;
  do {
    Require(kwWhen);
    if (Cur() == kwOthers) {
      others = true;
      Next();
      work_.Push(kOthersMark);
      CaseAlternative(1);
    } else {
      CaseChoices();
    }
  } while (Cur() == kwWhen && !others);
  if (!others) {
    work_.Push(0);
    work_.Push(0);
    work_.Push(1);
    ++CaseCount;
  }
  Require(kwEnd);
  Require(kwCase);

  std::int16_t min = 32767;
  std::int16_t max = -32767;
  CaseBounds(min, max);
  if (min <= max && cache_.CodeBase() + cache_.CodePos + 3 + 2 * (max - min + 1) > isa::kMaxFileOffset + 1) {
    Error(Err::SizeRange);
  }
  // The table base is the default jump's word; without others, the default
  // leaves the statement like the end of an alternative.
  work_.Pop();  // the default's count
  std::int16_t start = work_.Pop();
  std::int16_t tableBase;
  if (work_.Pop() == kOthersMark) {
    tableBase = EmitJump(Op::Jump);
    PatchJump(tableBase, start);
  } else {
    tableBase = BranchChain = EmitJump(Op::Jump, BranchChain);
  }
  // Every value leads to the default jump until CaseTable points it elsewhere.
  for (int v = min; v <= max; ++v) EmitDisplacement(tableBase - 1);
  CaseTable(tableBase, min);
  std::int16_t dispatch = work_.Pop();
  EmitAt(dispatch, min);
  EmitAt(dispatch + 2, max);
  PatchJump(dispatch + 4, tableBase);
  PatchChain(BranchChain, cache_.CodePos);
  StatementEnd();
}

// choice -> character | number | name of an integer or character entry
void Parser::CaseChoices() {
  std::int16_t count = 0;
  for (;;) {
    if (Cur() == tkIdent) {
      symbols_.LookupSymbol(scanner_.IdentName);
      scanner_.TokenValue = entry_.Value;
      if (entry_.TypeCode == typeInteger || entry_.TypeCode == typeCharacter) {
        scanner_.SetToken(tkNumber);
      }
    }
    if (Cur() != tkChar && Cur() != tkNumber) Error(Err::BadCaseChoice);
    work_.Push(scanner_.TokenValue);
    ++count;
    Next();
    if (Cur() != tkBar) break;
    Next();
  }
  CaseAlternative(count);
}

// An alternative's record keeps its start and choice count; CaseCount and
// BranchChain are saved around its statements, which may hold their own
// case and if statements.
void Parser::CaseAlternative(std::int16_t choices) {
  Require(tkArrow);
  work_.Push(cache_.CodePos);
  work_.Push(choices);
  work_.Push(BranchChain);
  ++CaseCount;
  work_.Push(CaseCount);
  StatementSequence();
  Emit(Op::Jump);
  CaseCount = work_.Pop();
  std::int16_t saved = work_.Pop();
  std::int16_t link = cache_.CodePos;
  EmitWord(saved);
  BranchChain = link;
}

// The smallest and largest choice over every alternative but the default,
// read from the WorkStack without popping.
void Parser::CaseBounds(std::int16_t& min, std::int16_t& max) {
  int depth = 3;  // past the default record
  for (int alternative = 1; alternative < CaseCount; ++alternative) {
    int count = work_.Peek(depth);
    for (int i = 0; i < count; ++i) {
      std::int16_t v = work_.Peek(depth + 2 + i);
      if (v < min) min = v;
      if (v > max) max = v;
    }
    depth += 2 + count;
  }
}

// Points each listed value's table word at its alternative, last alternative
// first, so a value listed twice leads to the earliest.
void Parser::CaseTable(std::int16_t tableBase, std::int16_t min) {
  for (int alternative = 1; alternative < CaseCount; ++alternative) {
    std::int16_t count = work_.Pop();
    std::int16_t start = work_.Pop();
    for (int i = 0; i < count; ++i) {
      std::int16_t v = work_.Pop();
      PatchJump(static_cast<std::int16_t>(tableBase + 2 + 2 * (v - min)), start);
    }
  }
}

}  // namespace parser
