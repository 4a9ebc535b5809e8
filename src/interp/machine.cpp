#include "interp/machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "interp/fused_forms.h"
#include "interp/fused_forms.inc"
#include "interp/runtime.h"
#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace interp {

namespace {

using isa::Op;
using isa::Operands;
using Form = Machine::Form;

// The kinds of form: one per operation, then the fused forms, one for each
// of fused_forms.inc.
#define VANTRI_PLAIN_KINDS(KIND)                                                                 \
  KIND(Push) KIND(LoadLocal) KIND(LoadGlobal) KIND(LoadOuter) KIND(AddrLocal) KIND(AddrGlobal)   \
  KIND(AddrOuter) KIND(Dup) KIND(Store) KIND(Fetch) KIND(Length) KIND(IncLocal) KIND(DecLocal)   \
  KIND(Index) KIND(Neg) KIND(Not) KIND(And) KIND(Or) KIND(Add) KIND(Sub) KIND(Mul) KIND(Div)     \
  KIND(Mod) KIND(Eq) KIND(Ne) KIND(Le) KIND(Lt) KIND(Ge) KIND(Gt) KIND(StrCopy) KIND(StrRelation) \
  KIND(Jump) KIND(JumpFalse) KIND(CaseJump) KIND(CallInner) KIND(CallLevel2) KIND(CallFar)       \
  KIND(CallPredef) KIND(Return) KIND(ReturnValue) KIND(EndCode) KIND(BadOpcode) KIND(Outside)    \
  KIND(BadCall)

enum class Kind : std::uint16_t {
#define VANTRI_KIND(name) name,
#define VANTRI_FUSED_KIND(name, family, op, first, second, third) name,
  VANTRI_PLAIN_KINDS(VANTRI_KIND) VANTRI_FUSED_FORMS(VANTRI_FUSED_KIND)
#undef VANTRI_KIND
#undef VANTRI_FUSED_KIND
};

#define VANTRI_ONE(...) +1
constexpr int kFirstFused = 0 VANTRI_PLAIN_KINDS(VANTRI_ONE);
static_assert(0 VANTRI_FUSED_FORMS(VANTRI_ONE) == fused::kFormCount, "fused_forms.inc lists every form");
#undef VANTRI_ONE

// A fused kind's place in the table's order.
constexpr int Place(Kind kind) { return static_cast<int>(kind) - kFirstFused; }

#define VANTRI_CHECK_ROW(name, family, op, first, second, third)                              \
  static_assert(fused::RowMatches(Place(Kind::name), #name, #family, #op, {#first, #second, #third}), \
                "fused_forms.inc is not what the table gives: write it again with vantri-fused-forms");
VANTRI_FUSED_FORMS(VANTRI_CHECK_ROW)
#undef VANTRI_CHECK_ROW

// The instructions a fused kind replaces, each counted as a step.
constexpr int StepsOf(Kind kind) { return fused::kFamilies[fused::FamilyOf(Place(kind))].count; }

// The fused kinds that end in a return, whose failure is the return's.
bool EndsInReturn(Kind kind) {
  static constexpr auto kEnds = [] {
    std::array<bool, fused::kFormCount> ends{};
    for (int place = 0; place < fused::kFormCount; ++place) ends[place] = fused::EndsInReturn(place);
    return ends;
  }();
  return static_cast<int>(kind) >= kFirstFused && kEnds[Place(kind)];
}

constexpr int kMaxWordAddress = kMemoryBytes - 2;  // the last address a word fits at
constexpr int kCallBytes = 1 + isa::OperandBytes(Operands::Byte);  // a call in the code
static_assert(isa::InfoOf(isa::Code(Op::CallInner)).operands == Operands::Byte &&
              isa::InfoOf(isa::Code(Op::CallLevel2)).operands == Operands::Byte);

// An address in the dispatch loop, as wide as the host's pointers: a word's
// address is then an index the host adds to the memory's base in the access
// itself, where an int would be widened first. Every address computed lies
// far inside the range of an int, so a check that takes its low 32 bits
// sees what it would see of the int.
using Address = std::ptrdiff_t;

// A word may be stored from the start of the data area, CodeEnd, up to the
// last address it fits at. Moved down by one more than that last address,
// modulo 2^32, the addresses it may be stored at are the highest of all,
// from StoreBound(codeEnd) up: one compare with one value tests both ends.
constexpr unsigned kStoreShift = kMaxWordAddress + 1;
constexpr unsigned StoreBound(int codeEnd) { return static_cast<unsigned>(codeEnd) - kStoreShift; }
inline bool Unstorable(Address address, unsigned storeBound) {
  return static_cast<unsigned>(address) - kStoreShift < storeBound;
}

// The checks inside the dispatch loop stop it without a call, so that
// nothing there needs to survive one; the message is made once, here.
enum class Fault { None, StepLimit, Underflow, Overflow, Read, Store, Address, Division, CodeAddress };

std::string Describe(Fault fault, int address, int codeEnd, long long limit) {
  try {
    switch (fault) {
      case Fault::StepLimit: FailStepLimit(limit);
      case Fault::Underflow: FailUnderflow();
      case Fault::Overflow: FailOverflow();
      case Fault::Read:
        CheckedAddress(address);
        CheckedAddress(address + 1);
        break;
      case Fault::Store: CheckStore(address, 2, codeEnd); break;
      case Fault::Address: CheckedAddress(address); break;
      case Fault::Division: FailDivision();
      case Fault::CodeAddress: FailCodeAddress(address);
      case Fault::None: break;
    }
  } catch (const Trap& trap) {
    return trap.message;
  }
  return {};
}

// The frame d levels out along the static links, checked as every read is.
int OuterFrame(const std::uint8_t* memory, int level, int frame, int d) {
  if (d >= level) FailLevelDifference(d);
  for (int i = 0; i < d; ++i) frame = ReadWord(memory, frame + isa::kStaticLinkAt);
  return frame;
}

// The linkage's words from the return address up to the static link, as
// one value whose bytes are theirs in memory: a call stores them with one
// store and keeps the same value, and a return reads them with one load of
// the width they were stored with, which the processor can then forward
// from the store. Each is a word already, below 0x10000.
static_assert(isa::kCallerAt == isa::kReturnAddressAt + 2 && isa::kDynamicLinkAt == isa::kCallerAt + 2 &&
              isa::kStaticLinkAt == isa::kDynamicLinkAt + 2);
std::uint64_t LinkageWords(int back, int caller, std::uint64_t dynamicLink, std::uint64_t staticLink) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::uint64_t>(back) | static_cast<std::uint64_t>(caller) << 16 | dynamicLink << 32 |
           staticLink << 48;
  }
  std::uint8_t bytes[8];
  PutWord(bytes, 0, back);
  PutWord(bytes, 2, caller);
  PutWord(bytes, 4, static_cast<int>(dynamicLink));
  PutWord(bytes, 6, static_cast<int>(staticLink));
  std::uint64_t words;
  std::memcpy(&words, bytes, sizeof words);
  return words;
}

// Zeroes a new frame's locals with no call out of the dispatch loop, which
// would make every value the loop holds live across it. The file is built
// with no loop turned into a call of memset.
void ClearLocals(std::uint8_t* locals, int bytes) {
  constexpr std::uint64_t kZero = 0;
  int i = 0;
  for (; i + 8 <= bytes; i += 8) std::memcpy(locals + i, &kZero, sizeof kZero);
  for (; i < bytes; ++i) locals[i] = 0;
}

