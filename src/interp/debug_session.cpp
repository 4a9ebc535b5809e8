/*
 * Reads command lines, finds the handler for each in a table and lets it drive or inspect the
 * debugged program. The commands that let the program go on pass through Start or Resume, which
 * run it under an InterruptGuard and hand the resulting Stop to Report. Report takes a new copy of
 * the frames, selects frame 0 and prints the stop; the inspecting commands then work on that copy
 * until the next stop. The line map may be null, so handlers that depend on it ask HasLines or
 * HasVariables first, and those print the refusal themselves.
 */
#include "interp/debug_session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string_view>

#include "disasm/disassembler.h"
#include "interp/debugger.h"
#include "interp/input_buffer.h"
#include "isa/object_format.h"
#include "linemap/traceback.h"

namespace interp {

namespace {

using How = Debugger::How;

// Set by an interrupt (Ctrl-C) while the program runs: the run stops at the
// next instruction instead of the session ending.
volatile std::sig_atomic_t interrupted = 0;

// A signal handler may do very little, so it just stores a flag of the type the language allows
// for this. The run loop polls the flag between instructions.
extern "C" void Interrupt(int) { interrupted = 1; }

// While the program runs, an interrupt stops it; between runs it ends the
// session as it ends any program.
class InterruptGuard {
 public:
  // The flag is cleared before the handler is installed: an interrupt left from an earlier run
  // cannot stop this one, and one that arrives after the installation is kept.
  explicit InterruptGuard(Debugger& debugger) {
    interrupted = 0;
    debugger.SetInterrupt(&interrupted);
    // Value-initialised, so no flags are set. Without SA_RESTART, a blocking read that the signal
    // breaks into can return with EINTR instead of waiting on.
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  // The debugger keeps its pointer to the flag after this. That is valid because the flag has
  // static storage.
  ~InterruptGuard() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  // The action in force before the run, filled in by the constructor's sigaction call and put back
  // by the destructor.
  struct sigaction previous_ {};
};
using Stop = Debugger::Stop;

constexpr std::string_view kPrompt = "(vantri) ";
constexpr int kListed = 10;  // lines that one list shows

constexpr std::string_view kHelp =
    "Commands (abbreviations in brackets):\n"
    "  break LINE, break FILE:LINE, break NAME [b]  stop there; NAME is a subprogram\n"
    "  delete [N] [d]         delete breakpoint N, or all\n"
    "  info breakpoints [i b] list the breakpoints\n"
    "  run [r]                start the program from its beginning\n"
    "  continue [c]           go on to the next breakpoint\n"
    "  step [s]               go on to the next line, into a call\n"
    "  next [n]               go on to the next line, over a call\n"
    "  finish [fin]           go on until the selected subprogram returns\n"
    "  stepi [si]             execute one instruction\n"
    "  backtrace [bt]         the active calls, innermost first\n"
    "  frame N [f]            select frame N of the backtrace\n"
    "  print NAME, print A(I) [p]  the value of a variable, a parameter, a constant\n"
    "  info locals, info args the selected frame's objects, or its parameters\n"
    "  display NAME           print NAME at every stop\n"
    "  stack                  the selected frame's evaluation stack\n"
    "  list [l]               the source around the stop, then the lines after\n"
    "  help [h]               this list\n"
    "  quit [q]               end the session\n"
    "An empty line repeats the last step, next, stepi, finish or continue.\n";

// The cast matters: isspace is undefined for a negative char. The result is a view into the
// caller's text and lives no longer than that text.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The whole text must be a number that fits an int: "12" gives 12, while "12x" fails because
// parsing ends before the x. After a failure `value` may already hold the 12, so callers must not
// use it. A minus sign is accepted, so a range check is left to the caller.
bool Number(std::string_view text, int& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

class Session {
 public:
  // The image, the setup and the stream are kept by reference and must outlive the session.
  // `sources_` gets one empty slot per file of the map and is not resized later, which keeps
  // references returned by Source valid.
  Session(const std::vector<std::uint8_t>& image, const DebugSetup& setup, std::ostream& out)
      : setup_(setup), map_(setup.map), debugger_(image, setup.map), image_(image), texts_(disasm::InstructionTexts(image)),
        out_(out) {
    if (map_ != nullptr) sources_.resize(map_->Files().size());
  }

  ~Session() {
    if (inputFd_ >= 0) ::close(inputFd_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run(std::istream& commands);

 private:
  // One row of the command table. An empty alias means there is no abbreviation; `repeats` is what
  // Execute returns, whether or not the handler achieved anything.
  struct Command {
    std::string_view name;
    std::string_view alias;
    void (Session::*run)(std::string_view arguments);
    bool repeats;
  };
  static const Command kCommands[];

  bool Execute(std::string_view line);
  const Command* Lookup(std::string_view word);

  void Break(std::string_view arguments);
  void Delete(std::string_view arguments);
  void Info(std::string_view arguments);
  void Start(std::string_view arguments);
  void Continue(std::string_view) { Resume(How::Continue); }
  void Step(std::string_view) { Resume(How::Step); }
  void Next(std::string_view) { Resume(How::Next); }
  void Finish(std::string_view arguments);
  void StepInstruction(std::string_view) { Resume(How::StepInstruction); }
  void Backtrace(std::string_view arguments);
  void SelectFrame(std::string_view arguments);
  void Print(std::string_view arguments);
  void Display(std::string_view arguments);
  void Stack(std::string_view arguments);
  void List(std::string_view arguments);
  void Help(std::string_view) { out_ << kHelp; }
  // Sets a flag that Run tests before it prints the next prompt, so the current command still
  // completes normally.
  void Quit(std::string_view) { quit_ = true; }

  bool Running();
  void NotRunning();
  bool HasFrames();
  bool HasLines();
  bool HasVariables();
  // `frame` matters for Finish alone: it is the index of the frame that must return, 0 being the
  // innermost.
  void Resume(How how, int frame = 0);
  void Report(const Stop& stop, bool instruction);
  void Displays();
  void ShowNamed(const std::vector<Debugger::Named>& named, std::string_view none);
  std::string Header(const Debugger::Frame& frame);
  std::string FrameLine(int number, const Debugger::Frame& frame);
  std::string Located(const linemap::LineInfo* line);
  std::string SubprogramName(int number) const;
  const std::vector<std::string>& Source(int file);
  std::string BreakAtLine(int file, int line);
  std::string BreakpointPlace(int address) const;
  // Needs a non-empty `frames_`; callers establish that with HasFrames, an empty() test or
  // Finish's bound on `selected_`. The frame is returned as a copy.
  Debugger::Frame Selected() const { return frames_[static_cast<std::size_t>(selected_)]; }

  const DebugSetup& setup_;
  const linemap::LineMap* map_;
  Debugger debugger_;
  const std::vector<std::uint8_t>& image_;
  std::vector<std::string> texts_;  // each instruction's text, by code address
  std::ostream& out_;
  // The program's input of the current run: the file through the buffer a
  // plain run reads with, or nothing.
  int inputFd_ = -1;
  std::unique_ptr<InputBuffer> inputBuffer_;
  // Holds no text, so a program without an input file meets end of file at its first read.
  std::istringstream noInput_;
  // Declared after the two buffers it may point into: members are destroyed in reverse order, so
  // the stream goes before its buffer.
  std::unique_ptr<std::istream> input_;
  // Indexed by file number minus one. No value means the file has not been read yet; an empty list
  // means it was empty or could not be opened.
  std::vector<std::optional<std::vector<std::string>>> sources_;
  // Kept across runs. An entry's displayed number is its index plus one.
  std::vector<std::string> displays_;
  std::vector<Debugger::Frame> frames_;  // at the last stop
  int selected_ = 0;
  // A copy, not a view: the text of the command line is overwritten by the next getline.
  std::string lastRepeatable_;
  int listFile_ = 0;
  int listNext_ = 0;  // the line the next list starts at; 0 when it centres on the selected frame
  // The subprogram and the depth of the last reported stop. Report compares them with the new stop
  // to decide whether to print the header again; 0 and -1 stand for no earlier stop.
  int lastSubprogram_ = 0;
  int lastDepth_ = -1;
  bool quit_ = false;
};

// Row order decides which exact match is found first and the order of names in the "Ambiguous
// command" message. Two rows may share a handler, as backtrace and where do.
const Session::Command Session::kCommands[] = {
    {"backtrace", "bt", &Session::Backtrace, false}, {"break", "b", &Session::Break, false},
    {"continue", "c", &Session::Continue, true},      {"delete", "d", &Session::Delete, false},
    {"display", "", &Session::Display, false},        {"finish", "fin", &Session::Finish, true},
    {"frame", "f", &Session::SelectFrame, false},     {"help", "h", &Session::Help, false},
    {"info", "i", &Session::Info, false},             {"list", "l", &Session::List, false},
    {"next", "n", &Session::Next, true},              {"print", "p", &Session::Print, false},
    {"quit", "q", &Session::Quit, false},             {"run", "r", &Session::Start, false},
    {"stack", "", &Session::Stack, false},            {"step", "s", &Session::Step, true},
    {"stepi", "si", &Session::StepInstruction, true}, {"where", "", &Session::Backtrace, false},
};

void Session::Run(std::istream& commands) {
  if (!setup_.mapProblem.empty()) out_ << "vantri-run: " << setup_.mapProblem << "\n";
  if (map_ == nullptr) {
    out_ << "No line map: the program stops at its start and steps by instruction only.\n";
  } else if (!map_->HasVariables()) {
    out_ << "The line map has no variable information: the program steps by line only.\n";
  }
  std::string line;
  while (!quit_) {
    out_ << kPrompt << std::flush;
    // At the end of the commands the cursor still stands after the prompt, hence the newline
    // before leaving.
    if (!std::getline(commands, line)) {
      out_ << "\n";
      break;
    }
    std::string_view text = Trimmed(line);
    if (text.empty()) {
      // The remembered command is left as it is, so a series of empty lines keeps stepping.
      if (!lastRepeatable_.empty()) Execute(lastRepeatable_);
      continue;
    }
    if (Execute(text)) {
      lastRepeatable_ = text;
    } else {
      // Any other command, an unknown one included, forgets the repeatable one: an empty line
      // after "print X" does nothing.
      lastRepeatable_.clear();
    }
    out_ << std::flush;
  }
  out_ << std::flush;
}

// True when the command is one that an empty line repeats.
bool Session::Execute(std::string_view line) {
  // With no blank in the line, `blank` is npos. substr(0, npos) then yields the whole line as the
  // word, but substr(npos) would throw, so the arguments are chosen by a test.
  const std::size_t blank = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, blank);
  const std::string_view arguments = blank == std::string_view::npos ? "" : Trimmed(line.substr(blank));
  const Command* command = Lookup(word);
  if (command == nullptr) return false;
  (this->*command->run)(arguments);
  return command->repeats;
}

// The full name, its abbreviation, or a prefix that only one name has.
const Session::Command* Session::Lookup(std::string_view word) {
  // Exact names and aliases are tried over the whole table before any prefix. So "s" is step
  // although stack and stepi also start with it, and "step" is not ambiguous with stepi. The word
  // must not be empty, since it would equal the empty alias of display; Run sees to that.
  for (const Command& command : kCommands) {
    if (command.name == word || command.alias == word) return &command;
  }
  std::vector<const Command*> matching;
  for (const Command& command : kCommands) {
    if (command.name.starts_with(word)) matching.push_back(&command);
  }
  // A single candidate is accepted: "di" can only be display. "st" fits stack, step and stepi, so
  // it is refused and the three are listed.
  if (matching.size() == 1) return matching[0];
  if (matching.empty()) {
    out_ << "Undefined command: \"" << word << "\".  Try \"help\".\n";
    return nullptr;
  }
  out_ << "Ambiguous command \"" << word << "\":";
  for (std::size_t i = 0; i < matching.size(); ++i) out_ << (i == 0 ? " " : ", ") << matching[i]->name;
  out_ << ".\n";
  return nullptr;
}

// ---- what the commands need ----

bool Session::Running() {
  // Tells whether the program can go on, and prints the reason when it cannot, so callers just
  // return. A failed program cannot be resumed, though its frames can still be looked at.
  switch (debugger_.Now()) {
    case Debugger::State::Stopped: return true;
    case Debugger::State::Failed:
      out_ << "The program stopped with a run-time error; \"run\" starts it again.\n";
      return false;
    default: NotRunning(); return false;
  }
}

void Session::NotRunning() {
  out_ << (debugger_.Now() == Debugger::State::Ended ? "The program has ended; \"run\" starts it again.\n"
                                                     : "The program is not being run.\n");
}

// Weaker than Running: after a run-time error the frames are still there, so backtrace, print and
// stack keep working. After a normal end the list is empty.
bool Session::HasFrames() {
  if (!frames_.empty()) return true;
  NotRunning();
  return false;
}

bool Session::HasLines() {
  if (map_ != nullptr) return true;
  out_ << "There is no line map: only stepi, continue and finish can go on.\n";
  return false;
}

bool Session::HasVariables() {
  if (map_ != nullptr && map_->HasVariables()) return true;
  out_ << "The line map has no variable information.\n";
  return false;
}

// Falls back to the bare number when there is no map or the map does not know the subprogram.
std::string Session::SubprogramName(int number) const {
  const linemap::SubprogramInfo* sub = map_ != nullptr ? map_->Subprogram(number) : nullptr;
  return sub != nullptr ? sub->name : "subprogram " + std::to_string(number);
}

// Files are numbered from 1. The text is read on first use and then kept, so later changes to the
// file on disk do not show during the session.
const std::vector<std::string>& Session::Source(int file) {
  std::optional<std::vector<std::string>>& lines = sources_[static_cast<std::size_t>(file - 1)];
  if (!lines) {
    // The slot is filled before the file is opened: a file that cannot be read is remembered as
    // having no lines and is not tried again.
    lines.emplace();
    std::ifstream in(map_->Files()[static_cast<std::size_t>(file - 1)], std::ios::binary);
    for (std::string text; std::getline(in, text);) {
      // Drops the carriage return that a file with CR LF line ends leaves on each line.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      lines->push_back(text);
    }
  }
  return *lines;
}

// "prog.adb:12: text of the line", as vantri-dis shows a source line.
std::string Session::Located(const linemap::LineInfo* line) {
  if (line == nullptr) return "";
  const std::string where = map_->Where(*line);
  const std::vector<std::string>& lines = Source(line->file);
  // The source may be unreadable or shorter than when the map was made; then the position is shown
  // without text.
  if (line->line > static_cast<int>(lines.size())) return where;
  return where + ": " + lines[static_cast<std::size_t>(line->line - 1)];
}

// "Fact (N => 5)": the subprogram and its parameters.
std::string Session::Header(const Debugger::Frame& frame) {
  std::string header = SubprogramName(frame.subprogram);
  if (map_ == nullptr || !map_->HasVariables()) return header;
  const std::vector<Debugger::Named> arguments = debugger_.Arguments(frame);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The opening bracket comes with the first parameter and the closing one after the loop, so a
    // subprogram without parameters shows no brackets.
    header += (i == 0 ? " (" : ", ") + arguments[i].name + " => " + arguments[i].value;
  }
  return arguments.empty() ? header : header + ")";
}

std::string Session::FrameLine(int number, const Debugger::Frame& frame) {
  // Built by appending: GCC 12 sees a false overlap in "#" + std::to_string(...) in release builds.
  std::string line = "#";
  line += std::to_string(number);
  line += "  ";
  line += Header(frame);
  line += " at ";
  const linemap::LineInfo* where = debugger_.LineOf(frame);
  // Without a line for the frame, the position is given as an offset from the start of its
  // subprogram.
  return line + (where != nullptr ? map_->Where(*where) : "code address " + std::to_string(frame.offset));
}

// ---- running ----

void Session::Start(std::string_view) {
  // The input file is closed and opened again so that each run reads it from its beginning. A
  // value of -1 means that no file is open, which is tested before every close.
  if (inputFd_ >= 0) ::close(inputFd_);
  inputFd_ = -1;
  if (setup_.inputName) {
    inputFd_ = ::open(setup_.inputName->c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd_ < 0) {
      out_ << "Cannot read " << *setup_.inputName << ": " << std::strerror(errno) << "\n";
      // The debugger has not been touched at this point: its state and the frames of the last stop
      // remain as they were.
      return;
    }
    inputBuffer_ = std::make_unique<InputBuffer>(inputFd_);
    input_ = std::make_unique<std::istream>(inputBuffer_.get());
  } else {
    // A new stream over the same empty buffer, so the end-of-file state that an earlier run
    // reached is not carried over.
    input_ = std::make_unique<std::istream>(noInput_.rdbuf());
  }
  // Makes the first stop of the new run print its header even if the last run stopped in the same
  // subprogram at the same depth.
  lastSubprogram_ = 0;
  lastDepth_ = -1;
  // Without a map no breakpoint can be set: the run waits at its first instruction.
  Stop stop;
  {
    // The inner block ends the guard before Report runs, so while the stop is being printed an
    // interrupt has its usual effect again.
    const InterruptGuard guard(debugger_);
    stop = debugger_.Start(*input_, out_, setup_.stepLimit, map_ == nullptr);
  }
  Report(stop, false);
}

void Session::Finish(std::string_view) {
  if (!Running()) return;
  // The outermost frame has no caller to return to. With 3 frames, frame 2 is refused because 2 +
  // 1 >= 3. The test also rejects an empty frame list, so Selected can be called below.
  if (selected_ + 1 >= static_cast<int>(frames_.size())) {
    out_ << "\"finish\" is not meaningful in the outermost frame.\n";
    return;
  }
  out_ << "Run till exit from " << FrameLine(selected_, Selected()) << "\n";
  Resume(How::Finish, selected_);
}

void Session::Resume(How how, int frame) {
  if (!Running()) return;
  // Without a map any two places count as the same line, so a step would run on until a call or a
  // return.
  if ((how == How::Step || how == How::Next) && !HasLines()) return;
  Stop stop;
  {
    const InterruptGuard guard(debugger_);
    stop = debugger_.Resume(how, frame);
  }
  Report(stop, how == How::StepInstruction);
}



// A stop names its subprogram when it is a breakpoint or the run has
// entered or left a call, then shows its line.
void Session::Report(const Stop& stop, bool instruction) {
  out_ << std::flush;
  // The frames are taken anew after every stop, since the old ones describe activations that may
  // be gone. The selection and the list position refer to them and are reset too.
  frames_ = debugger_.Frames();
  selected_ = 0;
  listNext_ = 0;
  // The frame list is empty here, which makes the commands that inspect frames answer that the
  // program has ended.
  if (stop.why == Stop::Why::Ended) {
    out_ << "[program ended normally]\n";
    return;
  }
  if (stop.why == Stop::Why::RuntimeError) {
    if (map_ != nullptr) {
      std::vector<linemap::Frame> frames;
      // The traceback uses the frames recorded in the run's result, converted to the type that the
      // line map's report takes.
      for (const ActiveFrame& f : stop.result.frames) frames.push_back({f.subprogram, f.codeAddress});
      out_ << linemap::ErrorReport(*map_, "vantri-run", stop.result.message, frames);
    } else {
      out_ << "vantri-run: run-time error in subprogram " << stop.result.subprogram << " at code address "
           << stop.result.codeAddress << ": " << stop.result.message << "\n";
    }
    Displays();
    return;
  }
  // Any stop that gets this far left the program in the Stopped state, for which Frames returns at
  // least the innermost frame.
  const Debugger::Frame& top = frames_.front();
  const int depth = static_cast<int>(frames_.size());
  if (stop.why == Stop::Why::Breakpoint) {
    out_ << "Breakpoint " << stop.breakpoint << ", " << Header(top) << "\n";
  } else if (stop.why == Stop::Why::Interrupted) {
    out_ << "Interrupted, " << Header(top) << "\n";
  } else if (top.subprogram != lastSubprogram_ || depth != lastDepth_) {
    // Reached for steps: moving from line to line in one activation prints just the line. The
    // depth is compared as well because a recursive call stays in the same subprogram.
    out_ << Header(top) << "\n";
  }
  lastSubprogram_ = top.subprogram;
  lastDepth_ = depth;
  if (map_ != nullptr) out_ << Located(debugger_.LineOf(top)) << "\n";
  // Without a map the instruction is the only thing that can show where the program stands, so it
  // is printed at each ordinary stop.
  if (instruction || map_ == nullptr) {
    const std::size_t at = static_cast<std::size_t>(top.address);
    std::string position = std::to_string(top.offset);
    // Pads the offset to five columns: "42" gets three blanks. The test guards the unsigned
    // subtraction, which would wrap for six digits or more.
    out_ << std::string(position.size() < 5 ? 5 - position.size() : 0, ' ') << position << "  "
         << (at < texts_.size() ? texts_[at] : "") << "\n";
  }
  if (stop.returned) out_ << "Value returned: " << *stop.returned << "\n";
  Displays();
}

void Session::Displays() {
  // Displays are evaluated in the innermost frame, not in the selected one. A name that is out of
  // scope at this stop shows its problem text and keeps its number.
  if (frames_.empty()) return;
  for (std::size_t i = 0; i < displays_.size(); ++i) {
    std::string value;
    const std::string problem = debugger_.Print(frames_.front(), displays_[i], value);
    out_ << i + 1 << ": " << (problem.empty() ? displays_[i] + " = " + value : problem) << "\n";
  }
}

// ---- breakpoints ----

// The first code of `line`, or of the next line after it that has code. A
// subprogram's declaration has the code of its first statement.
std::string Session::BreakAtLine(int file, int line) {
  const std::vector<linemap::LineInfo>& lines = map_->Lines();
  // The end of the code is a 16-bit word in the image, low byte first: bytes 34 12 in hexadecimal
  // read as 1234. Less the start of the code area, it is on the same scale as the addresses in the
  // map.
  const int codeLength = (image_[isa::kCodeEndAt] | image_[isa::kCodeEndAt + 1] << 8) - isa::kCodeAreaStart;
  const linemap::LineInfo* best = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A row extends to the address of the next row, and the last one to the end of the code.
    const int next = i + 1 < lines.size() ? lines[i + 1].address : codeLength;
    const linemap::LineInfo& row = lines[i];
    // Rows of other files, rows before the wanted line and rows that cover no code are passed
    // over. An Entry row counts even when empty, which lets a breakpoint on a declaration work.
    if (row.file != file || row.line < line || (next <= row.address && row.mark != linemap::Mark::Entry)) continue;
    // The smallest line number wins, and for one line the lowest address. Rows need not be in line
    // order: asked for 11 with rows for 10, 14 and 12, the search takes 14 first and then 12.
    if (best == nullptr || row.line < best->line || (row.line == best->line && row.address < best->address)) {
      best = &row;
    }
  }
  if (best == nullptr) return "Line " + std::to_string(line) + " has no code, nor any line after it.";
  std::string said;
  // The answer names the line that had no code, and the rest of the sentence then goes on in lower
  // case.
  if (best->line != line) said = "Line " + std::to_string(line) + " has no code; ";
  const int number = debugger_.SetBreakpoint(best->address);
  return said + (said.empty() ? "Breakpoint " : "breakpoint ") + std::to_string(number) + " at " +
         BreakpointPlace(best->address) + ".";
}

// "prog.adb:12 in Fact"
std::string Session::BreakpointPlace(int address) const {
  // Uses the map without a test. Breakpoints are set through Break alone, which refuses to work
  // without a map, so an address to describe implies a map.
  const linemap::LineInfo* at = map_->LineAt(address);
  std::string place = at != nullptr ? map_->Where(*at) : "code address " + std::to_string(address);
  for (const linemap::SubprogramInfo& sub : map_->Subprograms()) {
    if (sub.start <= address && address < sub.end) place += " in " + sub.name;
  }
  return place;
}

void Session::Break(std::string_view arguments) {
  if (!HasLines()) return;
  if (arguments.empty()) {
    out_ << "Break where? A line, FILE:LINE or a subprogram's name.\n";
    return;
  }
  int line = 0;
  // The last colon separates the line number, so a file name may itself contain colons.
  const std::size_t colon = arguments.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = arguments.substr(0, colon);
    if (!Number(arguments.substr(colon + 1), line)) {
      out_ << "Not a line number: \"" << arguments.substr(colon + 1) << "\".\n";
      return;
    }
    const std::vector<std::string>& files = map_->Files();
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& file = files[i];
      // A name may leave out leading directories: "main.adb" finds "src/main.adb" but not
      // "src/domain.adb", because a slash must stand before the match. Equality is tested first,
      // otherwise the index would wrap below zero for names of equal length. The first file that
      // fits is taken.
      if (file == name || (file.ends_with(name) && file[file.size() - name.size() - 1] == '/')) {
        out_ << BreakAtLine(static_cast<int>(i) + 1, line) << "\n";
        return;
      }
    }
    out_ << "No source file named " << name << ".\n";
    return;
  }
  if (Number(arguments, line)) {
    // A bare line number means the file of the selected frame, or the map's first file when there
    // is no frame or its line is unknown.
    const linemap::LineInfo* here = frames_.empty() ? nullptr : debugger_.LineOf(Selected());
    out_ << BreakAtLine(here != nullptr ? here->file : 1, line) << "\n";
    return;
  }
  for (const linemap::SubprogramInfo& sub : map_->Subprograms()) {
    if (!Debugger::SameName(sub.name, arguments)) continue;
    // The true makes it an entry breakpoint: it stops at the subprogram's first address, not when
    // a loop jumps back into that line.
    const int number = debugger_.SetBreakpoint(sub.start, true);
    out_ << "Breakpoint " << number << " at " << BreakpointPlace(sub.start) << ".\n";
    return;
  }
  out_ << "No subprogram \"" << arguments << "\".\n";
}

void Session::Delete(std::string_view arguments) {
  if (arguments.empty()) {
    debugger_.DeleteBreakpoints();
    return;
  }
  int number = 0;
  if (!Number(arguments, number)) {
    out_ << "Not a breakpoint number: \"" << arguments << "\".\n";
  } else if (!debugger_.DeleteBreakpoint(number)) {
    out_ << "No breakpoint number " << number << ".\n";
  }
}

void Session::Info(std::string_view arguments) {
  const std::size_t blank = arguments.find(' ');
  const std::string_view what = arguments.substr(0, blank);
  // Accepts an abbreviation of at least `shortest` letters: "b" and "a" are enough, but locals
  // needs "lo".
  auto is = [&](std::string_view name, std::size_t shortest) {
    return what.size() >= shortest && name.starts_with(what);
  };
  if (!what.empty() && is("breakpoints", 1)) {
    if (debugger_.Breakpoints().empty()) {
      out_ << "No breakpoints.\n";
      return;
    }
    out_ << "Num  Where\n";
    for (const Debugger::Breakpoint& b : debugger_.Breakpoints()) {
      const std::string number = std::to_string(b.number);
      out_ << number << std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') << BreakpointPlace(b.address)
           << "\n";
    }
  } else if (!what.empty() && is("locals", 2)) {
    if (HasFrames() && HasVariables()) ShowNamed(debugger_.Locals(Selected()), "No locals.");
  } else if (!what.empty() && is("args", 1)) {
    if (HasFrames() && HasVariables()) ShowNamed(debugger_.Arguments(Selected()), "No arguments.");
  } else {
    out_ << "\"info\" takes breakpoints, locals or args.\n";
  }
}

void Session::ShowNamed(const std::vector<Debugger::Named>& named, std::string_view none) {
  if (named.empty()) out_ << none << "\n";
  for (const Debugger::Named& n : named) out_ << n.name << " = " << n.value << "\n";
}

// ---- frames and variables ----

// Deep recursion would fill the screen: cut as the run-time error's traceback is.
void Session::Backtrace(std::string_view) {
  if (!HasFrames()) return;
  const int count = static_cast<int>(frames_.size());
  // Cutting starts only when at least one call would be left out.
  const bool cut = count > linemap::kInnermostShown + linemap::kOutermostShown;
  for (int i = 0; i < count; ++i) {
    // The jump keeps the real frame numbers, so they can be given to "frame". With limits of 3 and
    // 2, say, and 9 calls, frames 0 to 2 are shown, 4 are left out and i goes on at 7.
    if (cut && i == linemap::kInnermostShown) {
      out_ << "... " << count - linemap::kInnermostShown - linemap::kOutermostShown << " more calls left out\n";
      i = count - linemap::kOutermostShown;
    }
    out_ << FrameLine(i, frames_[static_cast<std::size_t>(i)]) << "\n";
  }
}

void Session::SelectFrame(std::string_view arguments) {
  if (!HasFrames()) return;
  // Without an argument the current selection is kept and shown again.
  int number = selected_;
  if (!arguments.empty() && !Number(arguments, number)) {
    out_ << "Not a frame number: \"" << arguments << "\".\n";
    return;
  }
  if (number < 0 || number >= static_cast<int>(frames_.size())) {
    out_ << "No frame " << number << ": the frames are 0 to " << frames_.size() - 1 << ".\n";
    return;
  }
  selected_ = number;
  // Makes the next list centre on the newly selected frame instead of going on from the old place.
  listNext_ = 0;
  out_ << FrameLine(number, Selected()) << "\n";
  if (map_ != nullptr) out_ << Located(debugger_.LineOf(Selected())) << "\n";
}

void Session::Print(std::string_view arguments) {
  if (!HasFrames() || !HasVariables()) return;
  std::string value;
  // Debugger::Print returns an empty string for success and sets `value` then; otherwise it
  // returns the message to show.
  const std::string problem = debugger_.Print(Selected(), arguments, value);
  out_ << (problem.empty() ? std::string(arguments) + " = " + value : problem) << "\n";
}

void Session::Display(std::string_view arguments) {
  if (!HasVariables()) return;
  if (arguments.empty()) {
    Displays();
    return;
  }
  // Stored before it is evaluated and even if that fails: the name may be in scope at a later
  // stop, or the program may not have been started yet.
  displays_.emplace_back(arguments);
  if (frames_.empty()) return;
  std::string value;
  const std::string problem = debugger_.Print(frames_.front(), arguments, value);
  out_ << displays_.size() << ": " << (problem.empty() ? std::string(arguments) + " = " + value : problem) << "\n";
}

void Session::Stack(std::string_view) {
  if (!HasFrames()) return;
  // The words belong to the selected frame; for a caller they are what it had left on its stack at
  // the call.
  const std::vector<int> words = debugger_.EvaluationStack(Selected());
  if (words.empty()) {
    out_ << "The evaluation stack is empty.\n";
    return;
  }
  out_ << "Evaluation stack, bottom first:";
  for (int word : words) out_ << " " << word;
  out_ << "\n";
}

void Session::List(std::string_view) {
  if (!HasLines()) return;
  if (listNext_ == 0) {
    const linemap::LineInfo* here = frames_.empty() ? nullptr : debugger_.LineOf(Selected());
    listFile_ = here != nullptr ? here->file : 1;
    const int centre = here != nullptr ? here->line : 1;
    listNext_ = std::max(1, centre - kListed / 2);
  }
  const std::vector<std::string>& lines = Source(listFile_);
  // Also reached for a source that could not be read, which has 0 lines. The position is left
  // alone, so asking again gives the same answer.
  if (listNext_ > static_cast<int>(lines.size())) {
    out_ << "Line number " << listNext_ << " out of range; \"" << map_->Files()[listFile_ - 1] << "\" has "
         << lines.size() << " lines.\n";
    return;
  }
  const int last = std::min(static_cast<int>(lines.size()), listNext_ + kListed - 1);
  for (int n = listNext_; n <= last; ++n) out_ << n << "\t" << lines[static_cast<std::size_t>(n - 1)] << "\n";
  // Lets the next list continue where this one ended, until a stop or a frame selection sets it
  // back to 0.
  listNext_ = last + 1;
}

}  // namespace

void RunDebugSession(const std::vector<std::uint8_t>& image, const DebugSetup& setup, std::istream& commands,
                     std::ostream& out) {
  Session session(image, setup, out);
  session.Run(commands);
}

}  // namespace interp
