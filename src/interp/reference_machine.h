// The reference machine, kept beside the fast one as its test oracle.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "interp/machine.h"
#include "isa/opcodes.h"

namespace interp {

struct Trap;

// Told of every instruction the reference machine has executed.
class Tracer {
 public:
  virtual ~Tracer() = default;
  // The instruction at `codeAddress` of `subprogram` has run; `top` is the
  // top word of the evaluation stack after it, or none when that is empty.
  virtual void Executed(int subprogram, int codeAddress, std::optional<int> top) = 0;
};

// The straightforward machine: decodes each instruction as it reaches
// it. It defines what Machine must do; the tests and the fuzzer run both
// and compare everything they show. It alone can be traced.
class ReferenceMachine {
 public:
  ReferenceMachine();

  // Every instruction that runs from now on is told to `tracer`; none when null.
  void SetTracer(Tracer* tracer) { tracer_ = tracer; }

  // Checks the object image and loads it. Refused with a one-line reason if
  // it is malformed; Finished otherwise.
  Result Load(std::span<const std::uint8_t> image);

  // Runs the main procedure of the loaded image from its start. The program
  // reads `input` and writes `output`; more than `stepLimit` instructions, if
  // a limit is given, is a run-time error.
  Result Run(std::istream& input, std::ostream& output, std::optional<long long> stepLimit = {});

  // The same run one instruction at a time, for a debugger. Begin starts
  // the main procedure; each Step executes one instruction. Both return how
  // the run ended, or none while it goes on; a run-time error leaves the
  // frames as they were, to be read.
  std::optional<Result> Begin(std::istream& input, std::ostream& output,
                              std::optional<long long> stepLimit = {});
  std::optional<Result> Step();

  // Where the running activation stands: pc is a memory address, frame its
  // frame base, [evalBase, sp) its evaluation stack, depth the activations below it.
  struct Position {
    int proc = 0;
    int pc = 0;
    int frame = 0;
    int evalBase = 0;
    int sp = 0;
    int depth = 0;
  };
  Position Now() const { return {proc_, pc_, frame_, evalBase_, sp_, depth_}; }
  const std::vector<std::uint8_t>& Memory() const { return memory_; }
  const std::vector<Proc>& Procs() const { return procs_; }

 private:
  // One decoded instruction: its address, operand values and successor.
  struct Instr {
    int at = 0;
    int op = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    int next = 0;
  };

  void Start();
  Result Trapped(const Trap& trap, int at, long long steps) const;
  void Trace(int proc, int at);
  Instr Decode(int at);
  void Execute(const Instr& in);

  void CallNested(isa::Op op, int k, int returnTo);
  void Enter(int k, int staticLink, int returnTo, int callerProc, int callerFrame);
  void Return(bool withValue);
  void CallRoutine(int k);

  // Every access to memory goes through these, which stop the run with a
  // run-time error rather than leave the 64 KB or write below CodeEnd.
  int CodeByte(int address) const;
  int CodeWord(int address) const;
  int Address(int address) const;
  int ReadWord(int address) const;
  void WriteWord(int address, int value);
  void Bump(int address, int delta);
  void Index(int elementBytes);
  void Push(int value);
  int Pop();
  int PopSigned();

  int CurrentLevel() const;
  int Level1Frame() const;
  int OuterFrame(int d) const;

  std::vector<std::uint8_t> memory_;
  std::vector<Proc> procs_;  // index 0 unused
  int codeEnd_ = 0;
  bool loaded_ = false;

  int pc_ = 0;
  int frame_ = 0;
  int evalBase_ = 0;  // bottom of the running activation's evaluation stack
  int sp_ = 0;        // next free byte of the evaluation stack
  int proc_ = 0;
  int depth_ = 0;     // activations below the running one
  bool finished_ = false;
  std::istream* input_ = nullptr;
  std::ostream* output_ = nullptr;
  Tracer* tracer_ = nullptr;
  long long steps_ = 0;  // of a run by Step
  std::optional<long long> stepLimit_;
};

}  // namespace interp