// A form kept for `size` code bytes, at most an inline string and the four
// instructions a fused form may add to it.
Form Plain(Kind kind, int size, int a = 0, int b = 0, int c = 0) {
  static_assert((257 + 4 * 8) * sizeof(Form) <= UINT16_MAX, "a form's stride fits its field");
  return {nullptr, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(size * sizeof(Form)), a, b, c};
}

// The form a jump goes to, kept as its distance in bytes from the first.
const Form* Target(const Form* forms, int offset) {
  return reinterpret_cast<const Form*>(reinterpret_cast<const char*>(forms) + offset);
}

// The code bytes a form covers.
int SizeOf(const Form& form) { return form.stride / static_cast<int>(sizeof(Form)); }

// The form for the code after the form's, a stride on, in bytes.
const Form* After(const Form* form) {
  return reinterpret_cast<const Form*>(reinterpret_cast<const char*>(form) + form->stride);
}

// A call of subprogram k that resumes at `next` (c); its callee is kept
// as the distance in bytes of its entry in the table of callees (a), each
// entry `entryBytes` long, so that the call adds it to the table's base as
// it is. What the code alone decides is checked here: a callee that does not exist, or a CALL2
// callee not at level 2, makes a form that fails when it is executed. A
// call that resumes past the code gets kNeverReturns in b, which spoils the
// stack top kept for its return: no return accepts such a linkage.
constexpr int kNeverReturns = kMemoryBytes;

Form CallForm(const Program& program, Kind kind, Op op, int size, int k, int next, int entryBytes) {
  const bool exists = k >= 1 && k < static_cast<int>(program.procs.size());
  if (!exists || (op == Op::CallLevel2 && program.procs[k].level != 2)) {
    return Plain(Kind::BadCall, size, k, isa::Code(op));
  }
  return Plain(kind, size, k * entryBytes, next < program.codeEnd ? 0 : kNeverReturns, next);
}

// The entry of a table that a form keeps as its distance in bytes.
template <typename Entry>
const Entry& EntryAt(const Entry* table, int offset) {
  return *reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(table) + offset);
}

// The failure of a call that CallForm refused, from a caller at `level`.
[[noreturn]] void FailCall(Op op, int k, const std::vector<Proc>& procs, int level) {
  if (k < 1 || k >= static_cast<int>(procs.size())) FailNoSubprogram(k);
  FailCallLevel(op, k, procs[k].level, level);
}

}  // namespace

// Every frame lies at least a linkage above the one below it.
constexpr int kMaxActivations = kMemoryBytes / isa::kLinkageBytes + 2;

Machine::Machine()
    : memory_(kMemoryBytes, 0), linkages_(std::make_unique_for_overwrite<Linkage[]>(kMaxActivations)) {
#if VANTRI_COUNT_FORMS
  fusedRuns_.assign(fused::kFormCount, 0);
#endif
}

// ---- loading ----

Result Machine::Load(std::span<const std::uint8_t> image) {
  loaded_ = false;
  threaded_ = false;
  Program program;
  std::string reason = LoadProgram(image, program);
  if (!reason.empty()) return {Status::Refused, reason};
  program_ = std::move(program);
  std::copy(program_.image.begin(), program_.image.end(), memory_.begin());
  zeroFrom_ = std::max(zeroFrom_, static_cast<int>(program_.image.size()));
  Decode();
  loaded_ = true;
  return {};
}

// Every code address gets its form, reached or not: a byte that does not
// decode becomes a form that fails when, and only when, it is executed.
void Machine::Decode() {
  const int codeBytes = program_.codeEnd - kCodeStart;
  singles_.assign(codeBytes, Form{});
  forms_.clear();
  for (int at = kCodeStart; at < program_.codeEnd; ++at) singles_[at - kCodeStart] = DecodeAt(at);
  // Past the last byte, and for each jump that leaves the code, a form that
  // fails at that address; forms_ collected those while decoding.
  singles_.push_back(Plain(Kind::Outside, 0, program_.codeEnd));
  singles_.insert(singles_.end(), forms_.begin(), forms_.end());
  singles_.push_back(Plain(Kind::Outside, 0));  // for a case dispatch that leaves the code
  forms_ = singles_;
  Fuse();
  // The frame of a callee fits when its locals end within memory and the
  // frame starts at 0xFFFF at the most, where the linkage's words reach.
  for (std::size_t k = 1; k < program_.procs.size(); ++k) {
    const Proc& proc = program_.procs[k];
    const int highestFrame = std::min(0xFFFF, kMemoryBytes - proc.localBytes);
    callees_[k] = {forms_.data() + (proc.start - kCodeStart), proc.paramBytes, highestFrame - isa::kLinkageBytes,
                   proc.localBytes, proc.level, static_cast<int>(k)};
  }
}

// The form a jump to `address` goes to, as its distance in bytes from the
// first form; an address outside the code gets a form of its own, after
// the code's.
int Machine::TargetOffset(int address) {
  int index = address - kCodeStart;
  if (address < kCodeStart || address >= program_.codeEnd) {
    forms_.push_back(Plain(Kind::Outside, 0, address));
    index = program_.codeEnd - kCodeStart + static_cast<int>(forms_.size());
  }
  return index * static_cast<int>(sizeof(Form));
}

