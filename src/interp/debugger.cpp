/*
 * Runs a program on the reference machine one instruction at a time and decides after each whether
 * to stop; while it is stopped, reads frames and variables straight from the machine's memory.
 * Start loads the image and must come before Resume; both end in RunUntil unless the run stops or
 * is refused at once. The machine counts addresses from the start of memory, the line map and the
 * breakpoints from the start of the code, and Address converts between them. Frames follows the
 * dynamic links to the callers, while Find follows the static links to the enclosing subprograms.
 */
#include "interp/debugger.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace interp {

namespace {

using linemap::VariableInfo;
using linemap::VariableKind;

constexpr int kCodeStart = isa::kCodeAreaStart;
// Type codes as they appear in VariableInfo::type. Scalar shows any type other than CHARACTER and
// BOOLEAN as a decimal number.
constexpr int kTypeString = 0;
constexpr int kTypeCharacter = 2;
constexpr int kTypeBoolean = 4;
constexpr int kCallBytes = 2;  // a call's opcode and the callee's number

// Memory words are read as 0 to 65535; this gives them their 16-bit signed meaning, so 65535
// becomes -1.
int SignedWord(int word) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word)); }

// A name as the compiler tells names apart.
std::string Significant(std::string_view name) {
  // Case and underscores are ignored and eight characters count, so Total_Count_1 and
  // Total_Count_2 both become TOTALCOU and are the same name.
  std::string key;
  for (char c : name) {
    if (c == '_') continue;
    if (key.size() == 8) break;
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

// A quote inside the text is doubled, so the end of the literal stays recognisable: a"b is shown
// as "a""b".
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsParameter(const VariableInfo& v) { return v.kind == VariableKind::In || v.kind == VariableKind::Out; }

}  // namespace

bool Debugger::SameName(std::string_view a, std::string_view b) { return Significant(a) == Significant(b); }

// The image is copied and can be loaded afresh for every run. The map is not copied and must
// outlive the debugger.
Debugger::Debugger(std::span<const std::uint8_t> image, const linemap::LineMap* map)
    : image_(image.begin(), image.end()), map_(map) {}

int Debugger::SetBreakpoint(int address, bool entryOnly) {
  // Numbers keep growing, so that of a deleted breakpoint is not given out again. Two breakpoints
  // may share an address; the one set first is then reported.
  breakpoints_.push_back({nextBreakpoint_, address, entryOnly});
  return nextBreakpoint_++;
}

bool Debugger::DeleteBreakpoint(int number) {
  return std::erase_if(breakpoints_, [&](const Breakpoint& b) { return b.number == number; }) > 0;
}

// ---- running ----

Debugger::Stop Debugger::Start(std::istream& input, std::ostream& output, std::optional<long long> stepLimit,
                               bool stopAtStart) {
  machine_.Load(image_);
  state_ = State::Stopped;
  // Begin returns a result when the program cannot start, and that is handled like the end of a
  // run.
  if (std::optional<Result> refused = machine_.Begin(input, output, stepLimit)) return Ended(*refused);
  Stop stop;
  if (stopAtStart) return stop;
  // The first instruction needs its own test, because RunUntil executes an instruction before it
  // looks for breakpoints.
  if (AtBreakpoint(stop.breakpoint)) {
    stop.why = Stop::Why::Breakpoint;
    return stop;
  }
  return RunUntil(How::Continue, 0);
}

Debugger::Stop Debugger::Resume(How how, int frame) { return RunUntil(how, frame); }

std::optional<Debugger::Stop> Debugger::Advance() {
  if (std::optional<Result> end = machine_.Step()) return Ended(*end);
  return {};
}

Debugger::Stop Debugger::Ended(const Result& result) {
  state_ = result.status == Status::Finished ? State::Ended : State::Failed;
  Stop stop;
  stop.why = result.status == Status::Finished ? Stop::Why::Ended : Stop::Why::RuntimeError;
  stop.result = result;
  return stop;
}

// A step goes on to another line or another activation; next treats a call
// as part of its line; finish ends when frame `frame` has returned. A
// breakpoint stops each of them on the way.
Debugger::Stop Debugger::RunUntil(How how, int frame) {
  const int startDepth = machine_.Now().depth;
  // The depth that frame `frame` has itself. At depth 5 with frame 2 this is 3, and the finish is
  // complete once the depth drops to 2.
  const int finishedBelow = startDepth - frame;
  const linemap::LineInfo* startLine = map_ != nullptr ? map_->LineAt(Address()) : nullptr;
  for (;;) {
    const ReferenceMachine::Position before = machine_.Now();
    // Must be read before the instruction executes, as the program counter has moved on
    // afterwards.
    const bool returnsValue = machine_.Memory()[before.pc] == isa::Code(isa::Op::ReturnValue);
    // Executing first gets the program off the breakpoint it is standing on; testing first would
    // stop it there for ever.
    if (std::optional<Stop> end = Advance()) return *end;
    const ReferenceMachine::Position now = machine_.Now();
    Stop stop;
    // Returns before the other tests, so a single instruction ends as a plain stop even if it
    // arrives at a breakpoint.
    if (how == How::StepInstruction) return stop;
    if (interrupt_ != nullptr && *interrupt_ != 0) {
      *interrupt_ = 0;
      stop.why = Stop::Why::Interrupted;
      return stop;
    }
    // Tested before the breakpoints, so a return that lands on one is reported as the finish, with
    // its value.
    if (how == How::Finish && now.depth < finishedBelow) {
      // A function's result is the top word of the caller's evaluation stack, two bytes below sp.
      // The comparison makes sure that the stack holds at least that word.
      if (returnsValue && now.sp - 2 >= now.evalBase) stop.returned = SignedWord(*Word(now.sp - 2));
      return stop;
    }
    // A jump counts when the depth is unchanged; otherwise returning from a call into the middle
    // of a line would trigger its breakpoint again.
    if (AtBreakpoint(stop.breakpoint) || (now.depth == before.depth && JumpedIntoBreakpoint(before.pc, stop.breakpoint))) {
      stop.why = Stop::Why::Breakpoint;
      return stop;
    }
    const bool sameLine = SameLine(map_ != nullptr ? map_->LineAt(Address()) : nullptr, startLine);
    // Step stops on any change of depth, so both entering a call and returning from one end it.
    if (how == How::Step && (now.depth != startDepth || !sameLine)) return stop;
    // Deeper activations are passed over, even when recursion puts them on another line; a return
    // to the caller ends the step.
    if (how == How::Next && (now.depth < startDepth || (now.depth == startDepth && !sameLine))) return stop;
  }
}

bool Debugger::AtBreakpoint(int& number) const {
  const int address = Address();
  for (const Breakpoint& b : breakpoints_) {
    if (b.address == address) {
      number = b.number;
      return true;
    }
  }
  return false;
}

// A loop goes back into the middle of its first line: a breakpoint there
// stops it each time round, as it stops the way in.
bool Debugger::JumpedIntoBreakpoint(int from, int& number) const {
  if (map_ == nullptr) return false;
  const linemap::LineInfo* line = map_->LineAt(Address());
  // Rows of the map are compared by address, not by line number. Moving about within one row is no
  // new arrival, so the breakpoint does not fire at each of its instructions.
  if (line == nullptr || line == map_->LineAt(from - kCodeStart)) return false;
  for (const Breakpoint& b : breakpoints_) {
    // With a breakpoint at 20 in a row covering 20 to 29, a jump from 50 to 24 stops here although
    // AtBreakpoint finds nothing at 24.
    if (!b.entryOnly && map_->LineAt(b.address) == line) {
      number = b.number;
      return true;
    }
  }
  return false;
}

int Debugger::Address() const { return machine_.Now().pc - kCodeStart; }

bool Debugger::SameLine(const linemap::LineInfo* a, const linemap::LineInfo* b) const {
  // Two places without a line count as the same line, and a place with a line differs from one
  // without. Separate rows for one source line compare equal below.
  if (a == nullptr || b == nullptr) return a == b;
  return a->file == b->file && a->line == b->line;
}

// ---- frames ----

std::vector<Debugger::Frame> Debugger::Frames() const {
  std::vector<Frame> frames;
  if (state_ != State::Stopped && state_ != State::Failed) return frames;
  const ReferenceMachine::Position now = machine_.Now();
  const std::vector<Proc>& procs = machine_.Procs();
  // The innermost frame comes from the machine's current position; the callers are rebuilt from
  // the linkage words stored in each activation.
  frames.push_back({now.proc, now.pc - kCodeStart, now.pc - procs[now.proc].start, now.frame, now.evalBase, now.sp});
  int base = now.frame;
  for (int depth = now.depth; depth > 0; --depth) {
    // A wild store may have overwritten the linkage: the walk stops where it is not one.
    const std::optional<int> caller = Word(base + isa::kCallerAt);
    const std::optional<int> returnTo = Word(base + isa::kReturnAddressAt);
    const std::optional<int> callerBase = Word(base + isa::kDynamicLinkAt);
    const std::optional<int> stackTop = Word(base + isa::kStackTopAt);
    if (!caller || !returnTo || !callerBase || !stackTop || *caller < 1 ||
        *caller >= static_cast<int>(procs.size())) {
      break;
    }
    // The return address is just after the call, possibly on the next line already. Going back two
    // bytes gives the call itself: 108 becomes 106.
    const int call = *returnTo - kCallBytes;
    // The caller's evaluation stack begins after its local variables and ends at the stack top
    // saved by the call.
    frames.push_back({*caller, call - kCodeStart, call - procs[*caller].start, *callerBase,
                      *callerBase + procs[*caller].localBytes, *stackTop});
    base = *callerBase;
  }
  return frames;
}

const linemap::LineInfo* Debugger::LineOf(const Frame& frame) const {
  return map_ != nullptr ? map_->LineAt(frame.address) : nullptr;
}

std::vector<int> Debugger::EvaluationStack(const Frame& frame) const {
  std::vector<int> words;
  // Words take two bytes: a base of 200 and a top of 206 give the three at 200, 202 and 204.
  for (int at = frame.evalBase; at + 2 <= frame.evalTop; at += 2) {
    const std::optional<int> word = Word(at);
    if (!word) break;
    words.push_back(SignedWord(*word));
  }
  return words;
}

// ---- variables ----

// The variables of the frame's subprogram whose scope holds its address,
// in declaration order.
std::vector<const VariableInfo*> Debugger::Seen(const Frame& frame) const {
  std::vector<const VariableInfo*> seen;
  if (map_ == nullptr) return seen;
  for (const VariableInfo& v : map_->Variables()) {
    // A scope includes its first address and excludes its end.
    if (v.subprogram == frame.subprogram && v.from <= frame.address && frame.address < v.to) seen.push_back(&v);
  }
  return seen;
}

// The innermost declaration first; then, through the static links, the
// subprograms around the frame's, whose blocks it cannot be inside.
Debugger::Found Debugger::Find(const Frame& frame, std::string_view name) const {
  const std::string key = Significant(name);
  const std::vector<const VariableInfo*> seen = Seen(frame);
  // Searched backwards, so the declaration in the inner block is found before one of the same name
  // that it hides.
  for (auto v = seen.rbegin(); v != seen.rend(); ++v) {
    if (Significant((*v)->name) == key) return {*v, frame.base};
  }
  const std::vector<Proc>& procs = machine_.Procs();
  int subprogram = frame.subprogram;
  int base = frame.base;
  // The limit on hops ends the walk even if overwritten static links form a circle. Level 1 has no
  // enclosing subprogram to search.
  for (int hops = 0; hops < isa::kMaxSubprograms && procs[subprogram].level > 1; ++hops) {
    const std::optional<int> outer = Word(base + isa::kStaticLinkAt);
    if (!outer) break;
    const std::optional<int> number = Word(*outer + isa::kNumberAt);
    const linemap::SubprogramInfo* sub = number ? map_->Subprogram(*number) : nullptr;
    if (sub == nullptr || *number >= static_cast<int>(procs.size())) break;
    for (const VariableInfo& v : map_->Variables()) {
      // Only variables whose scope is the whole enclosing subprogram qualify. The value is then
      // read from that activation's base, not from the frame's own.
      if (v.subprogram == *number && v.from == sub->start && v.to == sub->end && Significant(v.name) == key) {
        return {&v, *outer};
      }
    }
    subprogram = *number;
    base = *outer;
  }
  return {};
}

std::string Debugger::Print(const Frame& frame, std::string_view expression, std::string& value) const {
  expression = Trimmed(expression);
  std::string_view name = expression;
  std::string_view index;
  const std::size_t open = expression.find('(');
  if (open != std::string_view::npos) {
    if (expression.back() != ')') return "A ( without its ): " + std::string(expression);
    name = Trimmed(expression.substr(0, open));
    // For "A (3)" the bracket is at 2 and the length is 5, so one character, the 3, is taken.
    index = Trimmed(expression.substr(open + 1, expression.size() - open - 2));
  }
  if (name.empty()) return "Print what? A name, or NAME(INDEX).";
  const Found found = Find(frame, name);
  if (found.variable == nullptr) return "No variable \"" + std::string(name) + "\" here.";
  if (open == std::string_view::npos) {
    value = ValueOf(found);
    return "";
  }
  if (found.variable->kind != VariableKind::Array) return found.variable->name + " is not an array.";
  int at = 0;
  const auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), at);
  // The index must be a number as a whole; anything else is looked up as a variable in the same
  // frame.
  if (index.empty() || ec != std::errc() || ptr != index.data() + index.size()) {
    const Found indexVariable = Find(frame, index);
    if (index.empty()) return "The index must be a number or a variable.";
    if (indexVariable.variable == nullptr) return "No variable \"" + std::string(index) + "\" here.";
    if (indexVariable.variable->kind == VariableKind::Array || indexVariable.variable->type == kTypeString) {
      return indexVariable.variable->name + " is not a number to index with.";
    }
    const std::string text = ValueOf(indexVariable);
    // Works on the displayed text, which for a CHARACTER starts with a quote or a letter and for a
    // BOOLEAN is a word, so neither is accepted as an index.
    if (std::from_chars(text.data(), text.data() + text.size(), at).ec != std::errc()) {
      return "The index " + std::string(index) + " is not a number: " + text + ".";
    }
  }
  const int last = found.variable->extra;
  // `extra` is the last index of an array, so an extra of 9 means ten elements, 0 to 9.
  if (at < 0 || at > last) {
    return "Index " + std::to_string(at) + " is outside " + found.variable->name + " (0 .. " +
           std::to_string(last) + ").";
  }
  value = Element(found, at);
  return "";
}

