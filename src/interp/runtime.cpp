/*
 * Checks object images and supplies the bounded memory, stack, string and input/output operations
 * an interpreter runs on. LoadProgram returns its refusal as text, whereas the operations used
 * during a run report failure by throwing a Trap through Fail, so their caller must catch it.
 * Strings, Stack and CallRoutine build on the address checks, which come before the bytes are
 * touched. ActiveFrames is for use after a failure: it reads linkage that may be damaged and ends
 * its list early instead of throwing a Trap.
 */
#include "interp/runtime.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace interp {

namespace {

using isa::Op;

constexpr int kCodeEndLimit = isa::kMaxFileOffset + 1;

int FileWord(std::span<const std::uint8_t> image, int offset) { return Word(image.data(), offset); }

// Takes what peek returns, so the end of input counts as neither blank nor digit, and the loops in
// ReadInteger stop there.
bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

std::string CheckHeader(std::span<const std::uint8_t> image, Program& program) {
  const long long size = static_cast<long long>(image.size());
  // FileWord checks no bounds, so the size is settled before any header word is read. A file of
  // 300 bytes is refused, as 44 are left over; one of 384 must have a HighBlock of 3.
  if (size == 0 || size % isa::kRecordSize != 0) {
    return "the file is " + Num(size) + " bytes, not a whole number of 128-byte records";
  }
  const int highBlock = FileWord(image, isa::kHighBlockAt);
  if (size / isa::kRecordSize != highBlock) {
    return "the file has " + Num(size / isa::kRecordSize) + " records, but HighBlock is " +
           Num(highBlock);
  }
  const int formatTag = FileWord(image, isa::kFormatTagAt);
  if (formatTag != isa::kFormatTag) {
    return "FormatTag is " + Num(formatTag) + ", not " + Num(isa::kFormatTag);
  }
  const int reserved = FileWord(image, isa::kReservedAt);
  if (reserved != 0) return "the reserved header word is " + Num(reserved);
  program.codeEnd = FileWord(image, isa::kCodeEndAt);
  const long long limit = std::min<long long>(size, kCodeEndLimit);
  // CodeEnd is the first offset after the code, so it may equal the file size, but it must exceed
  // kCodeStart to leave at least one code byte.
  if (program.codeEnd <= kCodeStart || program.codeEnd > limit) {
    return "CodeEnd " + Num(program.codeEnd) + " is outside " + Num(kCodeStart + 1) + " .. " +
           Num(limit);
  }
  const int count = FileWord(image, isa::kProcCountAt);
  if (count < 1 || count > isa::kMaxSubprograms) {
    return "ProcCount " + Num(count) + " is outside 1 .. " + Num(isa::kMaxSubprograms);
  }
  // One more than count, so that subprogram n sits at index n; CheckTable takes its loop bound
  // from this size.
  program.procs.assign(count + 1, Proc{});
  return {};
}

std::string CheckTable(std::span<const std::uint8_t> image, Program& program) {
  for (int n = 1; n < static_cast<int>(program.procs.size()); ++n) {
    const int at = isa::ProcEntryOffset(n);
    // The table's words are read as signed, so 0xFFFE is refused as -2 rather than taken as 65534.
    // CodeAddress counts from kCodeStart, while the start kept in Proc is a memory address.
    const int codeAddress = Signed(FileWord(image, at + isa::kEntryCodeAddressAt));
    const int localBytes = Signed(FileWord(image, at + isa::kEntryLocalBytesAt));
    const int paramBytes = Signed(FileWord(image, at + isa::kEntryParamBytesAt));
    const int level = image[at + isa::kEntryLevelAt];
    const std::string who = "subprogram " + Num(n);
    if (codeAddress < 0 || kCodeStart + codeAddress >= program.codeEnd) {
      return who + ": CodeAddress " + Num(codeAddress) + " is outside the code area";
    }
    if (localBytes < 0) return who + ": LocalBytes " + Num(localBytes) + " is negative";
    if (paramBytes < 0 || paramBytes % 2 != 0) {
      return who + ": ParamBytes " + Num(paramBytes) + " is odd or negative";
    }
    if (level == 0) return who + ": ProcLevel is 0";
    if (n == 1 && level != 1) return who + " is at level " + Num(level) + ", not 1";
    program.procs[n] = Proc{kCodeStart + codeAddress, localBytes, paramBytes, level};
  }
  return {};
}

// Skips blanks, takes one optional sign and then digits up to the first other character, which
// stays in the input: "12x" gives 12 and leaves the x.
int ReadInteger(std::istream& in) {
  while (IsBlank(in.peek())) in.get();
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  if (!IsDigit(in.peek())) Fail("GETINT: no integer in the input");
  const int limit = negative ? 32768 : 32767;
  int value = 0;
  while (IsDigit(in.peek())) {
    value = value * 10 + (in.get() - '0');
    // Testing after each digit keeps value far from overflowing int: 40000 is refused at its fifth
    // digit. The limit depends on the sign, so -32768 is accepted and 32768 is not.
    if (value > limit) Fail("GETINT: integer out of range");
  }
  return negative ? -value : value;
}

// As Ada's End_Of_File: no character is left, or only the line end that
// ends the last line. The line end is taken to see past it and put back.
bool AtEndOfInput(std::istream& in) {
  constexpr int kEnd = std::char_traits<char>::eof();
  if (in.peek() != '\n') return in.peek() == kEnd;
  in.get();
  const bool last = in.peek() == kEnd;
  // The peek at the end has set eofbit; unget clears it before putting the line end back, so the
  // program can still read that character.
  in.unget();
  return last;
}

}  // namespace