Form Machine::DecodeAt(int at) {
  const std::uint8_t* code = program_.image.data();
  const int end = program_.codeEnd;
  const int opcode = code[at];
  const Operands operands = isa::InfoOf(opcode).operands;
  if (operands == Operands::Invalid) return Plain(Kind::BadOpcode, 1, opcode);
  int size = 1 + isa::OperandBytes(operands);
  if (operands == Operands::InlineString) {
    if (at + 1 >= end) return Plain(Kind::Outside, 1, at + 1);
    size = code[at + 1] + 2;
    // The length byte, then the last character: the first byte past the code.
    if (at + size > end) return Plain(Kind::Outside, 1, at + size - 1);
  }
  if (at + size > end) return Plain(Kind::Outside, 1, end);
  const int byte = size > 1 ? code[at + 1] : 0;
  const int word = size > 2 ? Word(code, at + 1) : 0;
  const int next = at + size;
  const Op op = static_cast<Op>(opcode);
  // Every opcode has its case, so that the compiler names one left out; the
  // members of a family after its first have no name and are taken first.
  if (isa::InFamily(opcode, Op::LoadLocal0)) {
    return Plain(Kind::LoadLocal, size, opcode - isa::Code(Op::LoadLocal0));
  }
  if (isa::InFamily(opcode, Op::Lit0)) return Plain(Kind::Push, size, opcode - isa::Code(Op::Lit0));
  switch (op) {
    case Op::LoadLocal0:
    case Op::Lit0: break;  // taken above
    case Op::LitWord: return Plain(Kind::Push, size, word);
    case Op::LitByte: return Plain(Kind::Push, size, byte);
    case Op::LitMinus1: return Plain(Kind::Push, size, -1);
    case Op::StrLit: return Plain(Kind::Push, size, at + 1);
    case Op::LoadLocalW: return Plain(Kind::LoadLocal, size, Signed(word));
    case Op::LoadLocalB: return Plain(Kind::LoadLocal, size, byte);
    case Op::LoadGlobalW: return Plain(Kind::LoadGlobal, size, Signed(word));
    case Op::LoadGlobalB: return Plain(Kind::LoadGlobal, size, byte);
    case Op::LoadOuter: return Plain(Kind::LoadOuter, size, byte, Signed(Word(code, at + 2)));
    case Op::AddrLocalW: return Plain(Kind::AddrLocal, size, Signed(word));
    case Op::AddrLocalB: return Plain(Kind::AddrLocal, size, byte);
    case Op::AddrGlobalW: return Plain(Kind::AddrGlobal, size, Signed(word));
    case Op::AddrGlobalB: return Plain(Kind::AddrGlobal, size, byte);
    case Op::AddrOuter: return Plain(Kind::AddrOuter, size, byte, Signed(Word(code, at + 2)));
    case Op::Dup: return Plain(Kind::Dup, size);
    case Op::Store: return Plain(Kind::Store, size);
    case Op::Fetch: return Plain(Kind::Fetch, size);
    case Op::Length: return Plain(Kind::Length, size);
    case Op::IncLocal: return Plain(Kind::IncLocal, size, Signed(word));
    case Op::DecLocal: return Plain(Kind::DecLocal, size, Signed(word));
    case Op::Index2: return Plain(Kind::Index, size, 2);
    case Op::IndexN: return Plain(Kind::Index, size, byte);
    case Op::Neg: return Plain(Kind::Neg, size);
    case Op::Not: return Plain(Kind::Not, size);
    case Op::And: return Plain(Kind::And, size);
    case Op::Or: return Plain(Kind::Or, size);
    case Op::Add: return Plain(Kind::Add, size);
    case Op::Sub: return Plain(Kind::Sub, size);
    case Op::Mul: return Plain(Kind::Mul, size);
    case Op::Div: return Plain(Kind::Div, size);
    case Op::Mod: return Plain(Kind::Mod, size);
    case Op::Eq: return Plain(Kind::Eq, size);
    case Op::Ne: return Plain(Kind::Ne, size);
    case Op::Le: return Plain(Kind::Le, size);
    case Op::Lt: return Plain(Kind::Lt, size);
    case Op::Ge: return Plain(Kind::Ge, size);
    case Op::Gt: return Plain(Kind::Gt, size);
    case Op::StrCopy: return Plain(Kind::StrCopy, size);
    case Op::StrEq:
    case Op::StrNe:
    case Op::StrLe:
    case Op::StrLt:
    case Op::StrGe:
    case Op::StrGt: return Plain(Kind::StrRelation, size, opcode);
    case Op::Jump: return Plain(Kind::Jump, size, TargetOffset(next + Signed(word)));
    case Op::JumpFalse: return Plain(Kind::JumpFalse, size, TargetOffset(next + Signed(word)));
    case Op::CaseJump:
      // a, b: the selector's range; c: the table base.
      return Plain(Kind::CaseJump, size, Signed(word), Signed(Word(code, at + 3)),
                   CaseTableBase(next, Word(code, at + 5)));
    case Op::CallInner: return CallForm(program_, Kind::CallInner, op, size, byte, next, sizeof(Callee));
    case Op::CallLevel2: return CallForm(program_, Kind::CallLevel2, op, size, byte, next, sizeof(Callee));
    case Op::CallFar: return CallForm(program_, Kind::CallFar, op, size, byte, next, sizeof(Callee));
    case Op::CallPredef: return Plain(Kind::CallPredef, size, byte);
    case Op::Return: return Plain(Kind::Return, size);
    case Op::ReturnValue: return Plain(Kind::ReturnValue, size);
    case Op::EndCode: return Plain(Kind::EndCode, size);
  }
  return Plain(Kind::BadOpcode, 1, opcode);  // not reached: every opcode has its case
}

namespace {

// The operator of a plain binary form; EndCode, no operator, for any other kind.
Op OperatorOf(Kind kind) {
  switch (kind) {
    case Kind::And: return Op::And;
    case Kind::Or: return Op::Or;
    case Kind::Add: return Op::Add;
    case Kind::Sub: return Op::Sub;
    case Kind::Mul: return Op::Mul;
    case Kind::Div: return Op::Div;
    case Kind::Mod: return Op::Mod;
    case Kind::Eq: return Op::Eq;
    case Kind::Ne: return Op::Ne;
    case Kind::Le: return Op::Le;
    case Kind::Lt: return Op::Lt;
    case Kind::Ge: return Op::Ge;
    case Kind::Gt: return Op::Gt;
    default: return Op::EndCode;
  }
}

template <std::size_t N>
int PlaceIn(const Op (&ops)[N], Op op) {
  const auto found = std::find(std::begin(ops), std::end(ops), op);
  return found == std::end(ops) ? -1 : static_cast<int>(found - std::begin(ops));
}

// The choice `form` makes for `step` of a family's run: its place among the
// step's choices (0 for a step that is no choice), or -1 if it is not that step.
int ChoiceOf(fused::Step step, const Form* form) {
  if (form == nullptr) return -1;
  const auto kind = static_cast<Kind>(form->kind);
  const auto only = [kind](Kind wanted) { return kind == wanted ? 0 : -1; };
  switch (step) {
    case fused::Step::Source:
      return kind == Kind::Push ? 0 : kind == Kind::LoadLocal ? 1 : kind == Kind::LoadGlobal ? 2 : -1;
    case fused::Step::Base: return kind == Kind::AddrLocal ? 0 : kind == Kind::AddrGlobal ? 1 : -1;
    case fused::Step::Binary: return PlaceIn(fused::kBinaryOperators, OperatorOf(kind));
    case fused::Step::Relation: return PlaceIn(fused::kRelations, OperatorOf(kind));
    case fused::Step::Store: return only(Kind::Store);
    case fused::Step::Fetch: return only(Kind::Fetch);
    case fused::Step::Index: return only(Kind::Index);
    case fused::Step::JumpFalse: return only(Kind::JumpFalse);
    case fused::Step::Jump: return only(Kind::Jump);
    case fused::Step::ReturnValue: return only(Kind::ReturnValue);
    case fused::Step::IncLocal: return only(Kind::IncLocal);
  }
  return -1;
}

// The steps of a family's run that `form` can be, one bit each: most forms
// start no run, and the matching need not try the families for them.
unsigned PossibleSteps(const Form& form) {
  const auto bit = [](fused::Step step) { return 1u << static_cast<int>(step); };
  switch (static_cast<Kind>(form.kind)) {
    case Kind::Push:
    case Kind::LoadLocal:
    case Kind::LoadGlobal: return bit(fused::Step::Source);
    case Kind::AddrLocal:
    case Kind::AddrGlobal: return bit(fused::Step::Base);
    case Kind::And:
    case Kind::Or:
    case Kind::Add:
    case Kind::Sub:
    case Kind::Mul:
    case Kind::Div:
    case Kind::Mod: return bit(fused::Step::Binary);
    case Kind::Eq:
    case Kind::Ne:
    case Kind::Le:
    case Kind::Lt:
    case Kind::Ge:
    case Kind::Gt: return bit(fused::Step::Binary) | bit(fused::Step::Relation);
    case Kind::Store: return bit(fused::Step::Store);
    case Kind::Fetch: return bit(fused::Step::Fetch);
    case Kind::Index: return bit(fused::Step::Index);
    case Kind::JumpFalse: return bit(fused::Step::JumpFalse);
    case Kind::Jump: return bit(fused::Step::Jump);
    case Kind::ReturnValue: return bit(fused::Step::ReturnValue);
    case Kind::IncLocal: return bit(fused::Step::IncLocal);
    default: return 0;
  }
}

// What a fused form keeps of a pushed operand: a constant as the signed
// value, a local's or a global's offset as decoded.
int OperandOf(const Form& form) { return static_cast<Kind>(form.kind) == Kind::Push ? Signed(form.a) : form.a; }

// Field `field` of the form for the run at code index p.
int FieldValue(fused::FieldOf field, const Form* const* run, int p) {
  const Form& form = *run[field.of];
  switch (field.holds) {
    case fused::Holds::Nothing: return 0;
    case fused::Holds::Operand: return OperandOf(form);
    case fused::Holds::Field: return form.a;
    case fused::Holds::Position:
      for (int i = 0; i < field.of; ++i) p += SizeOf(*run[i]);
      return p;
    case fused::Holds::SizeAndOperand: return form.a | OperandOf(*run[field.of + 1]) * 256;
  }
  return 0;
}

// The form for the run at code index p of the first family in the table
// whose instructions are there; otherwise the instruction's own form.
Form FusedAt(const std::vector<Form>& singles, int p, int codeBytes) {
  const Form* run[5] = {};
  const unsigned starts = PossibleSteps(singles[p]);
  if (starts == 0) return singles[p];
  for (int i = 0, at = p; i < 5 && at < codeBytes; at += SizeOf(singles[at])) run[i++] = &singles[at];
  for (int f = 0; f < fused::kFamilyCount; ++f) {
    const fused::Family& family = fused::kFamilies[f];
    if ((starts & 1u << static_cast<int>(family.run[0])) == 0) continue;
    int op = 0;
    int rest = 0;
    int size = 0;
    int i = 0;
    for (; i < family.count; ++i) {
      const int choice = ChoiceOf(family.run[i], run[i]);
      if (choice < 0) break;
      if (fused::IsOperator(family.run[i])) {
        op = choice;
      } else {
        rest = rest * fused::Choices(family.run[i]) + choice;
      }
      size += SizeOf(*run[i]);
    }
    if (i < family.count) continue;
    const int last = p + size - SizeOf(*run[family.count - 1]);
    if (family.alone && FusedAt(singles, last, codeBytes).kind != run[family.count - 1]->kind) continue;
    const int place = fused::kFirstForms[f] + op * fused::OperandForms(family) + rest;
    return Plain(static_cast<Kind>(kFirstFused + place), size, FieldValue(family.fields[0], run, p),
                 FieldValue(family.fields[1], run, p), FieldValue(family.fields[2], run, p));
  }
  return *run[0];
}

}  // namespace