std::vector<Debugger::Named> Debugger::Arguments(const Frame& frame) const {
  std::vector<Named> named;
  for (const VariableInfo* v : Seen(frame)) {
    if (IsParameter(*v)) named.push_back({v->name, ValueOf({v, frame.base})});
  }
  return named;
}

std::vector<Debugger::Named> Debugger::Locals(const Frame& frame) const {
  std::vector<Named> named;
  for (const VariableInfo* v : Seen(frame)) {
    if (!IsParameter(*v)) named.push_back({v->name, ValueOf({v, frame.base})});
  }
  return named;
}

// A parameter's slot holds a value, or an address: an out parameter's, and
// an in parameter's of a string.
std::string Debugger::ValueOf(const Found& found) const {
  const VariableInfo& v = *found.variable;
  const int slot = found.base + v.offset;
  switch (v.kind) {
    // A constant has its value in the map, so no memory is read.
    case VariableKind::Constant: return v.type == kTypeString ? std::to_string(v.extra) : Scalar(v.type, v.extra);
    case VariableKind::Array: {
      std::string text = "(";
      for (int i = 0; i <= v.extra; ++i) text += (i == 0 ? "" : ", ") + Element(found, i);
      return text + ")";
    }
    case VariableKind::Object: return v.type == kTypeString ? StringAt(slot) : Scalar(v.type, Word(slot).value_or(0));
    case VariableKind::In:
    case VariableKind::Out: {
      const std::optional<int> word = Word(slot);
      if (!word) return "(address " + std::to_string(slot) + " is outside memory)";
      if (v.type == kTypeString) return StringAt(*word);
      if (v.kind == VariableKind::In) return Scalar(v.type, *word);
      // An out parameter takes a second read. If the slot holds 420 and the word at 420 is 7, an
      // in parameter shows 420 and an out parameter 7.
      const std::optional<int> target = Word(*word);
      if (!target) return "(address " + std::to_string(*word) + " is outside memory)";
      return Scalar(v.type, *target);
    }
  }
  return "";
}