void Fail(std::string message) { throw Trap{std::move(message)}; }

std::string Num(long long value) { return std::to_string(value); }

void FailStepLimit(long long limit) { Fail("step limit of " + Num(limit) + " instructions reached"); }
void FailUnderflow() { Fail("stack underflow"); }
void FailOverflow() { Fail("stack overflow"); }
void FailDivision() { Fail("division by zero"); }
void FailUnbalancedReturn() { Fail("stack not balanced at return"); }
void FailNoReturn() { Fail("function ended without return"); }
void FailBadOpcode(int opcode) { Fail("bad opcode " + Num(opcode)); }
void FailNoSubprogram(int k) { Fail("bad call: there is no subprogram " + Num(k)); }

void FailCallLevel(Op op, int k, int level, int caller) {
  Fail("bad call: subprogram " + Num(k) + " at level " + Num(level) + " cannot be called by " +
       isa::Mnemonic(isa::Code(op)) + " from level " + Num(caller));
}

void FailFewActuals(int k, int paramBytes) {
  Fail("bad call: subprogram " + Num(k) + " takes " + Num(paramBytes) +
       " bytes of actuals, fewer are on the stack");
}

void FailLevelDifference(int d) {
  Fail("level difference " + Num(d) + " reaches beyond the main procedure");
}

void FailLinkage() { Fail("call linkage overwritten"); }
void FailAddress(int address) { Fail("address " + Num(address) + " out of range"); }
void FailCodeAddress(int address) { Fail("code address " + Num(address) + " is outside the code area"); }
void FailStoreBelow(int address) { Fail("store at address " + Num(address) + ", below the data area"); }

// The header must pass first, because CheckTable uses the codeEnd and the procs size it sets. Only
// the bytes below codeEnd are kept. After a refusal, program may be partly filled and is not to be
// used.
std::string LoadProgram(std::span<const std::uint8_t> image, Program& program) {
  std::string reason = CheckHeader(image, program);
  if (reason.empty()) reason = CheckTable(image, program);
  if (reason.empty()) program.image.assign(image.begin(), image.begin() + program.codeEnd);
  return reason;
}

// ---- memory ----

int CheckedAddress(int address) {
  if (address < 0 || address >= kMemoryBytes) FailAddress(address);
  return address;
}

int ReadByte(const std::uint8_t* memory, int address) { return memory[CheckedAddress(address)]; }

int ReadWord(const std::uint8_t* memory, int address) {
  CheckedAddress(address);
  // The second byte needs its own check: a word at the last address of the memory would otherwise
  // run one byte past it.
  CheckedAddress(address + 1);
  return Word(memory, address);
}

void CheckStore(int address, int bytes, int codeEnd) {
  CheckedAddress(address);
  // The first and last bytes bound the whole store. Since a store extends upward, comparing its
  // first address with codeEnd is enough to protect the code.
  CheckedAddress(address + bytes - 1);
  if (address < codeEnd) FailStoreBelow(address);
}

// Narrower than ReadByte: the header and table below kCodeStart, and the data from codeEnd up,
// cannot be run as code.
int CodeByte(const std::uint8_t* memory, int codeEnd, int address) {
  if (address < kCodeStart || address >= codeEnd) FailCodeAddress(address);
  return memory[address];
}

int CodeWord(const std::uint8_t* memory, int codeEnd, int address) {
  // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
  return CodeByte(memory, codeEnd, address) | CodeByte(memory, codeEnd, address + 1) << 8;
}