// Each form in forms_ that starts a run the compiler emits most becomes one
// form for the whole run; the run's instructions keep their own forms at
// their own addresses, where a jump may land.
void Machine::Fuse() {
  const int codeBytes = program_.codeEnd - kCodeStart;
  for (int p = 0; p < codeBytes; ++p) forms_[p] = FusedAt(singles_, p, codeBytes);
}

// ---- running ----

Result Machine::Run(std::istream& input, std::ostream& output, std::optional<long long> stepLimit) {
  if (!loaded_) return {Status::Refused, kNothingLoaded};
  // The data area starts zero; only what an earlier image or run may
  // have written needs clearing.
  if (zeroFrom_ > program_.codeEnd) std::fill(memory_.begin() + program_.codeEnd, memory_.begin() + zeroFrom_, 0);
  zeroFrom_ = kMemoryBytes;
  return Execute(input, output, stepLimit.value_or(LLONG_MAX));
}

#if VANTRI_THREADED
// Computed goto is an extension of GCC and Clang, and only this file uses it.
#pragma GCC diagnostic ignored "-Wpedantic"
#define HANDLER(name) L_##name:
#define DISPATCH() goto* ip->label
#else
#define HANDLER(name) case Kind::name:
#define DISPATCH() goto dispatch
#endif
// Every instruction counts one step before it runs, so the limit stops
// exactly at N and a failing instruction is counted.
#define STEP()                  \
  do {                          \
    if (--budget < 0) [[unlikely]] goto limited; \
  } while (0)
#define NEXT()       \
  do {               \
    ip = After(ip);  \
    DISPATCH();      \
  } while (0)
#define STOP(why, at)  \
  do {                 \
    registers.fault = static_cast<int>(why); \
    registers.faultAt = at;    \
    goto fail;         \
  } while (0)
// The machine's state is left in `registers` before any call out of the
// loop and taken from there after it, so that none of it lives across a
// call and the compiler may keep all of it in registers of any kind. A
// run-time error the call raises leaves the loop with the state as it was.
#define SAVE()                      \
  do {                              \
    registers.ip = ip;              \
    registers.sp = sp;              \
    registers.frame = frame;        \
    registers.evalBase = evalBase;  \
    registers.top = top;            \
    registers.budget = budget;      \
  } while (0)
#define RESTORE()                                                \
  do {                                                           \
    ip = registers.ip;                                           \
    sp = registers.sp;                                           \
    frame = registers.frame;                                     \
    evalBase = registers.evalBase;                               \
    top = registers.top;                                         \
    budget = registers.budget;                                   \
    mem = memory_.data();                                        \
    procs = program_.procs.data();                               \
    codeEnd = program_.codeEnd;                                  \
    storeBound = StoreBound(codeEnd);                            \
    forms = forms_.data();                                       \
    callees = callees_.data();                                   \
  } while (0)
// A call out of the loop that may raise a run-time error.
#define GUARDED(statement) \
  do {                     \
    SAVE();                \
    statement;             \
    RESTORE();             \
  } while (0)
// A call out of the loop that raises one.
#define RAISE(failure) \
  do {                 \
    SAVE();            \
    failure;           \
  } while (0)
#define NEEDS(words) \
  if (sp - 2 * (words) < evalBase) [[unlikely]] STOP(Fault::Underflow, 0)
#define PUSH(value)                    \
  do {                                 \
    if (sp > kMaxWordAddress) [[unlikely]] STOP(Fault::Overflow, 0); \
    PutWord(mem, sp, value);           \
    sp += 2;                           \
  } while (0)
#define READABLE(address) \
  if (static_cast<unsigned>(address) > kMaxWordAddress) [[unlikely]] STOP(Fault::Read, address)
#define STORABLE(address) \
  if (Unstorable(address, storeBound)) [[unlikely]] STOP(Fault::Store, address)
#define ADDRESS(address) \
  if (static_cast<unsigned>(address) >= kMemoryBytes) [[unlikely]] STOP(Fault::Address, address)
#define BINARY(name)                                          \
  HANDLER(name) {                                             \
    STEP();                                                   \
    NEEDS(2);                                                 \
    const int x = Signed(Word(mem, sp - 4));                  \
    const int y = Signed(Word(mem, sp - 2));                  \
    if (DividesByZero(Op::name, y)) [[unlikely]] STOP(Fault::Division, 0); \
    PutWord(mem, sp - 4, Operate(Op::name, x, y));            \
    sp -= 2;                                                  \
    NEXT();                                                   \
  }

