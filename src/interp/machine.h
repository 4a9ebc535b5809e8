// The stack machines that run object files. One 64 KB byte-addressed memory
// holds the loaded file below CodeEnd (code, read-only at run time) and, from
// CodeEnd up, the frames and the evaluation stack, which grow upward.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interp/program.h"
#include "isa/object_format.h"

namespace interp {

inline constexpr int kMemoryBytes = 65536;

enum class Status {
  Finished,      // loaded, or ran to the end of the main procedure
  RuntimeError,  // the program stopped with a run-time error
  Refused,       // the image is not a well-formed object file
};

// An activation that was running or calling when a run-time error stopped
// the program: its subprogram and the code address it was at (for a caller,
// the address of its call).
struct ActiveFrame {
  int subprogram = 0;
  int codeAddress = 0;
  friend bool operator==(const ActiveFrame&, const ActiveFrame&) = default;
};

struct Result {
  Status status = Status::Finished;
  std::string message;  // the reason, when not Finished
  int subprogram = 0;   // where a run-time error happened
  int codeAddress = 0;  // offset of the failing instruction from its subprogram's start
  long long steps = 0;  // instructions executed, the failing one included
  std::vector<ActiveFrame> frames{};  // after a run-time error, innermost first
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
  EndOfFile,
  EndOfLine,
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
    {Predefined::GetChar, "GETCHAR", true},  {Predefined::EndOfFile, "ENDOFFIL", true},
    {Predefined::EndOfLine, "ENDOFLIN", true},
};

// The machine vantri-run uses. Load decodes every subprogram's code once into
// forms that are quick to dispatch; Run executes them. Everything it shows,
// output, status, message, subprogram, code address and the count of
// executed instructions, is what ReferenceMachine shows for the same image.
class Machine {
 public:
  Machine();

  // Checks the object image and loads it. Refused with a one-line reason if
  // it is malformed; Finished otherwise.
  Result Load(std::span<const std::uint8_t> image);

  // Runs the main procedure of the loaded image from its start. The program
  // reads `input` and writes `output`; more than `stepLimit` instructions, if
  // a limit is given, is a run-time error.
  Result Run(std::istream& input, std::ostream& output, std::optional<long long> stepLimit = {});

  // In the build for the tests (VANTRI_COUNT_FORMS), how often each fused
  // form has run as one since the machine was made, in the order of
  // fused_forms.inc; empty in any other build.
  const std::vector<long long>& FusedRuns() const { return fusedRuns_; }

  // One decoded instruction, or a run of them that executes as one.
  struct Form {
    const void* label = nullptr;  // the handler, in the threaded build
    std::uint16_t kind = 0;
    std::uint16_t stride = 0;  // the bytes of a form for each code byte it covers: the distance to the next
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
  };

 private:
  void Decode();
  Form DecodeAt(int at);
  int TargetOffset(int address);
  void Fuse();
  Result Execute(std::istream& input, std::ostream& output, long long budget);
  bool Dispatch(std::istream& input, std::ostream& output);

  Program program_;
  // One form per code address from CodeEnd's start, then the form at CodeEnd
  // and one for each jump target outside the code; the last is the target
  // of a case dispatch that leaves the code. forms_ holds the runs that
  // execute as one, singles_ the same addresses without them.
  std::vector<Form> forms_;
  std::vector<Form> singles_;
  std::vector<std::uint8_t> memory_;
  // For each activation, what its call wrote into the linkage: the words
  // from the return address up to the static link, and the stack top after
  // the return, spoilt where the return must not take the quick way (the
  // return address lies past the code, or the main procedure's first
  // activation ends the run). A return that finds them so needs no further
  // check, and resumes from here: at the form after the call, with the
  // caller's evaluation stack as it was, in the caller's frame, which is
  // the dynamic link among the words found unchanged. Each also holds
  // the number of the subprogram it runs, so that the running one is that
  // of the top linkage and a return restores it by leaving it.
  struct Linkage {
    std::uint64_t words;
    int stackTop;
    int callerBase;
    const Form* resume;  // the form after the call
    int number;  // the subprogram running in this activation
  };
  std::unique_ptr<Linkage[]> linkages_;
  // What a call needs of its callee, by number: its first form, the bytes
  // of its actuals and locals, the highest stack top its frame fits above,
  // its level and the number itself, which a call's form does not hold.
  // Filled at each load for the subprograms it has, and kept in the
  // machine, so that no start allocates it.
  struct Callee {
    const Form* start;
    std::ptrdiff_t paramBytes;  // as wide as the stack top it is taken from
    std::ptrdiff_t highestCall;
    int localBytes;
    int level;
    int number;
  };
  std::array<Callee, isa::kMaxSubprograms + 1> callees_;
  // The state of the running machine, where the dispatch loop takes it from
  // and leaves it when it stops or calls out.
  struct Registers {
    const Form* ip;
    int sp;
    int frame;
    int evalBase;
    Linkage* top;
    long long budget;
    int fault;    // why the loop stopped, if by one of its own checks
    int faultAt;  // the address that failed the check
  };
  Registers registers_{};
  int zeroFrom_ = 0;  // every byte of memory_ from here up is zero
  bool loaded_ = false;
  bool threaded_ = false;  // labels filled in for this load
  std::vector<long long> fusedRuns_;
};

}  // namespace interp
