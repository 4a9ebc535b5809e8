// The runs of instructions the fast machine executes as one form. Each row
// of kFamilies is one family: the instructions of the run in order, what
// the fields of its form hold and how it ends. A step of a run that is a
// choice (an operand source, an address base, an operator) makes one form
// for each way it can be taken; the form is named by its choices.
//
// The kinds of form, their handlers, the matching at load time, the steps
// each form counts and the forms that end in a return all come from this
// table. fused_forms.inc lists every form by name, generated from it by
// vantri-fused-forms, so that a handler reads HANDLER(AddLocalGlobalStore)
// and a search finds the name as written, where names pasted together by
// the preprocessor could be found nowhere; the machine checks at compile
// time that each row is the one the table gives its place, and a test that
// regenerating the file changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "isa/opcodes.h"

namespace interp::fused {

// An instruction of a run. The first four are choices: an operand pushed
// (a constant, a local or a global), an address in a frame (the running
// one or the main procedure's), a binary operator, a relation.
enum class Step : std::uint8_t {
  Source,
  Base,
  Binary,
  Relation,
  Store,
  Fetch,
  Index,
  JumpFalse,
  Jump,
  ReturnValue,
  IncLocal,
};

// What a field (a, b or c) of a fused form holds, taken from instruction
// `of` of its run.
enum class Holds : std::uint8_t {
  Nothing,
  Operand,         // a constant's value, a local's or a global's offset
  Field,           // the instruction's own first field: an offset, an element size, a jump's target
  Position,        // the index of the instruction's own form, where its failure is reported
  SizeAndOperand,  // an index's element size in the low byte, the next instruction's operand above
};

struct FieldOf {
  Holds holds = Holds::Nothing;
  int of = 0;
};

// How a run ends: with a value left on the stack, a store, a jump (taken
// or not), a return.
enum class Ending : std::uint8_t { WithValue, WithStore, WithJump, WithReturn };

struct Family {
  std::string_view name;
  std::string_view prefix;  // a form's name: prefix, operator, the other choices in order, suffix
  std::string_view suffix;
  int count;  // instructions replaced, and steps counted
  std::array<Step, 5> run;
  std::array<FieldOf, 3> fields;
  Ending ending;
  bool alone;  // only where its last operand starts no run of its own, which would do more
};

inline constexpr std::string_view kSourceNames[] = {"Const", "Local", "Global"};
inline constexpr std::string_view kBaseNames[] = {"Local", "Global"};
inline constexpr isa::Op kBinaryOperators[] = {
    isa::Op::And, isa::Op::Or, isa::Op::Add, isa::Op::Sub, isa::Op::Mul, isa::Op::Div, isa::Op::Mod,
    isa::Op::Eq,  isa::Op::Ne, isa::Op::Le,  isa::Op::Lt,  isa::Op::Ge,  isa::Op::Gt};
inline constexpr isa::Op kRelations[] = {isa::Op::Eq, isa::Op::Ne, isa::Op::Le,
                                         isa::Op::Lt, isa::Op::Ge, isa::Op::Gt};

namespace table {
using enum Step;
using enum Holds;
using enum Ending;
constexpr FieldOf None{};

// In the order the matching tries them at each code address: the first
// whose run is there makes the form.
inline constexpr Family kFamilies[] = {
    // Two operands, a relation and the conditional jump on it.
    {"PairBranch", "", "Jump", 4, {Source, Source, Relation, JumpFalse}, {{{Operand, 0}, {Operand, 1}, {Field, 3}}}, WithJump, false},
    // Two operands, the operator and the store of its result.
    {"PairStore", "", "Store", 4, {Source, Source, Binary, Store}, {{{Operand, 0}, {Operand, 1}, None}}, WithStore, false},
    {"Pair", "", "", 3, {Source, Source, Binary}, {{{Operand, 0}, {Operand, 1}, None}}, WithValue, false},
    // An element's address, then the store of an operand into it.
    {"ElementStore", "ElementStore", "", 5, {Base, Source, Index, Source, Store},
     {{{Field, 0}, {Operand, 1}, {SizeAndOperand, 2}}}, WithStore, false},
    {"ElementFetch", "ElementFetch", "", 4, {Base, Source, Index, Fetch}, {{{Field, 0}, {Operand, 1}, {Field, 2}}}, WithValue, false},
    {"Element", "Element", "", 3, {Base, Source, Index}, {{{Field, 0}, {Operand, 1}, {Field, 2}}}, WithValue, false},
    // An address and the store of an operand into it.
    {"Assign", "Assign", "", 3, {Base, Source, Store}, {{{Field, 0}, {Operand, 1}, None}}, WithStore, false},
    // An address and an operand pushed for what follows.
    {"PushTwo", "Push", "", 2, {Base, Source}, {{{Field, 0}, {Operand, 1}, None}}, WithValue, true},
    {"OperatorStore", "", "Store", 2, {Binary, Store}, {{None, None, None}}, WithStore, false},
    {"OperatorReturn", "", "Return", 2, {Binary, ReturnValue}, {{None, {Position, 1}, None}}, WithReturn, false},
    // The increment and the jump back that end a for loop.
    {"IncrementJump", "IncLocalJump", "", 2, {IncLocal, Jump}, {{{Field, 0}, {Field, 1}, None}}, WithJump, false},
    {"Store", "Store", "", 2, {Source, Store}, {{{Operand, 0}, None, None}}, WithStore, false},
    {"Return", "Return", "", 2, {Source, ReturnValue}, {{{Operand, 0}, {Position, 1}, None}}, WithReturn, false},
    {"Branch", "", "Jump", 3, {Source, Relation, JumpFalse}, {{{Operand, 0}, {Field, 2}, None}}, WithJump, false},
    {"OperandStore", "", "Store", 3, {Source, Binary, Store}, {{{Operand, 0}, None, None}}, WithStore, false},
    {"Operand", "", "", 2, {Source, Binary}, {{{Operand, 0}, None, None}}, WithValue, false},
};
}  // namespace table

using table::kFamilies;
inline constexpr int kFamilyCount = static_cast<int>(std::size(kFamilies));

// The ways a step can be taken; 1 for a step that is no choice.
constexpr int Choices(Step step) {
  switch (step) {
    case Step::Source: return static_cast<int>(std::size(kSourceNames));
    case Step::Base: return static_cast<int>(std::size(kBaseNames));
    case Step::Binary: return static_cast<int>(std::size(kBinaryOperators));
    case Step::Relation: return static_cast<int>(std::size(kRelations));
    default: return 1;
  }
}

constexpr bool IsOperator(Step step) { return step == Step::Binary || step == Step::Relation; }

// The forms of a family that share their operator: the choices of the
// other steps multiplied. A form's place in its family is its operator's
// place times this, plus the other choices read as digits in run order.
constexpr int OperandForms(const Family& family) {
  int forms = 1;
  for (int i = 0; i < family.count; ++i) {
    if (!IsOperator(family.run[i])) forms *= Choices(family.run[i]);
  }
  return forms;
}

constexpr int Forms(const Family& family) {
  int forms = OperandForms(family);
  for (int i = 0; i < family.count; ++i) {
    if (IsOperator(family.run[i])) forms *= Choices(family.run[i]);
  }
  return forms;
}

// The place of a family's first form among all fused forms.
constexpr int FirstForm(int family) {
  int first = 0;
  for (int f = 0; f < family; ++f) first += Forms(kFamilies[f]);
  return first;
}

inline constexpr int kFormCount = FirstForm(kFamilyCount);

// Each family's first form, worked out once.
inline constexpr auto kFirstForms = [] {
  std::array<int, kFamilyCount + 1> firsts{};
  for (int f = 0; f <= kFamilyCount; ++f) firsts[f] = FirstForm(f);
  return firsts;
}();

// The family of the fused form at `place`.
constexpr int FamilyOf(int place) {
  int family = 0;
  while (family + 1 < kFamilyCount && kFirstForms[family + 1] <= place) ++family;
  return family;
}

// The choice that the form at `place` makes at step `i` of its run.
constexpr int ChoiceAt(int place, int i) {
  const Family& family = kFamilies[FamilyOf(place)];
  const int within = place - kFirstForms[FamilyOf(place)];
  if (IsOperator(family.run[i])) return within / OperandForms(family);
  int rest = within % OperandForms(family);
  for (int j = family.count - 1; j > i; --j) {
    if (!IsOperator(family.run[j])) rest /= Choices(family.run[j]);
  }
  return rest % Choices(family.run[i]);
}

// The name of opcode `op` as the instruction set spells it.
constexpr std::string_view OpName(isa::Op op) {
  switch (op) {
#define VANTRI_OP_NAME(name, code, count, operands, mnemonic) \
  case isa::Op::name: return #name;
    VANTRI_OPCODES(VANTRI_OP_NAME)
#undef VANTRI_OP_NAME
  }
  return {};
}

// The name piece that step `i` of the form at `place` contributes.
constexpr std::string_view ChoiceName(int place, int i) {
  const int choice = ChoiceAt(place, i);
  switch (kFamilies[FamilyOf(place)].run[i]) {
    case Step::Source: return kSourceNames[choice];
    case Step::Base: return kBaseNames[choice];
    case Step::Binary: return OpName(kBinaryOperators[choice]);
    case Step::Relation: return OpName(kRelations[choice]);
    default: return {};
  }
}

// Whether `name` is the name the table gives the form at `place`: its
// family's prefix, its operator, its other choices in run order, the suffix.
constexpr bool NamedAt(int place, std::string_view name) {
  const Family& family = kFamilies[FamilyOf(place)];
  const auto take = [&name](std::string_view piece) {
    if (name.substr(0, piece.size()) != piece) return false;
    name.remove_prefix(piece.size());
    return true;
  };
  bool named = take(family.prefix);
  for (int i = 0; i < family.count; ++i) {
    if (IsOperator(family.run[i])) named = named && take(ChoiceName(place, i));
  }
  for (int i = 0; i < family.count; ++i) {
    if (!IsOperator(family.run[i])) named = named && take(ChoiceName(place, i));
  }
  return named && take(family.suffix) && name.empty();
}

// Whether row FORM(name, family, op, first, second, third) of
// fused_forms.inc is the form the table puts at `place`: the name it gives
// it, its family and its choices, None where the run has fewer.
constexpr bool RowMatches(int place, std::string_view name, std::string_view family,
                          std::string_view op, std::array<std::string_view, 3> choices) {
  const Family& of = kFamilies[FamilyOf(place)];
  std::string_view wanted = "None";
  int next = 0;
  bool matches = NamedAt(place, name) && of.name == family;
  for (int i = 0; i < of.count; ++i) {
    if (IsOperator(of.run[i])) {
      wanted = ChoiceName(place, i);
    } else if (Choices(of.run[i]) > 1) {
      matches = matches && next < 3 && choices[next++] == ChoiceName(place, i);
    }
  }
  while (next < 3) matches = matches && choices[next++] == "None";
  return matches && op == wanted;
}

constexpr bool EndsInReturn(int place) { return kFamilies[FamilyOf(place)].ending == Ending::WithReturn; }

}  // namespace interp::fused