// Builds the frame of subprogram k above the actuals at the stack top,
// with one check that the linkage and the locals fit, and keeps a copy of
// the linkage with what the return restores: `after`, the form after the
// call's (there is one per code byte), and k as the running subprogram.
// Each kind of call has its own, with its static link and the statements
// that find the main procedure's frame, `level1`, once the frame is known
// to fit (they may look at the callee). The words are addressed from the
// stack top, so that no register holds the new frame's address before the
// frame is entered, and each value is stored as soon as it is known, so
// that none stays in a register while the others are stored; the callee's
// fields are read before the first store, which may overwrite anything
// as far as the compiler knows, or after the last. The four words that a
// return compares go as one value, see LinkageWords.
#define ENTER(staticLink, findLevel1, after)                                            \
  do {                                                                                  \
    const Callee& callee = EntryAt(callees, ip->a);                                     \
    const int k = callee.number;                                                        \
    const Address afterReturn = sp - callee.paramBytes;                                 \
    if (afterReturn < evalBase) [[unlikely]] RAISE(FailFewActuals(k, static_cast<int>(callee.paramBytes))); \
    if (sp > callee.highestCall) [[unlikely]] STOP(Fault::Overflow, 0);                 \
    findLevel1;                                                                         \
    constexpr int kFrom = isa::kLinkageBytes;                                           \
    PutWord(mem, sp + kFrom + isa::kLevel1FrameAt, level1);                             \
    PutWord(mem, sp + kFrom + isa::kNumberAt, k);                                       \
    PutWord(mem, sp + kFrom + isa::kStackTopAt, afterReturn);                           \
    Linkage& kept = *++top;                                                             \
    kept.number = k;                                                                    \
    kept.stackTop = static_cast<int>(afterReturn) + ip->b;                              \
    kept.words = LinkageWords(ip->c, top[-1].number, frame, staticLink);                \
    std::memcpy(mem + sp + kFrom + isa::kReturnAddressAt, &kept.words, sizeof kept.words); \
    kept.callerBase = static_cast<int>(evalBase);                                       \
    kept.resume = after;                                                                \
    const int locals = callee.localBytes;                                               \
    ip = callee.start;                                                                  \
    if (locals > 0) ClearLocals(mem + sp + kFrom, locals);                              \
    frame = sp + isa::kLinkageBytes;                                                    \
    evalBase = frame + locals;                                                          \
    sp = evalBase;                                                                      \
    DISPATCH();                                                                         \
  } while (0)

Result Machine::Execute(std::istream& input, std::ostream& output, long long budget) {
  const int codeEnd = program_.codeEnd;
  const std::vector<Proc>& procs = program_.procs;
  Linkage* const mainLinkage = linkages_.get() + 1;
  // The run starts with the call of the main procedure, above its actuals,
  // zero words, from no caller; its first linkage is linkages_[1], and
  // entering it moves there from linkages_[0].
  const Form mainCall = Plain(Kind::CallFar, 0, sizeof(Callee), kNeverReturns);
  Registers& registers = registers_;
  linkages_[0].number = 0;  // the caller the main procedure's linkage names: none
  registers = {&mainCall, codeEnd + procs[1].paramBytes, 0, codeEnd, linkages_.get(), budget, 0, 0};
  std::string failure;
  try {
    if (Dispatch(input, output)) {
      Result result;
      result.steps = budget - registers.budget;
      return result;
    }
    failure = Describe(static_cast<Fault>(registers.fault), registers.faultAt, codeEnd, budget);
  } catch (const Trap& trap) {
    failure = trap.message;
  }
  int proc = registers.top->number;
  const Form* ip = registers.ip;
  if (proc == 0) {  // the main procedure's frame did not fit
    proc = 1;
    ip = forms_.data() + (procs[1].start - kCodeStart);
  }
  const long long codeForms = codeEnd - kCodeStart;
  const Form* const singles = singles_.data();
  const bool single = ip >= singles && ip < singles + singles_.size();
  const long long index = ip - (single ? singles : forms_.data());
  const int at = index <= codeForms ? static_cast<int>(index) + kCodeStart : ip->a;
  const int codeAddress = at - procs[proc].start;
  const int depth = static_cast<int>(std::max<std::ptrdiff_t>(registers.top - mainLinkage, 0));
  return {Status::RuntimeError, failure, proc, codeAddress, budget - registers.budget,
          ActiveFrames(memory_.data(), procs, proc, codeAddress, registers.frame, depth)};
}

