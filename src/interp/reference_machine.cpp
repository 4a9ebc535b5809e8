/*
 * Interprets a loaded object program over one byte memory, with code below codeEnd_ and
 * activations stacked upward above it, each with its own evaluation stack. Load must succeed
 * before Run or Begin; both use Start to build the first frame, after which Run loops to the end
 * while a debugger calls Step. Each turn decodes at pc_ and executes, and calls and returns move
 * proc_, frame_, evalBase_, sp_ and depth_ together. A check that fails during a run throws a
 * Trap, which Run, Begin or Step turns into a Result listing the active frames.
 */
#include "interp/reference_machine.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "isa/object_format.h"
#include "interp/runtime.h"
#include "isa/opcodes.h"

namespace interp {

namespace {

using isa::Op;
using isa::Operands;

}  // namespace

ReferenceMachine::ReferenceMachine() : memory_(kMemoryBytes, 0) {}

// A refused image leaves the machine unloaded even if an earlier one had been accepted: loaded_
// drops first and rises only once the table, code end and memory all belong to the new program.
Result ReferenceMachine::Load(std::span<const std::uint8_t> image) {
  loaded_ = false;
  Program program;
  std::string reason = LoadProgram(image, program);
  if (!reason.empty()) return {Status::Refused, reason};
  procs_ = std::move(program.procs);
  codeEnd_ = program.codeEnd;
  std::fill(memory_.begin(), memory_.end(), 0);
  std::copy(program.image.begin(), program.image.end(), memory_.begin());
  loaded_ = true;
  return {};
}

// ---- running ----

Result ReferenceMachine::Run(std::istream& input, std::ostream& output,
                             std::optional<long long> stepLimit) {
  if (!loaded_) return {Status::Refused, kNothingLoaded};
  input_ = &input;
  output_ = &output;
  long long steps = 0;
  int at = procs_[1].start;
  try {
    Start();
    while (!finished_) {
      at = pc_;
      // An empty limit equals no count, so it never stops the run. With a limit of 3, instructions
      // run at counts 0, 1 and 2, and the fourth is refused before it is decoded.
      if (steps == stepLimit) FailStepLimit(*stepLimit);
      ++steps;
      const int proc = proc_;
      Execute(Decode(pc_));
      if (tracer_ != nullptr) Trace(proc, at);
    }
  } catch (const Trap& trap) {
    return Trapped(trap, at, steps);
  }
  Result finished;
  finished.steps = steps;
  return finished;
}

// Relies on proc_, frame_ and depth_ still describing the activation whose instruction failed,
// which is why CallNested, Enter and Return finish their checks before moving them.
Result ReferenceMachine::Trapped(const Trap& trap, int at, long long steps) const {
  const int codeAddress = at - procs_[proc_].start;
  return {Status::RuntimeError, trap.message, proc_, codeAddress, steps,
          ActiveFrames(memory_.data(), procs_, proc_, codeAddress, frame_, depth_)};
}

std::optional<Result> ReferenceMachine::Begin(std::istream& input, std::ostream& output,
                                              std::optional<long long> stepLimit) {
  if (!loaded_) return Result{Status::Refused, "no object file is loaded"};
  input_ = &input;
  output_ = &output;
  steps_ = 0;
  stepLimit_ = stepLimit;
  try {
    Start();
  } catch (const Trap& trap) {
    return Trapped(trap, procs_[1].start, 0);
  }
  return {};
}

// As one turn of Run's loop; pc_ stays at the failing instruction.
std::optional<Result> ReferenceMachine::Step() {
  const int at = pc_;
  try {
    if (steps_ == stepLimit_) Fail("step limit of " + Num(*stepLimit_) + " instructions reached");
    ++steps_;
    Execute(Decode(pc_));
  } catch (const Trap& trap) {
    // Execute moves pc_ past the instruction before doing its work, so a trap must set it back for
    // Now() to point at the instruction that failed.
    pc_ = at;
    return Trapped(trap, at, steps_);
  }
  if (!finished_) return {};
  Result finished;
  finished.steps = steps_;
  return finished;
}

// The top of the stack as the running activation sees it: a call leaves
// the callee's empty stack, a return the caller's.
void ReferenceMachine::Trace(int proc, int at) {
  std::optional<int> top;
  if (sp_ - 2 >= evalBase_) top = Signed(ReadWord(sp_ - 2));
  tracer_->Executed(proc, at - procs_[proc].start, top);
}

// The first activation of the main procedure. Its actuals, if it declares
// parameters, are zero words at the bottom of the data area.
void ReferenceMachine::Start() {
  std::fill(memory_.begin() + codeEnd_, memory_.end(), 0);
  finished_ = false;
  depth_ = 0;
  proc_ = 1;
  frame_ = 0;
  // Enter wants the actuals inside the caller's evaluation stack. With codeEnd_ 3000 and 4
  // parameter bytes, the base is 3000 and sp_ 3004, so its check passes exactly and the zeroed
  // words serve as actuals.
  evalBase_ = codeEnd_;
  sp_ = codeEnd_ + procs_[1].paramBytes;
  Enter(1, 0, 0, 0, 0);
}

// Reads an instruction without changing the machine. Its bytes come through CodeByte and CodeWord,
// so a pc_ that a jump has moved outside the code area is caught here on the next turn, not at the
// jump.
ReferenceMachine::Instr ReferenceMachine::Decode(int at) {
  Instr in;
  in.at = at;
  in.op = CodeByte(at);
  const Operands operands = isa::InfoOf(in.op).operands;
  if (operands == Operands::Invalid) FailBadOpcode(in.op);
  int p = at + 1;
  switch (operands) {
    case Operands::Byte:
      in.a = CodeByte(p);
      break;
    case Operands::Word:
    case Operands::Displacement:
      in.a = CodeWord(p);
      break;
    case Operands::ByteWord:
      in.a = CodeByte(p);
      in.b = CodeWord(p + 1);
      break;
    case Operands::CaseDispatch:
      in.a = CodeWord(p);
      in.b = CodeWord(p + 2);
      in.c = CodeWord(p + 4);
      break;
    case Operands::InlineString:
      in.a = CodeByte(p);
      CodeByte(p + in.a);  // the last character must lie in the code area too
      // With the opcode at 2000 and a length byte of 3 at 2001, the characters fill 2002 to 2004
      // and p moves from 2001 to 2005, the next opcode.
      p += in.a + 1;
      break;
    case Operands::None:
    case Operands::Invalid:
      break;
  }
  const int size = isa::OperandBytes(operands);
  in.next = size < 0 ? p : p + size;
  return in;
}

// Every opcode has its case: the compiler names one that is missing. A
// member of a family other than its first has no name of its own and is
// taken before the switch.
void ReferenceMachine::Execute(const Instr& in) {
  // Set first, so that jumps, calls and returns can overwrite it below and other instructions need
  // do nothing.
  pc_ = in.next;
  if (isa::InFamily(in.op, Op::LoadLocal0)) {
    // The distance from the family's first opcode is the operand: LoadLocal0 + 6 loads the word 6
    // bytes above the frame base, as Lit0 + 5 below pushes 5.
    Push(ReadWord(frame_ + in.op - isa::Code(Op::LoadLocal0)));
    return;
  }
  if (isa::InFamily(in.op, Op::Lit0)) {
    Push(in.op - isa::Code(Op::Lit0));
    return;
  }
  const Op op = static_cast<Op>(in.op);
  switch (op) {
    case Op::LoadLocal0:
    case Op::Lit0: break;  // taken above
    case Op::LitWord:
    case Op::LitByte: Push(in.a); break;
    case Op::LitMinus1: Push(-1); break;
    case Op::LoadLocalW: Push(ReadWord(frame_ + Signed(in.a))); break;
    case Op::LoadLocalB: Push(ReadWord(frame_ + in.a)); break;
    case Op::LoadGlobalW: Push(ReadWord(Level1Frame() + Signed(in.a))); break;
    case Op::LoadGlobalB: Push(ReadWord(Level1Frame() + in.a)); break;
    case Op::LoadOuter: Push(ReadWord(OuterFrame(in.a) + Signed(in.b))); break;
    case Op::StrLit: Push(in.at + 1); break;
    case Op::AddrLocalW: Push(Address(frame_ + Signed(in.a))); break;
    case Op::AddrLocalB: Push(Address(frame_ + in.a)); break;
    case Op::AddrGlobalW: Push(Address(Level1Frame() + Signed(in.a))); break;
    case Op::AddrGlobalB: Push(Address(Level1Frame() + in.a)); break;
    case Op::AddrOuter: Push(Address(OuterFrame(in.a) + Signed(in.b))); break;
    case Op::Dup: {
      const int x = Pop();
      Push(x);
      Push(x);
      break;
    }
    case Op::Store: {
      const int value = Pop();
      WriteWord(Pop(), value);
      break;
    }
    case Op::Fetch: Push(ReadWord(Pop())); break;
    case Op::Length: Push(ReadByte(memory_.data(), Pop())); break;
    case Op::IncLocal: Bump(frame_ + Signed(in.a), 1); break;
    case Op::DecLocal: Bump(frame_ + Signed(in.a), -1); break;
    case Op::Index2: Index(2); break;
    case Op::IndexN: Index(in.a); break;
    case Op::Neg: Push(-PopSigned()); break;
    case Op::Not: Push(Truth(Pop() == 0)); break;
    case Op::And:
    case Op::Or:
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Eq:
    case Op::Ne:
    case Op::Le:
    case Op::Lt:
    case Op::Ge:
    case Op::Gt: {
      // The right operand was pushed last and comes off first: after pushing 7 and then 2, y is 2
      // and x is 7.
      const int y = PopSigned();
      const int x = PopSigned();
      if (DividesByZero(op, y)) FailDivision();
      Push(Operate(op, x, y));
      break;
    }
    case Op::StrCopy: {
      const int source = Pop();
      CopyString(memory_.data(), codeEnd_, Pop(), source);
      break;
    }
    case Op::StrEq:
    case Op::StrNe:
    case Op::StrLe:
    case Op::StrLt:
    case Op::StrGe:
    case Op::StrGt: {
      const int t = Pop();
      const int s = Pop();
      Push(Truth(StringRelation(op, CompareStrings(memory_.data(), s, t))));
      break;
    }
    // Displacements count from the next instruction: with in.next 3030 and a displacement of -13,
    // the run continues at 3017.
    case Op::Jump: pc_ = in.next + Signed(in.a); break;
    case Op::JumpFalse:
      if (Pop() == 0) pc_ = in.next + Signed(in.a);
      break;
    case Op::CaseJump: {
      const int selector = PopSigned();
      pc_ = CaseTarget(memory_.data(), codeEnd_, CaseTableBase(in.next, in.c), Signed(in.a),
                       Signed(in.b), selector);
      break;
    }
    case Op::CallInner:
    case Op::CallLevel2:
    case Op::CallFar: CallNested(op, in.a, in.next); break;
    case Op::CallPredef: CallRoutine(in.a); break;
    case Op::Return: Return(false); break;
    case Op::ReturnValue: Return(true); break;
    case Op::EndCode: FailNoReturn();
  }
}

// ---- calls and returns ----

void ReferenceMachine::CallNested(Op op, int k, int returnTo) {
  if (k < 1 || k >= static_cast<int>(procs_.size())) FailNoSubprogram(k);
  const int level = procs_[k].level;
  const int caller = CurrentLevel();
  const bool fits = op == Op::CallInner    ? level == caller + 1
                    : op == Op::CallLevel2 ? level == 2
                                           : level <= caller + 1;
  if (!fits) FailCallLevel(op, k, level, caller);
  // The static link is the frame one level outside the callee. From level 4 to a callee at level
  // 2, OuterFrame(3) follows three links, ending at level 1. For a level 1 callee the link stays
  // 0, and Enter does not read through it.
  int link = 0;
  if (op == Op::CallInner) {
    link = frame_;
  } else if (op == Op::CallLevel2) {
    link = Level1Frame();
  } else if (level > 1) {
    link = OuterFrame(caller + 1 - level);
  }
  Enter(k, link, returnTo, proc_, frame_);
  ++depth_;
}

// Builds the frame of subprogram k above the actuals at the stack top.
void ReferenceMachine::Enter(int k, int staticLink, int returnTo, int callerProc, int callerFrame) {
  const Proc& callee = procs_[k];
  // The stack top to restore lies below the actuals: with sp_ 3006 and 4 parameter bytes it is
  // 3002. A result under evalBase_ would mean taking bytes that are not on the caller's evaluation
  // stack.
  const int afterReturn = sp_ - callee.paramBytes;
  if (afterReturn < evalBase_) FailFewActuals(k, callee.paramBytes);
  const int frame = sp_ + isa::kLinkageBytes;
  // Frame bases are stored as words in the linkage, so they must fit 16 bits too; without locals,
  // the second test alone would let a base equal to kMemoryBytes through.
  if (frame > 0xFFFF || frame + callee.localBytes > kMemoryBytes) FailOverflow();
  const int level1 = callee.level == 1 ? frame : ReadWord(staticLink + isa::kLevel1FrameAt);
  WriteWord(frame + isa::kReturnAddressAt, returnTo);
  WriteWord(frame + isa::kCallerAt, callerProc);
  WriteWord(frame + isa::kDynamicLinkAt, callerFrame);
  WriteWord(frame + isa::kStaticLinkAt, staticLink);
  WriteWord(frame + isa::kLevel1FrameAt, level1);
  WriteWord(frame + isa::kStackTopAt, afterReturn);
  WriteWord(frame + isa::kNumberAt, k);
  std::fill_n(memory_.begin() + frame, callee.localBytes, 0);
  // The checks are all behind at this point, so a call refused in Enter leaves the caller as the
  // running activation for the error report.
  frame_ = frame;
  proc_ = k;
  evalBase_ = frame + callee.localBytes;
  sp_ = evalBase_;
  pc_ = callee.start;
}

void ReferenceMachine::Return(bool withValue) {
  if (sp_ != evalBase_ + (withValue ? 2 : 0)) FailUnbalancedReturn();
  const int value = withValue ? Pop() : 0;
  // The first activation was entered with zeros as its linkage, which name no caller, so the run
  // must end before they are read. A value returned here is dropped.
  if (depth_ == 0) {
    finished_ = true;
    return;
  }
  const int returnTo = ReadWord(frame_ + isa::kReturnAddressAt);
  const int caller = ReadWord(frame_ + isa::kCallerAt);
  const int callerFrame = ReadWord(frame_ + isa::kDynamicLinkAt);
  const int afterReturn = ReadWord(frame_ + isa::kStackTopAt);
  // The program can overwrite its linkage through a wild address; never
  // resume from a linkage that no call could have written.
  const int procCount = static_cast<int>(procs_.size()) - 1;
  if (!LinkageIntact(procs_.data(), procCount, codeEnd_, proc_, frame_, caller, returnTo, callerFrame,
                     afterReturn)) {
    FailLinkage();
  }
  proc_ = caller;
  frame_ = callerFrame;
  evalBase_ = callerFrame + procs_[caller].localBytes;
  sp_ = afterReturn;
  pc_ = returnTo;
  --depth_;
  // The result takes the place of the actuals: if those began at 3002, sp_ has just gone back to
  // 3002, and the push leaves it at 3004.
  if (withValue) Push(value);
}

// The routines run on this machine's stack through the shared dispatch.
void ReferenceMachine::CallRoutine(int k) {
  // The routine works on a copy of the stack top, so if it traps, sp_ keeps its value from before
  // the call.
  Stack stack{memory_.data(), evalBase_, sp_};
  interp::CallRoutine(k, stack, *input_, *output_);
  sp_ = stack.top;
}

// ---- memory ----

int ReferenceMachine::CodeByte(int address) const { return interp::CodeByte(memory_.data(), codeEnd_, address); }

int ReferenceMachine::CodeWord(int address) const { return interp::CodeWord(memory_.data(), codeEnd_, address); }

int ReferenceMachine::Address(int address) const { return CheckedAddress(address); }

int ReferenceMachine::ReadWord(int address) const { return interp::ReadWord(memory_.data(), address); }

void ReferenceMachine::WriteWord(int address, int value) {
  CheckStore(address, 2, codeEnd_);
  PutWord(memory_.data(), address, value);
}

void ReferenceMachine::Bump(int address, int delta) { WriteWord(address, ReadWord(address) + delta); }

void ReferenceMachine::Index(int elementBytes) {
  // The index lies above the base address and is signed. Base 4000, index 3 and 4-byte elements
  // give 4012; an index of -1 gives 3996, and only leaving the memory is an error.
  const int index = PopSigned();
  Push(Address(Pop() + elementBytes * index));
}

// The evaluation stack's words and their checks are the routines' own.
void ReferenceMachine::Push(int value) {
  Stack stack{memory_.data(), evalBase_, sp_};
  stack.Push(value);
  sp_ = stack.top;
}

int ReferenceMachine::Pop() {
  Stack stack{memory_.data(), evalBase_, sp_};
  const int value = stack.Pop();
  sp_ = stack.top;
  return value;
}

int ReferenceMachine::PopSigned() { return Signed(Pop()); }

int ReferenceMachine::CurrentLevel() const { return procs_[proc_].level; }

int ReferenceMachine::Level1Frame() const { return ReadWord(frame_ + isa::kLevel1FrameAt); }

int ReferenceMachine::OuterFrame(int d) const {
  // A frame at level n has n - 1 frames around it: at level 3, d may be 0, 1 or 2, and a further
  // step would follow a link the main procedure does not have.
  if (d >= CurrentLevel()) FailLevelDifference(d);
  int frame = frame_;
  for (int i = 0; i < d; ++i) frame = ReadWord(frame + isa::kStaticLinkAt);
  return frame;
}

}  // namespace interp
