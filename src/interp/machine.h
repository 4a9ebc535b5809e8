// The stack machine that runs object files. One 64 KB byte-addressed memory
// holds the loaded file below CodeEnd (code, read-only at run time) and, from
// CodeEnd up, the frames and the evaluation stack, which grow upward.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "isa/opcodes.h"

namespace interp {

inline constexpr long long kDefaultStepLimit = 20'000'000;
inline constexpr int kMemoryBytes = 65536;

enum class Status {
  Finished,      // loaded, or ran to the end of the main procedure
  RuntimeError,  // the program stopped with a run-time error
  Refused,       // the image is not a well-formed object file
};

struct Result {
  Status status = Status::Finished;
  std::string message;  // the reason, when not Finished
  int subprogram = 0;   // where a run-time error happened
  int codeAddress = 0;  // offset of the failing instruction from its subprogram's start
};

// The predefined routines, numbered as the shipped dictionary numbers them.
enum class Predefined {
  Put = 1,
  PutLine,
  PutInt,
  PutChar,
  NewLine,
  GetInt,
  GetChar,
};

struct Routine {
  Predefined number;
  std::string_view name;
  bool isFunction;
};

inline constexpr Routine kRoutines[] = {
    {Predefined::Put, "PUT", false},        {Predefined::PutLine, "PUTLINE", false},
    {Predefined::PutInt, "PUTINT", false},  {Predefined::PutChar, "PUTCHAR", false},
    {Predefined::NewLine, "NEWLINE", false}, {Predefined::GetInt, "GETINT", true},
    {Predefined::GetChar, "GETCHAR", true},
};

class Machine {
 public:
  Machine();

  // Checks the object image and loads it. Refused with a one-line reason if
  // it is malformed; Finished otherwise.
  Result Load(std::span<const std::uint8_t> image);

  // Runs the main procedure of the loaded image from its start. The program
  // reads `input` and writes `output`; more than `stepLimit` instructions is
  // a run-time error.
  Result Run(std::istream& input, std::ostream& output, long long stepLimit = kDefaultStepLimit);

 private:
  struct Proc {
    int start = 0;  // memory address of the first code byte
    int localBytes = 0;
    int paramBytes = 0;
    int level = 0;
  };

  // One decoded instruction: its address, operand values and successor.
  struct Instr {
    int at = 0;
    int op = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    int next = 0;
  };

  std::string CheckHeader(std::span<const std::uint8_t> image);
  std::string CheckTable(std::span<const std::uint8_t> image);

  void Start();
  Instr Decode(int at);
  void Execute(const Instr& in);
  bool ExecuteLoad(const Instr& in);
  bool ExecuteAccess(const Instr& in);
  bool ExecuteArithmetic(isa::Op op);
  bool ExecuteStrings(isa::Op op);
  void ExecuteControl(const Instr& in);
  int CaseTarget(const Instr& in, int selector);

  void CallNested(isa::Op op, int k, int returnTo);
  void Enter(int k, int staticLink, int returnTo, int callerProc, int callerFrame);
  void Return(bool withValue);
  void CallRoutine(int k);
  int ReadInteger();

  // Every access to memory goes through these, which stop the run with a
  // run-time error rather than leave the 64 KB or write below CodeEnd.
  int CodeByte(int address) const;
  int CodeWord(int address) const;
  int Address(int address) const;
  int ReadByte(int address) const;
  int ReadWord(int address) const;
  void CheckStore(int address, int bytes) const;
  void WriteWord(int address, int value);
  void Bump(int address, int delta);
  void Index(int elementBytes);
  void Push(int value);
  int Pop();
  int PopSigned();

  int CurrentLevel() const;
  int Level1Frame() const;
  int OuterFrame(int d) const;
  std::string StringAt(int address) const;
  void CopyString(int target, int source);
  int CompareStrings(int s, int t) const;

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
};

}  // namespace interp