// Runs the machine from `registers` until the main procedure's first
// activation returns (true) or the run stops with a run-time error: false
// after one of the loop's own checks, or the error of a call out of it.
// Either way `registers` holds the state it stopped in.
bool Machine::Dispatch(std::istream& input, std::ostream& output) {
  Registers& registers = registers_;
#if VANTRI_THREADED
  // Each handler as its distance from the first: a table of addresses
  // would be relocated at every start of the program, one entry per kind.
  const auto* const first = static_cast<const char*>(&&L_Push);
  static const int handlers[] = {
#define VANTRI_OFFSET(name) static_cast<int>(static_cast<const char*>(&&L_##name) - static_cast<const char*>(&&L_Push)),
#define VANTRI_FUSED_OFFSET(name, family, op, first, second, third) VANTRI_OFFSET(name)
      VANTRI_PLAIN_KINDS(VANTRI_OFFSET) VANTRI_FUSED_FORMS(VANTRI_FUSED_OFFSET)
#undef VANTRI_OFFSET
#undef VANTRI_FUSED_OFFSET
  };
  if (!threaded_) {
    for (Form& form : forms_) form.label = first + handlers[form.kind];
    for (Form& form : singles_) form.label = first + handlers[form.kind];
    threaded_ = true;
  }
#endif
  const int procCount = static_cast<int>(program_.procs.size()) - 1;
  Linkage* const mainLinkage = linkages_.get() + 1;
  const Form* ip;
  Address sp;
  Address frame;
  Address evalBase;
  Linkage* top;
  long long budget;
  std::uint8_t* mem;
  const Proc* procs;
  int codeEnd;
  unsigned storeBound;
  Form* forms;
  const Callee* callees;
  RESTORE();
  Address link = 0;  // the static link of the call being made
  int result = 0;  // a function's result on its way to the caller
  goto enter;
#if !VANTRI_THREADED
  dispatch:
    switch (static_cast<Kind>(ip->kind)) {
#endif
      HANDLER(Push) {
        STEP();
        PUSH(ip->a);
        NEXT();
      }
      HANDLER(LoadLocal) {
        STEP();
        const Address address = frame + ip->a;
        READABLE(address);
        PUSH(Word(mem, address));
        NEXT();
      }
      HANDLER(LoadGlobal) {
        STEP();
        const Address address = Word(mem, frame + isa::kLevel1FrameAt) + ip->a;
        READABLE(address);
        PUSH(Word(mem, address));
        NEXT();
      }
      HANDLER(LoadOuter) {
        STEP();
        Address address = 0;
        GUARDED(address = OuterFrame(mem, procs[top->number].level, frame, ip->a) + ip->b);
        READABLE(address);
        PUSH(Word(mem, address));
        NEXT();
      }
      HANDLER(AddrLocal) {
        STEP();
        const Address address = frame + ip->a;
        ADDRESS(address);
        PUSH(address);
        NEXT();
      }
      HANDLER(AddrGlobal) {
        STEP();
        const Address address = Word(mem, frame + isa::kLevel1FrameAt) + ip->a;
        ADDRESS(address);
        PUSH(address);
        NEXT();
      }
      HANDLER(AddrOuter) {
        STEP();
        Address address = 0;
        GUARDED(address = OuterFrame(mem, procs[top->number].level, frame, ip->a) + ip->b);
        ADDRESS(address);
        PUSH(address);
        NEXT();
      }
      HANDLER(Dup) {
        STEP();
        NEEDS(1);
        PUSH(Word(mem, sp - 2));
        NEXT();
      }
      HANDLER(Store) {
        STEP();
        NEEDS(2);
        const Address address = Word(mem, sp - 4);
        STORABLE(address);
        PutWord(mem, address, Word(mem, sp - 2));
        sp -= 4;
        NEXT();
      }
      HANDLER(Fetch) {
        STEP();
        NEEDS(1);
        const Address address = Word(mem, sp - 2);
        READABLE(address);
        PutWord(mem, sp - 2, Word(mem, address));
        NEXT();
      }
      HANDLER(Length) {
        STEP();
        NEEDS(1);
        PutWord(mem, sp - 2, mem[Word(mem, sp - 2)]);
        NEXT();
      }
      HANDLER(IncLocal) {
        STEP();
        const Address address = frame + ip->a;
        READABLE(address);
        STORABLE(address);
        PutWord(mem, address, Word(mem, address) + 1);
        NEXT();
      }
      HANDLER(DecLocal) {
        STEP();
        const Address address = frame + ip->a;
        READABLE(address);
        STORABLE(address);
        PutWord(mem, address, Word(mem, address) - 1);
        NEXT();
      }
      HANDLER(Index) {
        STEP();
        NEEDS(2);
        const Address address = Word(mem, sp - 4) + ip->a * Signed(Word(mem, sp - 2));
        ADDRESS(address);
        PutWord(mem, sp - 4, address);
        sp -= 2;
        NEXT();
      }
      HANDLER(Neg) {
        STEP();
        NEEDS(1);
        PutWord(mem, sp - 2, -Signed(Word(mem, sp - 2)));
        NEXT();
      }
      HANDLER(Not) {
        STEP();
        NEEDS(1);
        PutWord(mem, sp - 2, Truth(Word(mem, sp - 2) == 0));
        NEXT();
      }
      BINARY(And)
      BINARY(Or)
      BINARY(Add)
      BINARY(Sub)
      BINARY(Mul)
      BINARY(Div)
      BINARY(Mod)
      BINARY(Eq)
      BINARY(Ne)
      BINARY(Le)
      BINARY(Lt)
      BINARY(Ge)
      BINARY(Gt)
      HANDLER(StrCopy) {
        STEP();
        NEEDS(2);
        sp -= 4;
        GUARDED(CopyString(mem, codeEnd, Word(mem, sp), Word(mem, sp + 2)));
        NEXT();
      }
      HANDLER(StrRelation) {
        STEP();
        NEEDS(2);
        int order = 0;
        GUARDED(order = CompareStrings(mem, Word(mem, sp - 4), Word(mem, sp - 2)));
        PutWord(mem, sp - 4, Truth(StringRelation(static_cast<Op>(ip->a), order)));
        sp -= 2;
        NEXT();
      }
      HANDLER(Jump) {
        STEP();
        ip = Target(forms, ip->a);
        DISPATCH();
      }
      HANDLER(JumpFalse) {
        STEP();
        NEEDS(1);
        sp -= 2;
        if (Word(mem, sp) == 0) {
          ip = Target(forms, ip->a);
          DISPATCH();
        }
        NEXT();
      }
      HANDLER(CaseJump) {
        STEP();
        NEEDS(1);
        sp -= 2;
        const int selector = Signed(Word(mem, sp));
        int target = ip->c - 1;  // the default jump
        if (selector >= ip->a && selector <= ip->b) {
          // the entry, which must lie in the code
          const int entry = ip->c + 2 + 2 * (selector - ip->a);
          if (entry < kCodeStart || entry >= codeEnd) [[unlikely]] STOP(Fault::CodeAddress, entry);
          if (entry + 1 >= codeEnd) [[unlikely]] STOP(Fault::CodeAddress, entry + 1);
          target = entry + 2 + Signed(Word(mem, entry));
        }
        if (target >= kCodeStart && target < codeEnd) {
          ip = forms + (target - kCodeStart);
        } else {
          forms_.back().a = target;
          ip = &forms_.back();
        }
        DISPATCH();
      }
      // A callee one level in has the caller's frame as its static link;
      // the main procedure's frame is the caller's, always readable.
      HANDLER(CallInner) {
        STEP();
        const Callee& inner = EntryAt(callees, ip->a);
        if (inner.level != procs[top->number].level + 1) {
          RAISE(FailCallLevel(Op::CallInner, inner.number, inner.level, procs[top->number].level));
        }
        ENTER(frame, const int level1 = Word(mem, frame + isa::kLevel1FrameAt), ip + kCallBytes);
      }
      // A callee at level 2 has the main procedure's frame as its static link.
      HANDLER(CallLevel2) {
        STEP();
        const Address mainFrame = Word(mem, frame + isa::kLevel1FrameAt);
        // Read from a word, the frame is at most 0xFFFF: only its low end
        // can fail the check of a read.
        ENTER(mainFrame,
              if (mainFrame < -isa::kLevel1FrameAt) [[unlikely]] STOP(Fault::Read, mainFrame + isa::kLevel1FrameAt);
              const int level1 = Word(mem, mainFrame + isa::kLevel1FrameAt), ip + kCallBytes);
      }
      HANDLER(CallFar) {
        STEP();
        const Callee& callee = EntryAt(callees, ip->a);
        const int level = callee.level;
        const int caller = procs[top->number].level;
        if (level > caller + 1) [[unlikely]] RAISE(FailCallLevel(Op::CallFar, callee.number, level, caller));
        link = 0;
        if (level > 1) GUARDED(link = OuterFrame(mem, caller, frame, caller + 1 - level));
        goto enter;
      }
      HANDLER(CallPredef) {
        STEP();
        Stack stack{mem, static_cast<int>(evalBase), static_cast<int>(sp)};
        GUARDED(CallRoutine(ip->a, stack, input, output));
        sp = stack.top;
        NEXT();
      }
      HANDLER(Return) {
        STEP();
        if (sp != evalBase) [[unlikely]] RAISE(FailUnbalancedReturn());
        goto leave;
      }
      HANDLER(ReturnValue) {
        STEP();
        if (sp != evalBase + 2) [[unlikely]] RAISE(FailUnbalancedReturn());
        result = Word(mem, evalBase);
        goto leaveWithValue;
      }
      HANDLER(EndCode) {
        STEP();
        RAISE(FailNoReturn());
      }
      HANDLER(BadCall) {
        STEP();
        RAISE(FailCall(static_cast<Op>(ip->b), ip->a, program_.procs, procs[top->number].level));
      }
      HANDLER(BadOpcode) {
        STEP();
        RAISE(FailBadOpcode(ip->a));
      }
      HANDLER(Outside) {
        STEP();
        RAISE(FailCodeAddress(ip->a));
      }

      // ---- the fused forms: each checks first that none of its
      // instructions would fail or pass the step limit, and runs them one
      // by one from their own forms when one might. FAMILY_<family>(name,
      // op, first, second, third) is the handler of each form of a family;
      // the operator and the choices are the row's in fused_forms.inc ----
#define OPERAND_Const(y, field) const int y = (field)
#define OPERAND_Local(y, field)                                          \
  const Address y##At = frame + (field);                                 \
  if (static_cast<unsigned>(y##At) > kMaxWordAddress) [[unlikely]] goto unfused; \
  const int y = Signed(Word(mem, y##At))
#define OPERAND_Global(y, field)                                         \
  const Address y##At = Word(mem, frame + isa::kLevel1FrameAt) + (field); \
  if (static_cast<unsigned>(y##At) > kMaxWordAddress) [[unlikely]] goto unfused; \
  const int y = Signed(Word(mem, y##At))
// An operand pushed after `words` words from sp on: read before they are
// written, so it must not overlap them. The second of a pair comes after
// one word, the value stored into an element after the address and the index.
#define AFTER_Const(y, field, words) OPERAND_Const(y, field)
#define AFTER_Local(y, field, words) \
  OPERAND_Local(y, field);           \
  if (static_cast<unsigned>(y##At - sp + 1) <= 2 * (words)) [[unlikely]] goto unfused
#define AFTER_Global(y, field, words) \
  OPERAND_Global(y, field);           \
  if (static_cast<unsigned>(y##At - sp + 1) <= 2 * (words)) [[unlikely]] goto unfused
// The address pushed before an index or a store.
#define BASE_Local(at, field) const Address at = frame + (field)
#define BASE_Global(at, field) const Address at = Word(mem, frame + isa::kLevel1FrameAt) + (field)
// A fused form counts its instructions as steps before it checks anything
// else: a form that falls back to them gives the steps back (unfused), and
// the form runs only if the budget affords them all.
#define STEPS(name) std::integral_constant<int, StepsOf(Kind::name)>::value
#define AFFORDS(name) (budget -= STEPS(name)) >= 0
// The checks passed: in the build for the tests, the form is counted as run.
#if VANTRI_COUNT_FORMS
#define TAKE(name) ++fusedRuns_[Place(Kind::name)]
#else
#define TAKE(name) \
  do {             \
  } while (0)
#endif
// What the operand's push leaves above the stack stays there, as in memory
// after the single instructions.
#define FAMILY_Operand(name, op, source, unused2, unused3)                            \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 2 < evalBase || sp > kMaxWordAddress) [[unlikely]] goto unfused; \
    OPERAND_##source(y, ip->a);                                                      \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    TAKE(name);                                                                      \
    const int x = Signed(Word(mem, sp - 2));                                         \
    PutWord(mem, sp, y);                                                             \
    PutWord(mem, sp - 2, Operate(Op::op, x, y));                                     \
    NEXT();                                                                          \
  }
#define FAMILY_Branch(name, op, source, unused2, unused3)                             \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 2 < evalBase || sp > kMaxWordAddress) [[unlikely]] goto unfused; \
    OPERAND_##source(y, ip->a);                                                      \
    TAKE(name);                                                                      \
    const int x = Signed(Word(mem, sp - 2));                                         \
    const bool holds = Holds(Op::op, x, y);                                   \
    PutWord(mem, sp, y);                                                             \
    PutWord(mem, sp - 2, Truth(holds));                                              \
    sp -= 2;                                                                         \
    if (!holds) {                                                                    \
      ip = Target(forms, ip->b);                                                     \
      DISPATCH();                                                                    \
    }                                                                                \
    NEXT();                                                                          \
  }
#define FAMILY_Store(name, op, source, unused2, unused3)                              \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 2 < evalBase || sp > kMaxWordAddress) [[unlikely]] goto unfused; \
    OPERAND_##source(y, ip->a);                                                      \
    const Address address = Word(mem, sp - 2);                                       \
    if (Unstorable(address, storeBound)) [[unlikely]] goto unfused;                  \
    TAKE(name);                                                                      \
    PutWord(mem, sp, y);                                                             \
    PutWord(mem, address, y);                                                        \
    sp -= 2;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_OperandStore(name, op, source, unused2, unused3)                       \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 4 < evalBase || sp > kMaxWordAddress) [[unlikely]] goto unfused; \
    OPERAND_##source(y, ip->a);                                                      \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    const Address address = Word(mem, sp - 4);                                       \
    if (Unstorable(address, storeBound)) [[unlikely]] goto unfused;                  \
    TAKE(name);                                                                      \
    const int x = Signed(Word(mem, sp - 2));                                         \
    const int value = Operate(Op::op, x, y);                                         \
    PutWord(mem, sp, y);                                                             \
    PutWord(mem, sp - 2, value);                                                     \
    PutWord(mem, address, value);                                                    \
    sp -= 4;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_Pair(name, op, first, second, unused3)                                 \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    OPERAND_##first(x, ip->a);                                                       \
    AFTER_##second(y, ip->b, 1);                                                     \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    TAKE(name);                                                                      \
    PutWord(mem, sp + 2, y);                                                         \
    PutWord(mem, sp, Operate(Op::op, x, y));                                         \
    sp += 2;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_PairBranch(name, op, first, second, unused3)                           \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    OPERAND_##first(x, ip->a);                                                       \
    AFTER_##second(y, ip->b, 1);                                                     \
    TAKE(name);                                                                      \
    const bool holds = Holds(Op::op, x, y);                                   \
    PutWord(mem, sp + 2, y);                                                         \
    PutWord(mem, sp, Truth(holds));                                                  \
    if (!holds) {                                                                    \
      ip = Target(forms, ip->c);                                                     \
      DISPATCH();                                                                    \
    }                                                                                \
    NEXT();                                                                          \
  }
#define FAMILY_PairStore(name, op, first, second, unused3)                            \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 2 < evalBase || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused; \
    OPERAND_##first(x, ip->a);                                                       \
    AFTER_##second(y, ip->b, 1);                                                     \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    const Address address = Word(mem, sp - 2);                                       \
    if (Unstorable(address, storeBound)) [[unlikely]] goto unfused;                  \
    TAKE(name);                                                                      \
    const int value = Operate(Op::op, x, y);                                         \
    PutWord(mem, sp + 2, y);                                                         \
    PutWord(mem, sp, value);                                                         \
    PutWord(mem, address, value);                                                    \
    sp -= 2;                                                                         \
    NEXT();                                                                          \
  }
// The index is read before the address is written, as the pair's second
// operand is; the element only after both are written, as FETCH reads it.
// ELEMENT_AT runs the fused form unless the base, and the element's address
// up to `last`, lie in memory.
#define ELEMENT_AT(base, source, last)                                               \
  BASE_##base(origin, ip->a);                                                        \
  if (static_cast<unsigned>(origin) >= kMemoryBytes) [[unlikely]] goto unfused;      \
  AFTER_##source(index, ip->b, 1);                                                   \
  const Address address = origin + ip->c * index;                                    \
  if (static_cast<unsigned>(address) > (last)) [[unlikely]] goto unfused
#define FAMILY_Element(name, op, base, source, unused3)                               \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    ELEMENT_AT(base, source, kMemoryBytes - 1);                                      \
    TAKE(name);                                                                      \
    PutWord(mem, sp + 2, index);                                                     \
    PutWord(mem, sp, address);                                                       \
    sp += 2;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_ElementFetch(name, op, base, source, unused3)                          \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    ELEMENT_AT(base, source, kMaxWordAddress);                                       \
    TAKE(name);                                                                      \
    PutWord(mem, sp + 2, index);                                                     \
    PutWord(mem, sp, address);                                                       \
    PutWord(mem, sp, Word(mem, address));                                            \
    sp += 2;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_ElementStore(name, op, base, index, value)                             \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    BASE_##base(origin, ip->a);                                                      \
    if (static_cast<unsigned>(origin) >= kMemoryBytes) [[unlikely]] goto unfused;    \
    AFTER_##index(offset, ip->b, 1);                                                 \
    const Address address = origin + (ip->c & 0xFF) * offset;                        \
    if (Unstorable(address, storeBound)) [[unlikely]] goto unfused;                  \
    AFTER_##value(v, ip->c >> 8, 2);                                                 \
    TAKE(name);                                                                      \
    PutWord(mem, sp, address);                                                       \
    PutWord(mem, sp + 2, v);                                                         \
    PutWord(mem, address, v);                                                        \
    NEXT();                                                                          \
  }
#define FAMILY_Assign(name, op, base, source, unused3)                                \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    BASE_##base(target, ip->a);                                                      \
    if (Unstorable(target, storeBound)) [[unlikely]] goto unfused;                   \
    AFTER_##source(value, ip->b, 1);                                                 \
    TAKE(name);                                                                      \
    PutWord(mem, sp, target);                                                        \
    PutWord(mem, sp + 2, value);                                                     \
    PutWord(mem, target, value);                                                     \
    NEXT();                                                                          \
  }
// A function's return after its result is pushed or computed; a linkage
// found overwritten is reported at the return's own address (b).
#define FAMILY_Return(name, op, source, unused2, unused3)                             \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp != evalBase || sp > kMaxWordAddress) [[unlikely]] goto unfused; \
    OPERAND_##source(y, ip->a);                                                      \
    TAKE(name);                                                                      \
    PutWord(mem, sp, y);                                                             \
    sp += 2;                                                                         \
    result = y;                                                                      \
    goto leaveWithValue;                                                             \
  }
#define FAMILY_OperatorReturn(name, op, unused1, unused2, unused3)                    \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp != evalBase + 4) [[unlikely]] goto unfused;           \
    const int x = Signed(Word(mem, sp - 4));                                         \
    const int y = Signed(Word(mem, sp - 2));                                         \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    TAKE(name);                                                                      \
    result = Operate(Op::op, x, y);                                                  \
    PutWord(mem, sp - 4, result);                                                    \
    sp -= 2;                                                                         \
    goto leaveWithValue;                                                             \
  }
#define FAMILY_PushTwo(name, op, base, source, unused3)                               \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp > kMaxWordAddress - 2) [[unlikely]] goto unfused;     \
    BASE_##base(origin, ip->a);                                                      \
    if (static_cast<unsigned>(origin) >= kMemoryBytes) [[unlikely]] goto unfused;    \
    AFTER_##source(y, ip->b, 1);                                                     \
    TAKE(name);                                                                      \
    PutWord(mem, sp, origin);                                                        \
    PutWord(mem, sp + 2, y);                                                         \
    sp += 4;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_OperatorStore(name, op, unused1, unused2, unused3)                     \
  HANDLER(name) {                                                                    \
    if (!(AFFORDS(name)) || sp - 6 < evalBase) [[unlikely]] goto unfused;            \
    const int x = Signed(Word(mem, sp - 4));                                         \
    const int y = Signed(Word(mem, sp - 2));                                         \
    if (DividesByZero(Op::op, y)) [[unlikely]] goto unfused;                         \
    const Address address = Word(mem, sp - 6);                                       \
    if (Unstorable(address, storeBound)) [[unlikely]] goto unfused;                  \
    TAKE(name);                                                                      \
    const int value = Operate(Op::op, x, y);                                         \
    PutWord(mem, sp - 4, value);                                                     \
    PutWord(mem, address, value);                                                    \
    sp -= 6;                                                                         \
    NEXT();                                                                          \
  }
#define FAMILY_IncrementJump(name, op, unused1, unused2, unused3)                     \
  HANDLER(name) {                                                                    \
    const Address address = frame + ip->a;                                           \
    if (!(AFFORDS(name)) || Unstorable(address, storeBound)) [[unlikely]] goto unfused; \
    TAKE(name);                                                                      \
    PutWord(mem, address, Word(mem, address) + 1);                                   \
    ip = Target(forms, ip->b);                                                       \
    DISPATCH();                                                                      \
  }
#define VANTRI_HANDLER(name, family, op, first, second, third) FAMILY_##family(name, op, first, second, third)
      VANTRI_FUSED_FORMS(VANTRI_HANDLER)
#undef VANTRI_HANDLER
#if !VANTRI_THREADED
    }
#endif

  // A fused form runs as its instructions' own forms, which fail where
  // they should and count each step: it gives back the steps it counted.
  unfused:
    budget += StepsOf(static_cast<Kind>(ip->kind));
    ip = singles_.data() + (ip - forms);
    DISPATCH();

  // The call of the main procedure, and any of CALLF: the static link and
  // the level 1 frame found at the callee's level.
  enter:
    ENTER(link, int level1 = sp + isa::kLinkageBytes;
          if (callee.level != 1) {
            READABLE(link + isa::kLevel1FrameAt);
            level1 = Word(mem, link + isa::kLevel1FrameAt);
          }, After(ip));

  // Back to the caller, with a function's result or without, or the end of
  // the run when the main procedure's first activation returns. A linkage
  // found as the call wrote it resumes from the call's copy; one that
  // changed since is read from memory, and one that no call could have
  // written (a wild store overwrote it) stops the run. The result goes
  // where the linkage was: below the frame, so it fits. Each way sets the
  // stack top itself, the checked one reading it again, so that the quick
  // one keeps the value it compared in a register.
#define LEAVE(withValue)                                                                            \
  do {                                                                                              \
    const std::uint8_t* const at = mem + frame;                                                     \
    std::uint64_t words;                                                                            \
    std::memcpy(&words, at + isa::kReturnAddressAt, sizeof words);                                  \
    const int afterReturn = Word(at, isa::kStackTopAt);                                             \
    if (words == top->words && afterReturn == top->stackTop) {                                      \
      ip = top->resume;                                                                             \
      frame = Word(at, isa::kDynamicLinkAt);                                                        \
      evalBase = top->callerBase;                                                                   \
      sp = afterReturn;                                                                             \
    } else {                                                                                        \
      if (top == mainLinkage) goto finished; /* whose kept linkage never matches */                 \
      const int back = Word(at, isa::kReturnAddressAt);                                             \
      const int caller = Word(at, isa::kCallerAt);                                                  \
      const int callerFrame = Word(at, isa::kDynamicLinkAt);                                        \
      if (!LinkageIntact(procs, procCount, codeEnd, top->number, frame, caller, back, callerFrame, afterReturn)) { \
        /* A fused form's failure is its last instruction's, the return's. */                       \
        if (EndsInReturn(static_cast<Kind>(ip->kind))) ip = singles_.data() + ip->b;               \
        RAISE(FailLinkage());                                                                       \
      }                                                                                             \
      ip = forms + (back - kCodeStart);                                                             \
      top[-1].number = caller;                                                                      \
      frame = callerFrame;                                                                          \
      evalBase = callerFrame + procs[caller].localBytes;                                            \
      sp = Word(at, isa::kStackTopAt);                                                              \
    }                                                                                               \
    --top;                                                                                          \
    if (withValue) {                                                                                \
      PutWord(mem, sp, result);                                                                     \
      sp += 2;                                                                                      \
    }                                                                                               \
    DISPATCH();                                                                                     \
  } while (0)
  leave:
    LEAVE(false);
  leaveWithValue:
    LEAVE(true);

limited:
  budget = 0;
  registers.fault = static_cast<int>(Fault::StepLimit);
fail:
  SAVE();
  return false;
finished:
  SAVE();
  return true;
}

}  // namespace interp
