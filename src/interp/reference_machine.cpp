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

int Binary(Op op, int a, int b) {
  switch (op) {
    case Op::And: return Truth(a != 0 && b != 0);
    case Op::Or: return Truth(a != 0 || b != 0);
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return Divide(a, b);
    case Op::Mod: return Modulo(a, b);
    case Op::Eq: return Truth(a == b);
    case Op::Ne: return Truth(a != b);
    case Op::Le: return Truth(a <= b);
    case Op::Lt: return Truth(a < b);
    case Op::Ge: return Truth(a >= b);
    case Op::Gt: return Truth(a > b);
    default: return 0;
  }
}

}  // namespace

ReferenceMachine::ReferenceMachine() : memory_(kMemoryBytes, 0) {}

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
  if (!loaded_) return {Status::Refused, "no object file is loaded"};
  input_ = &input;
  output_ = &output;
  long long steps = 0;
  int at = procs_[1].start;
  try {
    Start();
    while (!finished_) {
      at = pc_;
      if (steps == stepLimit) Fail("step limit of " + Num(*stepLimit) + " instructions reached");
      ++steps;
      const int proc = proc_;
      Execute(Decode(pc_));
      if (tracer_ != nullptr) Trace(proc, at);
    }
  } catch (const Trap& trap) {
    const int codeAddress = at - procs_[proc_].start;
    return {Status::RuntimeError, trap.message, proc_, codeAddress, steps,
            ActiveFrames(memory_.data(), procs_, proc_, codeAddress, frame_, depth_)};
  }
  Result finished;
  finished.steps = steps;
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
  evalBase_ = codeEnd_;
  sp_ = codeEnd_ + procs_[1].paramBytes;
  Enter(1, 0, 0, 0, 0);
}

ReferenceMachine::Instr ReferenceMachine::Decode(int at) {
  Instr in;
  in.at = at;
  in.op = CodeByte(at);
  const Operands operands = isa::InfoOf(in.op).operands;
  if (operands == Operands::Invalid) {
    Fail("bad opcode " + Num(in.op));
  }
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

void ReferenceMachine::Execute(const Instr& in) {
  pc_ = in.next;
  const Op op = static_cast<Op>(in.op);
  if (ExecuteLoad(in) || ExecuteAccess(in) || ExecuteArithmetic(op) || ExecuteStrings(op)) return;
  ExecuteControl(in);
}

// Literals and the loads of variables.
bool ReferenceMachine::ExecuteLoad(const Instr& in) {
  if (isa::InFamily(in.op, Op::LoadLocal0)) {
    Push(ReadWord(frame_ + in.op - isa::Code(Op::LoadLocal0)));
    return true;
  }
  if (isa::InFamily(in.op, Op::Lit0)) {
    Push(in.op - isa::Code(Op::Lit0));
    return true;
  }
  switch (static_cast<Op>(in.op)) {
    case Op::LitWord:
    case Op::LitByte: Push(in.a); return true;
    case Op::LitMinus1: Push(-1); return true;
    case Op::LoadLocalW: Push(ReadWord(frame_ + Signed(in.a))); return true;
    case Op::LoadLocalB: Push(ReadWord(frame_ + in.a)); return true;
    case Op::LoadGlobalW: Push(ReadWord(Level1Frame() + Signed(in.a))); return true;
    case Op::LoadGlobalB: Push(ReadWord(Level1Frame() + in.a)); return true;
    case Op::LoadOuter: Push(ReadWord(OuterFrame(in.a) + Signed(in.b))); return true;
    case Op::StrLit: Push(in.at + 1); return true;
    default: return false;
  }
}

// Addresses, and the instructions that go through them.
bool ReferenceMachine::ExecuteAccess(const Instr& in) {
  switch (static_cast<Op>(in.op)) {
    case Op::AddrLocalW: Push(Address(frame_ + Signed(in.a))); return true;
    case Op::AddrLocalB: Push(Address(frame_ + in.a)); return true;
    case Op::AddrGlobalW: Push(Address(Level1Frame() + Signed(in.a))); return true;
    case Op::AddrGlobalB: Push(Address(Level1Frame() + in.a)); return true;
    case Op::AddrOuter: Push(Address(OuterFrame(in.a) + Signed(in.b))); return true;
    case Op::Dup: {
      const int x = Pop();
      Push(x);
      Push(x);
      return true;
    }
    case Op::Store: {
      const int value = Pop();
      WriteWord(Pop(), value);
      return true;
    }
    case Op::Fetch: Push(ReadWord(Pop())); return true;
    case Op::Length: Push(ReadByte(memory_.data(), Pop())); return true;
    case Op::IncLocal: Bump(frame_ + Signed(in.a), 1); return true;
    case Op::DecLocal: Bump(frame_ + Signed(in.a), -1); return true;
    case Op::Index2: Index(2); return true;
    case Op::IndexN: Index(in.a); return true;
    default: return false;
  }
}

bool ReferenceMachine::ExecuteArithmetic(Op op) {
  switch (op) {
    case Op::Neg: Push(-PopSigned()); return true;
    case Op::Not: Push(Truth(Pop() == 0)); return true;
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
      const int b = PopSigned();
      const int a = PopSigned();
      Push(Binary(op, a, b));
      return true;
    }
    default: return false;
  }
}

bool ReferenceMachine::ExecuteStrings(Op op) {
  switch (op) {
    case Op::StrCopy: {
      const int source = Pop();
      CopyString(memory_.data(), codeEnd_, Pop(), source);
      return true;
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
      return true;
    }
    default: return false;
  }
}