// ---- strings ----

std::string StringAt(const std::uint8_t* memory, int address) {
  const int length = ReadByte(memory, address);
  // A string is a length byte and then its characters, so checking the last one covers them all.
  // With length 0 this is the length byte again, and the result is empty.
  ReadByte(memory, address + length);
  const std::uint8_t* first = memory + address + 1;
  return std::string(first, first + length);
}

void CopyString(std::uint8_t* memory, int codeEnd, int target, int source) {
  const int length = ReadByte(memory, source);
  ReadByte(memory, source + length);
  CheckStore(target, length + 1, codeEnd);
  // Moves the length byte along with the characters. Source and target may overlap, which memcpy
  // would not allow.
  std::memmove(memory + target, memory + source, length + 1);
}

// Byte by byte as unsigned values; on a common prefix the shorter sorts first.
int CompareStrings(const std::uint8_t* memory, int s, int t) {
  const std::string a = StringAt(memory, s);
  const std::string b = StringAt(memory, t);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool StringRelation(Op op, int order) {
  switch (op) {
    case Op::StrEq: return order == 0;
    case Op::StrNe: return order != 0;
    case Op::StrLe: return order <= 0;
    case Op::StrLt: return order < 0;
    case Op::StrGe: return order >= 0;
    default: return order > 0;
  }
}

// ---- the predefined routines ----

void Stack::Push(int value) {
  if (top + 2 > kMemoryBytes) FailOverflow();
  PutWord(memory, top, value);
  top += 2;
}

int Stack::Pop() {
  // The base keeps a program from popping into the locals and linkage beneath its evaluation
  // stack: with base 3000 and top 3002 one pop succeeds and the next fails.
  if (top - 2 < base) FailUnderflow();
  top -= 2;
  return Word(memory, top);
}

void CallRoutine(int k, Stack& stack, std::istream& input, std::ostream& output) {
  switch (static_cast<Predefined>(k)) {
    case Predefined::Put: output << StringAt(stack.memory, stack.Pop()); break;
    case Predefined::PutLine: output << StringAt(stack.memory, stack.Pop()) << '\n'; break;
    case Predefined::PutInt: output << Signed(stack.Pop()); break;
    case Predefined::PutChar: output.put(static_cast<char>(stack.Pop() & 0xFF)); break;
    case Predefined::NewLine: output.put('\n'); break;
    case Predefined::GetInt: stack.Push(ReadInteger(input)); break;
    case Predefined::GetChar: {
      const int c = input.get();
      if (c == std::char_traits<char>::eof()) Fail("GETCHAR: end of input");
      stack.Push(c);
      break;
    }
    // Both look ahead without taking anything, so a program that reads can
    // stop before GETCHAR or GETINT meets the end.
    case Predefined::EndOfFile: stack.Push(Truth(AtEndOfInput(input))); break;
    // True at the end of input as well as before a line end. The line end is not consumed, so a
    // program has to read it with GETCHAR to reach the next line.
    case Predefined::EndOfLine: {
      const int c = input.peek();
      stack.Push(c == std::char_traits<char>::eof() || c == '\n' ? 1 : 0);
      break;
    }
    default: Fail("unknown predefined routine " + Num(k));
  }
}

// ---- after an error ----

std::vector<ActiveFrame> ActiveFrames(const std::uint8_t* memory, const std::vector<Proc>& procs,
                                      int proc, int codeAddress, int frame, int depth) {
  std::vector<ActiveFrame> frames{{proc, codeAddress}};
  const int callBytes = 1 + isa::OperandBytes(isa::Operands::Byte);
  // Lists the innermost activation first. Counting down depth also bounds the walk when
  // overwritten dynamic links form a loop.
  for (; depth > 0; --depth) {
    // A wild store may have overwritten the linkage: stop where it is not one.
    if (frame - isa::kLinkageBytes < 0 || frame > kMemoryBytes) break;
    // Word does no checking of its own, so the frame had to be tested before the linkage beneath
    // it is read.
    const int caller = Word(memory, frame + isa::kCallerAt);
    const int returnTo = Word(memory, frame + isa::kReturnAddressAt);
    if (caller < 1 || caller >= static_cast<int>(procs.size())) break;
    // The saved address follows the call, so the call's own length is taken off to name the call
    // itself: with callBytes 2, a return to 3020 in a caller that starts at 3000 gives code
    // address 18.
    frames.push_back({caller, returnTo - callBytes - procs[caller].start});
    frame = Word(memory, frame + isa::kDynamicLinkAt);
  }
  return frames;
}

}  // namespace interp