std::string Debugger::Element(const Found& found, int index) const {
  const VariableInfo& v = *found.variable;
  // Elements lie `size` bytes apart: base 100, offset 6, size 2 and index 3 give 112.
  const int at = found.base + v.offset + index * v.size;
  if (v.type == kTypeString) return Quoted(StringAt(at));
  const std::optional<int> word = Word(at);
  return word ? Scalar(v.type, *word) : "(address " + std::to_string(at) + " is outside memory)";
}

// INTEGER in decimal; CHARACTER and BOOLEAN as their literals.
std::string Debugger::Scalar(int type, int word) const {
  const int value = SignedWord(word);
  if (type == kTypeBoolean) return value == 0 ? "FALSE" : "TRUE";
  if (type == kTypeCharacter) {
    // Printable ASCII is shown as a literal, so 65 is 'A'; other values are spelled by number, as
    // 10 is CHARACTER'VAL(10).
    if (value >= 32 && value < 127) return std::string("'") + static_cast<char>(value) + "'";
    return "CHARACTER'VAL(" + std::to_string(value) + ")";
  }
  return std::to_string(value);
}

std::string Debugger::StringAt(int address) const {
  const std::vector<std::uint8_t>& memory = machine_.Memory();
  if (address < 0 || address >= static_cast<int>(memory.size())) {
    return "(address " + std::to_string(address) + " is outside memory)";
  }
  const int length = memory[address];
  // The first byte is the length, so the last character is at address + length. In 100 bytes of
  // memory a string at 96 may have 3 characters, ending at 99, but not 4.
  if (address + length >= static_cast<int>(memory.size())) {
    return "(a string at " + std::to_string(address) + " that runs past memory)";
  }
  return std::string(memory.begin() + address + 1, memory.begin() + address + 1 + length);
}

std::optional<int> Debugger::Word(int address) const {
  const std::vector<std::uint8_t>& memory = machine_.Memory();
  // Both bytes must lie in memory, or there is no value; this lets callers follow damaged links
  // without reading outside it. The low byte comes first.
  if (address < 0 || address + 1 >= static_cast<int>(memory.size())) return {};
  return memory[address] | memory[address + 1] << 8;
}

}  // namespace interp