void ReferenceMachine::ExecuteControl(const Instr& in) {
  const Op op = static_cast<Op>(in.op);
  switch (op) {
    case Op::Jump: pc_ = in.next + Signed(in.a); break;
    case Op::JumpFalse:
      if (Pop() == 0) pc_ = in.next + Signed(in.a);
      break;
    case Op::CaseJump: pc_ = CaseTarget(in, PopSigned()); break;
    case Op::CallInner:
    case Op::CallLevel2:
    case Op::CallFar: CallNested(op, in.a, in.next); break;
    case Op::CallPredef: CallRoutine(in.a); break;
    case Op::Return: Return(false); break;
    case Op::ReturnValue: Return(true); break;
    case Op::EndCode: Fail("function ended without return");
    default: Fail("bad opcode " + Num(in.op));
  }
}

int ReferenceMachine::CaseTarget(const Instr& in, int selector) {
  const int low = Signed(in.a);
  const int high = Signed(in.b);
  const int base = in.at + 7 + Signed(in.c);  // the default jump's word
  if (selector < low || selector > high) return base - 1;
  const int entry = base + 2 + 2 * (selector - low);
  return entry + 2 + Signed(CodeWord(entry));
}

// ---- calls and returns ----

void ReferenceMachine::CallNested(Op op, int k, int returnTo) {
  if (k < 1 || k >= static_cast<int>(procs_.size())) {
    Fail("bad call: there is no subprogram " + Num(k));
  }
  const int level = procs_[k].level;
  const int caller = CurrentLevel();
  const bool fits = op == Op::CallInner    ? level == caller + 1
                    : op == Op::CallLevel2 ? level == 2
                                           : level <= caller + 1;
  if (!fits) {
    Fail("bad call: subprogram " + Num(k) + " at level " + Num(level) + " cannot be called by " +
         isa::Mnemonic(isa::Code(op)) + " from level " + Num(caller));
  }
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
  const int afterReturn = sp_ - callee.paramBytes;
  if (afterReturn < evalBase_) {
    Fail("bad call: subprogram " + Num(k) + " takes " + Num(callee.paramBytes) +
         " bytes of actuals, fewer are on the stack");
  }
  const int frame = sp_ + isa::kLinkageBytes;
  if (frame > 0xFFFF || frame + callee.localBytes > kMemoryBytes) Fail("stack overflow");
  const int level1 = callee.level == 1 ? frame : ReadWord(staticLink + isa::kLevel1FrameAt);
  WriteWord(frame + isa::kReturnAddressAt, returnTo);
  WriteWord(frame + isa::kCallerAt, callerProc);
  WriteWord(frame + isa::kDynamicLinkAt, callerFrame);
  WriteWord(frame + isa::kStaticLinkAt, staticLink);
  WriteWord(frame + isa::kLevel1FrameAt, level1);
  WriteWord(frame + isa::kStackTopAt, afterReturn);
  WriteWord(frame + isa::kNumberAt, k);
  std::fill_n(memory_.begin() + frame, callee.localBytes, 0);
  frame_ = frame;
  proc_ = k;
  evalBase_ = frame + callee.localBytes;
  sp_ = evalBase_;
  pc_ = callee.start;
}

void ReferenceMachine::Return(bool withValue) {
  if (sp_ != evalBase_ + (withValue ? 2 : 0)) Fail("stack not balanced at return");
  const int value = withValue ? Pop() : 0;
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
  const bool intact = caller >= 1 && caller < static_cast<int>(procs_.size()) &&
                      returnTo >= kCodeStart && returnTo < codeEnd_ &&
                      callerFrame >= codeEnd_ + isa::kLinkageBytes && callerFrame < frame_ &&
                      afterReturn == frame_ - isa::kLinkageBytes - procs_[proc_].paramBytes &&
                      afterReturn >= callerFrame + procs_[caller].localBytes;
  if (!intact) Fail("call linkage overwritten");
  proc_ = caller;
  frame_ = callerFrame;
  evalBase_ = callerFrame + procs_[caller].localBytes;
  sp_ = afterReturn;
  pc_ = returnTo;
  --depth_;
  if (withValue) Push(value);
}

// The routines run on this machine's stack through the shared dispatch.
void ReferenceMachine::CallRoutine(int k) {
  Stack stack{memory_.data(), evalBase_, sp_};
  interp::CallRoutine(k, stack, *input_, *output_);
  sp_ = stack.top;
}

// ---- memory ----

int ReferenceMachine::CodeByte(int address) const {
  if (address < kCodeStart || address >= codeEnd_) {
    Fail("code address " + Num(address) + " is outside the code area");
  }
  return memory_[address];
}

int ReferenceMachine::CodeWord(int address) const { return CodeByte(address) | CodeByte(address + 1) << 8; }

int ReferenceMachine::Address(int address) const {
  if (address < 0 || address >= kMemoryBytes) Fail("address " + Num(address) + " out of range");
  return address;
}

int ReferenceMachine::ReadWord(int address) const { return interp::ReadWord(memory_.data(), address); }

void ReferenceMachine::WriteWord(int address, int value) {
  CheckStore(address, 2, codeEnd_);
  memory_[address] = static_cast<std::uint8_t>(value & 0xFF);
  memory_[address + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void ReferenceMachine::Bump(int address, int delta) { WriteWord(address, ReadWord(address) + delta); }

void ReferenceMachine::Index(int elementBytes) {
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
  if (d >= CurrentLevel()) {
    Fail("level difference " + Num(d) + " reaches beyond the main procedure");
  }
  int frame = frame_;
  for (int i = 0; i < d; ++i) frame = ReadWord(frame + isa::kStaticLinkAt);
  return frame;
}

}  // namespace interp
