// The debugger: a program run on the reference machine one instruction at a
// time, under the control of a front end that sets breakpoints, resumes the
// run until it stops, and reads the frames and the variables by name. Code
// addresses here count from the start of the code area, as the line map's do.
#pragma once

#include <csignal>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interp/machine.h"
#include "interp/reference_machine.h"
#include "linemap/line_map.h"

namespace interp {

class Debugger {
 public:
  enum class State { NotStarted, Stopped, Ended, Failed };
  enum class How { Continue, Step, Next, Finish, StepInstruction };

  struct Breakpoint {
    int number = 0;
    int address = 0;
    bool entryOnly = false;  // a subprogram's: not when a loop jumps back into its first line
  };

  struct Stop {
    enum class Why { Breakpoint, Stepped, Interrupted, Ended, RuntimeError } why = Why::Stepped;
    int breakpoint = 0;            // its number, at a breakpoint
    std::optional<int> returned;   // the value a function left when finish took it back to its caller
    Result result;                 // how the run ended, when it did
  };

  // An activation: its subprogram, where it is (the next instruction; for a
  // caller, its call), its frame base and its evaluation stack [evalBase, evalTop).
  struct Frame {
    int subprogram = 0;
    int address = 0;
    int offset = 0;  // the address counted from the subprogram's start, as vantri-dis lists it
    int base = 0;
    int evalBase = 0;
    int evalTop = 0;
  };

  // A name and its value as the front end shows it.
  struct Named {
    std::string name;
    std::string value;
  };

  // `image` must load; `map` may be null, or a map without variables.
  Debugger(std::span<const std::uint8_t> image, const linemap::LineMap* map);

  // Names compared as the compiler compares them: in any case, without
  // underscores, by their first eight characters.
  static bool SameName(std::string_view a, std::string_view b);

  const linemap::LineMap* Map() const { return map_; }
  State Now() const { return state_; }

  // Breakpoints at code addresses, numbered from 1 in the order set. One at
  // a line also stops a loop that jumps back into the middle of that line.
  int SetBreakpoint(int address, bool entryOnly = false);
  bool DeleteBreakpoint(int number);
  void DeleteBreakpoints() { breakpoints_.clear(); }
  const std::vector<Breakpoint>& Breakpoints() const { return breakpoints_; }

  // Runs the main procedure from its start, reading `input` and writing
  // `output`, until a stop, or stops before its first instruction. More
  // than `stepLimit` instructions is a run-time error.
  Stop Start(std::istream& input, std::ostream& output, std::optional<long long> stepLimit = {},
             bool stopAtStart = false);
  // A run that finds `*flag` set stops, and clears it: a front end sets it
  // from a signal handler to break into a program that runs on and on.
  void SetInterrupt(volatile std::sig_atomic_t* flag) { interrupt_ = flag; }

  // Goes on from a stop: to the next breakpoint, to the next line (into a
  // call or over it), out of frame `frame`, or by one instruction. Only
  // while Stopped.
  Stop Resume(How how, int frame = 0);

  // The active frames, innermost first; none before the start or after the end.
  std::vector<Frame> Frames() const;
  // The line that a frame's address belongs to, or none.
  const linemap::LineInfo* LineOf(const Frame& frame) const;
  // The words of a frame's evaluation stack, bottom first.
  std::vector<int> EvaluationStack(const Frame& frame) const;

  // The value of NAME or NAME(INDEX), INDEX a number or a variable, as seen
  // from `frame`: its own variables, then those of the subprograms around
  // it. Empty with `value` set, or why not.
  std::string Print(const Frame& frame, std::string_view expression, std::string& value) const;
  // A frame's parameters, or its objects and constants, in declaration order.
  std::vector<Named> Arguments(const Frame& frame) const;
  std::vector<Named> Locals(const Frame& frame) const;

 private:
  // A variable as found: the entry and the frame base it lives in.
  struct Found {
    const linemap::VariableInfo* variable = nullptr;
    int base = 0;
  };

  std::optional<Stop> Advance();
  Stop Ended(const Result& result);
  Stop RunUntil(How how, int frame);
  bool AtBreakpoint(int& number) const;
  bool JumpedIntoBreakpoint(int from, int& number) const;
  int Address() const;
  bool SameLine(const linemap::LineInfo* a, const linemap::LineInfo* b) const;

  std::vector<const linemap::VariableInfo*> Seen(const Frame& frame) const;
  Found Find(const Frame& frame, std::string_view name) const;
  std::string ValueOf(const Found& found) const;
  std::string Element(const Found& found, int index) const;
  std::string Scalar(int type, int word) const;
  std::string StringAt(int address) const;
  std::optional<int> Word(int address) const;

  std::vector<std::uint8_t> image_;
  const linemap::LineMap* map_;
  ReferenceMachine machine_;
  State state_ = State::NotStarted;
  std::vector<Breakpoint> breakpoints_;
  int nextBreakpoint_ = 1;
  volatile std::sig_atomic_t* interrupt_ = nullptr;
};

}  // namespace interp
