/*
 * Tests the object-code interpreter on images assembled byte by byte, on small programs compiled
 * in-process, and through the command-line runner. Hand-built code goes from Asm through Sub into
 * Image, which lays out a complete object file; RunImage then executes it on the fast and the
 * reference machine, compares what they report and returns the fast machine's outcome. Expected
 * values are printed by the programs themselves and checked as text. A later part generates
 * programs from the table of fused families and sweeps step limits over them. The last part runs
 * the command in temporary folders and compares its exit status and reports.
 */
#include "interp/input_buffer.h"
#include "interp/machine.h"
#include "interp/reference_machine.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/object_file.h"
#include "interp/fused_forms.h"
#include "interp/fused_forms.inc"
#include "isa/object_format.h"
#include "isa/opcodes.h"
#include "test_support.h"

namespace {

using isa::Op;
using interp::Predefined;
using interp::Status;
using Bytes = std::vector<std::uint8_t>;

// A small assembler for hand-built code, with labels for jumps.
class Asm {
 public:
  // Emits the opcode byte alone and returns the assembler, so operands follow in the same chain
  // through Byte, Word or To. Nothing checks that an instruction gets the operands it needs; tests
  // use this to build code that is cut short, such as a LitWord followed by a single byte.
  Asm& operator()(Op op) { return Byte(isa::Code(op)); }
  // Keeps the low eight bits of its argument, which lets callers pass negative numbers and whole
  // words. Word depends on this: it hands over the full value twice, the second time shifted.
  Asm& Byte(int v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    return *this;
  }
  // Low byte first. Word(-1000) is 0xFC18 and emits 18 FC. 32768 and -32768 give the same two
  // bytes, 00 80, so a value beyond the signed range is stored as the word it wraps to.
  Asm& Word(int v) { return Byte(v).Byte(v >> 8); }
  Asm& Lit(int v) { return (*this)(Op::LitWord).Word(v); }
  // Emits a length byte followed by the characters. The length has one byte, so a text must stay
  // within 255 characters: a longer one would have its length cut to the low eight bits while its
  // characters were still emitted in full.
  Asm& Str(std::string_view s) {
    (*this)(Op::StrLit).Byte(static_cast<int>(s.size()));
    // A char may be signed, so the character 0xC8 can arrive here as -56; the mask in Byte turns
    // it back into 200, which the string comparison tests rely on.
    for (char c : s) Byte(c);
    return *this;
  }
  // For instructions with a one-byte number behind the opcode: the three call opcodes take a
  // subprogram number here, CallPredef a routine number. The number is not checked, so tests can
  // name a subprogram or routine that does not exist.
  Asm& Call(Op op, int k) { return (*this)(op).Byte(k); }
  Asm& Predef(Predefined routine) { return Call(Op::CallPredef, static_cast<int>(routine)); }
  Asm& PutInt() { return Predef(Predefined::PutInt); }
  Asm& Put(std::string_view s) { return Str(s).Predef(Predefined::Put); }
  // A run that returns stops at the Return and does not reach the EndCode behind it. Executed on
  // its own, EndCode stops the run with "function ended without return", which one of the error
  // cases checks.
  Asm& End() { return (*this)(Op::Return)(Op::EndCode); }
  Asm& Jump(Op op, int label) { return (*this)(op).To(label); }
  // A displacement word that leads to `label`, counted from the word's end.
  Asm& To(int label) {
    // Remembers where the word lies and which label it belongs to, then emits zero as a
    // placeholder. The label may still be unbound, which is what makes forward jumps possible;
    // Code() fills in the distance later.
    fixups_.push_back({static_cast<int>(bytes_.size()), label});
    return Word(0);
  }
  // Hands out the index of a new label whose position is not known yet. A label that some To
  // refers to must be bound before Code() is called, because Code() would otherwise use the -1 as
  // if it were a byte position.
  int Label() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  // Gives the label the position of the next byte to be emitted. Binding may come before or after
  // the jumps that use it, and may fall between an opcode and its operand, as the case tables
  // below need.
  Asm& Bind(int label) {
    labels_[label] = static_cast<int>(bytes_.size());
    return *this;
  }
  // Resolves the recorded fixups in a copy, so the assembler stays unchanged and can be extended
  // and asked again. The distance counts from the end of the displacement word: for a jump to
  // itself at position 0 the word lies at 1, giving 0 - 1 - 2 = -3, stored as FD FF.
  Bytes Code() const {
    Bytes code = bytes_;
    for (const auto& [at, label] : fixups_) {
      const int displacement = labels_[label] - at - 2;
      code[at] = static_cast<std::uint8_t>(displacement & 0xFF);
      code[at + 1] = static_cast<std::uint8_t>(displacement >> 8 & 0xFF);
    }
    return code;
  }

 private:
  Bytes bytes_;
  std::vector<std::pair<int, int>> fixups_;
  std::vector<int> labels_;
};

// One subprogram as Image needs it. Tests fill it as an aggregate, so the order of the fields
// matters: Sub{Asm(), 2, 4, 6} means level 2, four bytes of locals and six bytes of parameters.
struct Sub {
  Asm code;
  // The main procedure must be at level 1; Load refuses an image whose first entry says otherwise.
  // Subprograms declared directly in it are at level 2, those nested in them at level 3.
  int level = 1;
  int localBytes = 0;
  // Two bytes for each parameter word. The last parameter lies at frame offset -16, just below the
  // 14 bytes of linkage, and earlier ones lie lower: with two parameters they are at -18 and -16.
  int paramBytes = 0;
};

// Overwrites two bytes in place, low byte first; both must already exist in the file. Passing
// 0xFFFF or 0xFFFE writes a word that reads as -1 or -2 when taken as signed, which is how the
// loading tests make negative fields.
void SetWord(Bytes& file, int offset, int value) {
  file[offset] = static_cast<std::uint8_t>(value & 0xFF);
  file[offset + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

// Gives the word as an unsigned number from 0 to 65535. A CodeEnd of 32768 therefore comes back as
// 32768 and not as a negative number, and can be used directly as a file offset.
int GetWord(const Bytes& file, int offset) { return file[offset] | file[offset + 1] << 8; }

// An object file whose subprogram n + 1 is subs[n], their code laid out in
// that order, padded to whole records.
Bytes Image(const std::vector<Sub>& subs) {
  // Starts with the header and the whole subprogram table as zeros. Code is appended behind them,
  // so the size of the vector is at the same time the file offset of the next subprogram's code.
  Bytes file(isa::kCodeAreaStart, 0);
  for (std::size_t n = 0; n < subs.size(); ++n) {
    const int at = isa::ProcEntryOffset(static_cast<int>(n) + 1);
    // The entry holds the address relative to the start of the code area, so it must be taken
    // before this subprogram's code is appended. The first subprogram gets 0; if its code has 2
    // bytes, the second gets 2.
    SetWord(file, at, static_cast<int>(file.size()) - isa::kCodeAreaStart);
    SetWord(file, at + 2, subs[n].localBytes);
    SetWord(file, at + 4, subs[n].paramBytes);
    file[at + 6] = static_cast<std::uint8_t>(subs[n].level);
    const Bytes code = subs[n].code.Code();
    file.insert(file.end(), code.begin(), code.end());
  }
  // Taken before the padding is added, so that CodeEnd marks the end of the real code and not of
  // the last record. For two subprograms of 2 bytes each it is 1920 + 4 = 1924.
  const auto codeEnd = static_cast<std::int16_t>(file.size());
  // Rounds up to whole records: 1924 bytes need (1924 + 127) / 128 = 16 records, so the file grows
  // to 2048 bytes. Load refuses a file that is not a whole number of records.
  const std::size_t records = (file.size() + isa::kRecordSize - 1) / isa::kRecordSize;
  file.resize(records * isa::kRecordSize, 0);
  std::uint8_t header[isa::kHeaderBytes];
  // The header can be built only now, when the end of the code, the number of records and the
  // number of subprograms are known. It is then copied over the zeros that the file began with.
  codegen::BuildHeader(codeEnd, static_cast<std::int16_t>(records),
                       static_cast<std::int16_t>(subs.size()), header);
  std::copy(std::begin(header), std::end(header), file.begin());
  return file;
}

// The plain case of one subprogram at level 1 without parameters. In such a program the local and
// the global instructions reach the same words, since the main procedure's frame is also the
// global one.
Bytes MainOnly(const Asm& code, int localBytes = 0) { return Image({{code, 1, localBytes, 0}}); }

struct Outcome {
  interp::Result result;
  std::string output;
};

// Runs `image` on the reference machine and on the fast one; everything
// they show must agree. Returns the fast machine's outcome.
template <typename M>
Outcome RunOn(const Bytes& image, const std::string& input, std::optional<long long> steps) {
  const Bytes exact(image);  // no spare capacity, so a read past the end is caught
  M machine;
  // An ASSERT cannot be used in a function that returns a value, so a refused image is recorded as
  // a failure and the run below is still started.
  const interp::Result loaded = machine.Load(exact);
  EXPECT_EQ(loaded.status, Status::Finished) << loaded.message;
  std::istringstream in(input);
  std::ostringstream out;
  Outcome outcome{machine.Run(in, out, steps), ""};
  outcome.output = out.str();
  return outcome;
}

// Compares the step count and the active frames as well as the visible output. The fast machine
// may execute several instructions as one, and this is where it must still account for them one by
// one.
void ExpectSame(const Outcome& fast, const Outcome& reference) {
  EXPECT_EQ(fast.output, reference.output);
  EXPECT_EQ(fast.result.status, reference.result.status);
  EXPECT_EQ(fast.result.message, reference.result.message);
  EXPECT_EQ(fast.result.subprogram, reference.result.subprogram);
  EXPECT_EQ(fast.result.codeAddress, reference.result.codeAddress);
  EXPECT_EQ(fast.result.steps, reference.result.steps);
  EXPECT_EQ(fast.result.frames, reference.result.frames);
}

// The default limit of 100000 instructions turns an endless loop into a run-time error with the
// message "step limit", so no test hangs on one. A program that legitimately needs more must pass
// its own limit, or std::nullopt to run without one.
Outcome RunImage(const Bytes& image, const std::string& input = "",
                 std::optional<long long> steps = 100000) {
  const Outcome fast = RunOn<interp::Machine>(image, input, steps);
  ExpectSame(fast, RunOn<interp::ReferenceMachine>(image, input, steps));
  return fast;
}

// Runs a program that must end normally; returns what it printed.
std::string Output(const Bytes& image, const std::string& input = "") {
  const Outcome outcome = RunImage(image, input);
  EXPECT_EQ(outcome.result.status, Status::Finished) << outcome.result.message;
  return outcome.output;
}

// ---- loading ----

struct Refusal {
  const char* name;
  // Changes a copy of a valid image in one respect. The lambdas capture nothing, which is what
  // lets them convert to a plain function pointer.
  void (*spoil)(Bytes&);
  const char* reason;
};

// Starts from an image that loads and spoils one field at a time, so that a refusal can be put
// down to that field. Table entries have 7 bytes: entry 1 starts at 128 with its level at 134;
// entry 2 starts at 135 with the address, followed by local bytes at 137, parameter bytes at 139
// and the level at 141. The text searched for is a part of the message, not the whole of it.
TEST(Loading, RefusesMalformedFiles) {
  const Refusal cases[] = {
      {"empty file", [](Bytes& f) { f.clear(); }, "whole number"},
      {"partial record", [](Bytes& f) { f.push_back(0); }, "whole number"},
      {"HighBlock too large", [](Bytes& f) { SetWord(f, 2, GetWord(f, 2) + 1); }, "HighBlock"},
      {"extra record", [](Bytes& f) { f.resize(f.size() + 128, 0); }, "HighBlock"},
      {"FormatTag", [](Bytes& f) { SetWord(f, 8, 1112); }, "FormatTag"},
      {"reserved word", [](Bytes& f) { SetWord(f, 6, 1); }, "reserved"},
      {"CodeEnd at the code start", [](Bytes& f) { SetWord(f, 0, 1920); }, "CodeEnd"},
      {"CodeEnd past the file", [](Bytes& f) { SetWord(f, 0, static_cast<int>(f.size()) + 1); },
       "CodeEnd"},
      {"ProcCount 0", [](Bytes& f) { SetWord(f, 4, 0); }, "ProcCount"},
      {"ProcCount 257", [](Bytes& f) { SetWord(f, 4, 257); }, "ProcCount"},
      {"negative CodeAddress", [](Bytes& f) { SetWord(f, 135, 0xFFFF); }, "CodeAddress"},
      {"CodeAddress at CodeEnd", [](Bytes& f) { SetWord(f, 135, GetWord(f, 0) - 1920); },
       "CodeAddress"},
      {"negative LocalBytes", [](Bytes& f) { SetWord(f, 137, 0xFFFE); }, "LocalBytes"},
      {"odd ParamBytes", [](Bytes& f) { SetWord(f, 139, 3); }, "ParamBytes"},
      {"negative ParamBytes", [](Bytes& f) { SetWord(f, 139, 0xFFFE); }, "ParamBytes"},
      {"level 0", [](Bytes& f) { f[141] = 0; }, "ProcLevel"},
      {"main not at level 1", [](Bytes& f) { f[134] = 2; }, "subprogram 1 is at level 2"},
  };
  // Subprogram 2 is used, so its entry (at 135) is checked too.
  const Bytes good = Image({{Asm().End()}, {Asm().End(), 2}});
  for (const Refusal& c : cases) {
    // A fresh copy for each case: without it the damage of one case would carry over and the next
    // refusal could come from the wrong field.
    Bytes file = good;
    c.spoil(file);
    interp::Machine machine;
    const interp::Result result = machine.Load(file);
    EXPECT_EQ(result.status, Status::Refused) << c.name;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << c.name << ": " << result.message;
  }
}

// One machine, loaded with a longer image, then a shorter one, and run: each
// run finds the word above its stack zero, not the longer image's bytes or
// what the last run stored there.
TEST(Loading, EveryRunStartsWithTheDataAreaZero) {
  const auto program = [](int padding) {
    Asm p;
    // The main procedure has no locals, so its stack starts at offset 0. The Store needs the words
    // at 0 and 2 for its address and value, and puts 7 into the word at 4, where no push of this
    // program reaches. A later run that did not clear the area would print 7.
    p(Op::LoadLocalW).Word(4).PutInt()(Op::AddrLocalW).Word(4).Lit(7)(Op::Store).End();
    // These bytes lie behind the End and are not executed. They are not zero, so if they survived
    // the loading of a shorter image, the first load would print something other than 0.
    for (int i = 0; i < padding; ++i) p.Byte(isa::Code(Op::Lit0) + 1);
    return MainOnly(p);
  };
  interp::Machine machine;
  std::ostringstream out;
  // Loads the long image without running it, then the short one for two runs, the long one for one
  // and the short one again for one. That makes four runs, hence four zeros; the stream is shared
  // by them to collect the digits.
  for (const auto& [padding, runs] : {std::pair{64, 0}, {0, 2}, {64, 1}, {0, 1}}) {
    const Bytes exact(program(padding));
    ASSERT_EQ(machine.Load(exact).status, Status::Finished);
    for (int run = 0; run < runs; ++run) {
      std::istringstream in;
      EXPECT_EQ(machine.Run(in, out).status, Status::Finished);
    }
  }
  EXPECT_EQ(out.str(), "0000");
}

TEST(Loading, AcceptsTheBoundsAndIgnoresUnusedEntries) {
  // One code byte: CodeEnd 1921, the lowest allowed.
  Bytes smallest = MainOnly(Asm()(Op::Return));
  EXPECT_EQ(GetWord(smallest, 0), 1921);
  // A level of 0 and a negative LocalBytes would be refused in an entry that is in use, as
  // RefusesMalformedFiles shows. Here ProcCount is 1, so entry 2 must not be looked at.
  smallest[isa::ProcEntryOffset(2) + 6] = 0;  // entry 2 is past ProcCount
  SetWord(smallest, isa::ProcEntryOffset(2) + 2, 0xFFFF);
  EXPECT_EQ(Output(smallest), "");

  // CodeEnd 32768, the highest allowed; the main procedure starts at the last byte.
  Bytes largest(258 * isa::kRecordSize, 0);
  std::uint8_t header[isa::kHeaderBytes];
  // 32768 does not fit a signed 16-bit number, so CodeEnd is passed as -32768, which has the same
  // bits. The file has 258 records, 33024 bytes, and so extends beyond that end.
  codegen::BuildHeader(static_cast<std::int16_t>(-32768), 258, 1, header);
  std::copy(std::begin(header), std::end(header), largest.begin());
  // Entry 1 gets the address 32767 - 1920 = 30847, which makes the Return at file offset 32767 the
  // whole program: the last byte before CodeEnd.
  SetWord(largest, 128, 32767 - 1920);
  largest[134] = 1;
  largest[32767] = isa::Code(Op::Return);
  EXPECT_EQ(Output(largest), "");
  // One more than the highest end. The file is still long enough to contain that byte, so the
  // refusal comes from the limit on CodeEnd and not from the size of the file.
  SetWord(largest, 0, 32769);
  EXPECT_EQ(interp::Machine().Load(largest).status, Status::Refused);
}

// ---- values and operators ----

struct ValueCase {
  const char* name;
  Asm code;  // pushes one integer
  const char* printed;
};

// Each case pushes one integer and the loop adds the instructions that print it. The cases fix the
// arithmetic: results wrap to 16 bits, so 300 * 300 = 90000 gives 90000 - 65536 = 24464; division
// drops the fraction, so -7 / 2 is -3; mod takes the sign of the divisor, so -7 mod 3 is 2 and 7
// mod -3 is -2. The last one reads address 8 and finds the file's FormatTag, so memory below the
// data area can be read.
TEST(Values, ArithmeticLogicAndComparisons) {
  const ValueCase cases[] = {
      {"literal word", Asm().Lit(-1000), "-1000"},
      {"literal byte", Asm()(Op::LitByte).Byte(200), "200"},
      {"literal -1", Asm()(Op::LitMinus1), "-1"},
      {"literal 15", Asm()(isa::OpPlus(Op::Lit0, 15)), "15"},
      {"add wraps", Asm().Lit(32767).Lit(1)(Op::Add), "-32768"},
      {"sub", Asm().Lit(-5).Lit(7)(Op::Sub), "-12"},
      {"mul wraps", Asm().Lit(300).Lit(300)(Op::Mul), "24464"},
      {"neg", Asm().Lit(-32767)(Op::Neg), "32767"},
      {"neg of -32768 wraps", Asm().Lit(-32768)(Op::Neg), "-32768"},
      {"div truncates", Asm().Lit(-7).Lit(2)(Op::Div), "-3"},
      {"div by negative", Asm().Lit(7).Lit(-2)(Op::Div), "-3"},
      {"div both negative", Asm().Lit(-7).Lit(-2)(Op::Div), "3"},
      {"div -32768 by -1 wraps", Asm().Lit(-32768).Lit(-1)(Op::Div), "-32768"},
      {"mod", Asm().Lit(7).Lit(3)(Op::Mod), "1"},
      {"mod negative dividend", Asm().Lit(-7).Lit(3)(Op::Mod), "2"},
      {"mod negative divisor", Asm().Lit(7).Lit(-3)(Op::Mod), "-2"},
      {"mod both negative", Asm().Lit(-7).Lit(-3)(Op::Mod), "-1"},
      {"mod exact negative", Asm().Lit(-6).Lit(3)(Op::Mod), "0"},
      {"and of nonzero words", Asm().Lit(2).Lit(4)(Op::And), "1"},
      {"and with zero", Asm().Lit(2).Lit(0)(Op::And), "0"},
      {"or", Asm().Lit(0).Lit(-5)(Op::Or), "1"},
      {"or of zeros", Asm().Lit(0).Lit(0)(Op::Or), "0"},
      {"not of nonzero", Asm().Lit(7)(Op::Not), "0"},
      {"not of zero", Asm().Lit(0)(Op::Not), "1"},
      {"lt is signed", Asm().Lit(-1).Lit(1)(Op::Lt), "1"},
      {"gt is signed", Asm().Lit(-1).Lit(1)(Op::Gt), "0"},
      {"le equal", Asm().Lit(-3).Lit(-3)(Op::Le), "1"},
      {"ge", Asm().Lit(-32768).Lit(32767)(Op::Ge), "0"},
      {"eq", Asm().Lit(5).Lit(5)(Op::Eq), "1"},
      {"ne", Asm().Lit(5).Lit(5)(Op::Ne), "0"},
      {"dup", Asm().Lit(21)(Op::Dup)(Op::Add), "42"},
      {"length of a literal", Asm().Str("hello")(Op::Length), "5"},
      {"fetch below the data area", Asm().Lit(8)(Op::Fetch), "1113"},
  };
  for (const ValueCase& c : cases) {
    // The case is const and PutInt and End append to the assembler they are called on, so the
    // program is completed in a copy.
    Asm program = c.code;
    EXPECT_EQ(Output(MainOnly(program.PutInt().End())), c.printed) << c.name;
  }
}

struct StringCase {
  std::string s;
  std::string t;
  const char* relations;  // = /= <= < >= >, each 1 or 0
};

TEST(Values, StringRelations) {
  const StringCase cases[] = {
      {"ABC", "ABC", "101010"},    {"AB", "ABC", "011100"},  {"ABC", "AB", "010011"},
      {"B", "AB", "010011"},       {"", "", "101010"},       {"", "A", "011100"},
      {"\xC8", "A", "010011"},  // unsigned bytes: 200 sorts after 65
  };
  // The order must match the digits in `relations`. For "AB" against "ABC" the answers to = /= <=
  // < >= > are 0 1 1 1 0 0, because a string that is the beginning of another sorts before it.
  const Op relations[] = {Op::StrEq, Op::StrNe, Op::StrLe, Op::StrLt, Op::StrGe, Op::StrGt};
  for (const StringCase& c : cases) {
    Asm program;
    for (Op op : relations) program.Str(c.s).Str(c.t)(op).PutInt();
    EXPECT_EQ(Output(MainOnly(program.End())), c.relations) << c.s << " vs " << c.t;
  }
}

TEST(Values, StringCopyCopiesLengthAndCharacters) {
  // S at 0 (10 bytes); copy a literal, then copy S over a longer string in T at 10.
  Asm program;
  // Puts 11 characters and a length byte into bytes 10 to 21. When S is copied over them later,
  // the length becomes 5 and the old tail remains in memory unseen: the program then prints HELLO,
  // 5, and 0 for the emptied S.
  program(Op::AddrGlobalB).Byte(10).Str("LONGER TEXT")(Op::StrCopy);
  program(Op::AddrGlobalB).Byte(0).Str("HELLO")(Op::StrCopy);
  program(Op::AddrGlobalB).Byte(10)(Op::AddrGlobalB).Byte(0)(Op::StrCopy);
  program(Op::AddrGlobalB).Byte(10).Predef(Predefined::Put);
  program(Op::AddrGlobalB).Byte(10)(Op::Length).PutInt();
  // An empty source empties the target.
  program(Op::AddrGlobalB).Byte(0).Str("")(Op::StrCopy);
  program(Op::AddrGlobalB).Byte(0)(Op::Length).PutInt();
  EXPECT_EQ(Output(MainOnly(program.End(), 30)), "HELLO50");
}

TEST(Values, ArraysThroughIndexedAddresses) {
  // A(0..4) of words at 0; A(I) := I * I for I in 0 .. 4 via opcode 24,
  // then strings of 4 bytes at 10 via opcode 48: B(2) := "XYZ".
  Asm program;
  // Index2 turns the address and the index into address + 2 * index, so A(3) is the word at 6 and
  // A(4) the one at 8. The address is pushed first and stays on the stack until the Store takes it
  // together with the value.
  for (int i = 0; i <= 4; ++i) {
    program(Op::AddrGlobalB).Byte(0).Lit(i)(Op::Index2).Lit(i * i)(Op::Store);
  }
  program(Op::AddrGlobalB).Byte(0).Lit(3)(Op::Index2)(Op::Fetch).PutInt();
  // IndexN takes the element size from its operand: 10 + 2 * 4 = 18, which is the address the next
  // line prints from. "XYZ" with its length byte fills the 4 bytes exactly. Reading A(4)
  // afterwards gives 16 and shows that the array below was left alone.
  program(Op::AddrGlobalB).Byte(10).Lit(2)(Op::IndexN).Byte(4).Str("XYZ")(Op::StrCopy);
  program(Op::AddrGlobalB).Byte(18).Predef(Predefined::Put);
  program(Op::LoadGlobalB).Byte(8).PutInt();
  EXPECT_EQ(Output(MainOnly(program.End(), 30)), "9XYZ16");
}

TEST(Values, LocalIncrementDecrementAndWordForms) {
  Asm program;
  // Offset 300 does not fit in a byte, so these instructions need their word forms. -2 raised
  // three times gives 1, and lowered once gives 0. The global load finds the same word as the
  // local one because this is the main procedure.
  program(Op::AddrLocalW).Word(300).Lit(-2)(Op::Store);
  program(Op::IncLocal).Word(300)(Op::IncLocal).Word(300)(Op::IncLocal).Word(300);
  program(Op::LoadGlobalW).Word(300).PutInt();
  program(Op::DecLocal).Word(300)(Op::LoadLocalW).Word(300).PutInt();
  program(Op::AddrGlobalW).Word(6).Lit(7)(Op::Store);
  // The short load carries its offset in the opcode itself: LoadLocal0 plus 6 reads the word at
  // offset 6, where the 7 was just stored through the global address.
  program(isa::OpPlus(Op::LoadLocal0, 6)).PutInt();
  program(Op::AddrLocalB).Byte(20).Lit(8)(Op::Store)(Op::LoadLocalB).Byte(20).PutInt();
  EXPECT_EQ(Output(MainOnly(program.End(), 302)), "1078");
}

// ---- control ----

TEST(Control, JumpsAndLoops) {
  // for I in 1 .. 5 loop PUTINT(I); end loop;  then a while loop counting down.
  Asm program;
  // The first loop leaves its counter at 6, since the test at the top fails only after the
  // increment that follows printing 5. The second loop counts down from there and prints six
  // dashes.
  const int top = program.Label();
  const int done = program.Label();
  program(Op::AddrLocalW).Word(0).Lit(1)(Op::Store);
  program.Bind(top)(Op::LoadLocalW).Word(0).Lit(5)(Op::Le).Jump(Op::JumpFalse, done);
  program(Op::LoadGlobalB).Byte(0).PutInt();
  program(Op::IncLocal).Word(0).Jump(Op::Jump, top).Bind(done);
  const int again = program.Label();
  const int out = program.Label();
  program.Bind(again)(Op::LoadLocalW).Word(0)(Op::Lit0)(Op::Gt).Jump(Op::JumpFalse, out);
  program(Op::DecLocal).Word(0).Put("-").Jump(Op::Jump, again).Bind(out);
  EXPECT_EQ(Output(MainOnly(program.End(), 2)), "12345------");
}

// case GETINT is when 1 => "A"; when 2 => "B"; when 4 => "D"; [when others => "X"]
Bytes CaseProgram(bool withOthers) {
  // Builds the code of a case statement with its jump table. GETINT supplies the selector, so one
  // image serves for all the inputs, and the "." printed at the end shows that control arrives
  // there whichever branch was taken.
  Asm p;
  const int base = p.Label();
  const int defaultJump = p.Label();
  const int end = p.Label();
  int alt[3];
  for (int& label : alt) label = p.Label();
  const int others = p.Label();
  // The operands are the lowest value, the highest value and the distance to `base`. The
  // alternatives come before the table in the code, so base is a forward label, resolved when
  // Code() runs.
  p.Predef(Predefined::GetInt)(Op::CaseJump).Word(1).Word(4).To(base);
  const char* texts[] = {"A", "B", "D"};
  for (int i = 0; i < 3; ++i) p.Bind(alt[i]).Put(texts[i]).Jump(Op::Jump, end);
  if (withOthers) p.Bind(others).Put("X").Jump(Op::Jump, end);
  // `base` is bound between the Jump opcode and its displacement, so the table entries begin two
  // bytes after it. A selector outside 1 .. 4 executes this Jump, one byte before base, which
  // leads to the others branch or straight to the end.
  p.Bind(defaultJump)(Op::Jump).Bind(base).To(withOthers ? others : end);
  // One displacement for each value from 1 to 4, each counted from the end of its own word. The
  // value 3 has no alternative, so its entry leads back to the default jump and ends up where a
  // selector outside the range does.
  p.To(alt[0]).To(alt[1]).To(defaultJump).To(alt[2]);
  p.Bind(end).Put(".").End();
  return MainOnly(p);
}

TEST(Control, CaseDispatchInsideAndOutsideTheRange) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "A."},  {"2", "B."},  {"3", "X."},      {"4", "D."},
      {"0", "X."},  {"5", "X."},  {"-32768", "X."}, {"32767", "X."},
  };
  for (const auto& [input, printed] : cases) {
    EXPECT_EQ(Output(CaseProgram(true), input), printed) << input;
    // Without an others branch a selector that matches nothing prints nothing of its own, so "X."
    // becomes "." while the other expectations stay as they are.
    const std::string without = std::string(printed) == "X." ? "." : printed;
    EXPECT_EQ(Output(CaseProgram(false), input), without) << input << " without others";
  }
}

TEST(Control, CaseWithOnlyOthersHasAnEmptyRange) {
  Asm p;
  const int base = p.Label();
  const int others = p.Label();
  const int end = p.Label();
  // The lowest value, 32767, is above the highest, -32767, so no selector is in the range and the
  // table has no entries. The selector 0 must therefore go through the Jump that ends at base.
  p.Lit(0)(Op::CaseJump).Word(32767).Word(-32767).To(base);
  p.Bind(others).Put("O").Jump(Op::Jump, end);
  p(Op::Jump).Bind(base).To(others);
  p.Bind(end).End();
  EXPECT_EQ(Output(MainOnly(p)), "O");
}

// ---- calls ----

TEST(Calls, StaticLinksForEachCallOpcodeAndOuterAccess) {
  // 1 main (level 1, G at 0): G := 5; call 2 through 41; PUTINT(G).
  // 2 (level 2, L at 0): L := 10; call 3 through 40; PUTINT(L).
  // 3 (level 3, in 2): L := L + G through 9 and 8; call its sibling 5 through 46.
  // 4 (level 2): PUTINT(G).
  // 5 (level 3, in 2): G := L * 2; call 4 through 41 (from level 3).
  Sub main{Asm(), 1, 2};
  // Trace of the run: G is 5 and L is 10; subprogram 3 makes L = 15; subprogram 5 makes G = 30;
  // subprogram 4 prints 30. Back in 2, the 15 is printed between spaces, and main prints the 30
  // again. A wrong frame found by one of the calls would change one of these numbers.
  main.code(Op::AddrGlobalB).Byte(0).Lit(5)(Op::Store).Call(Op::CallLevel2, 2);
  main.code(Op::LoadGlobalB).Byte(0).PutInt().End();
  Sub two{Asm(), 2, 2};
  two.code(Op::AddrLocalB).Byte(0).Lit(10)(Op::Store).Call(Op::CallInner, 3);
  two.code.Put(" ")(isa::Op::LoadLocal0).PutInt().Put(" ").End();
  Sub three{Asm(), 3, 0};
  // The operands are the number of levels to go outward and the offset in the frame found there.
  // From level 3 one level out is subprogram 2, so both instructions refer to L.
  three.code(Op::AddrOuter).Byte(1).Word(0)(Op::LoadOuter).Byte(1).Word(0);
  three.code(Op::LoadGlobalB).Byte(0)(Op::Add)(Op::Store).Call(Op::CallFar, 5).End();
  Sub four{Asm(), 2, 0};
  four.code(Op::LoadGlobalB).Byte(0).PutInt().End();
  Sub five{Asm(), 3, 0};
  five.code(Op::AddrGlobalB).Byte(0)(Op::LoadOuter).Byte(1).Word(0).Lit(2)(Op::Mul)(Op::Store);
  five.code.Call(Op::CallLevel2, 4).End();
  EXPECT_EQ(Output(Image({main, two, three, four, five})), "30 15 30");
}

TEST(Calls, OuterAccessFollowsTheStaticChainNotTheCallers) {
  // 2 (level 2, X at 0) sets X := depth and recurses through 46 to depth 3;
  // at each depth it calls 3 (level 3, in 2, Y at 0), which sets Y := 99,
  // calls itself once through 46 and prints X one level out: always the X
  // of the activation of 2 it belongs to, never the Y of its caller.
  Sub main{Asm().Lit(1).Call(Op::CallLevel2, 2).End(), 1, 0};
  Sub two{Asm(), 2, 2, 2};
  const int skip = two.code.Label();
  // Copies the parameter into X. The parameter at -16 is the depth, 1 in the first activation.
  two.code(Op::AddrLocalB).Byte(0)(Op::LoadLocalW).Word(-16)(Op::Store);
  two.code(Op::LoadLocal0).Lit(3)(Op::Lt).Jump(Op::JumpFalse, skip);
  two.code(Op::LoadLocal0).Lit(1)(Op::Add).Call(Op::CallFar, 2).Bind(skip);
  two.code.Lit(1).Call(Op::CallInner, 3).End();
  Sub three{Asm(), 3, 2, 2};
  const int leaf = three.code.Label();
  three.code(Op::AddrLocalB).Byte(0).Lit(99)(Op::Store);
  // The parameter says whether to recurse: it is 1 when subprogram 2 calls and 0 in the inner
  // call, so two activations of 3 run for each of 2 and each prints one digit. Following the
  // callers instead of the static chain would make the inner one print the 99 of its caller. The
  // deepest activation of 2 prints first, which gives 33, then 22, then 11.
  three.code(Op::LoadLocalW).Word(-16).Jump(Op::JumpFalse, leaf);
  three.code.Lit(0).Call(Op::CallFar, 3).Bind(leaf);
  three.code(Op::LoadOuter).Byte(1).Word(0).PutInt().End();
  EXPECT_EQ(Output(Image({main, two, three})), "332211");
}

TEST(Calls, RecursiveFunctionWithParameterAndResult) {
  // function FACT (N) is: if N <= 1 then return 1; end if; return N * FACT (N - 1);
  Sub fact{Asm(), 2, 0, 2};
  const int recurse = fact.code.Label();
  fact.code(Op::LoadLocalW).Word(-16).Lit(1)(Op::Le).Jump(Op::JumpFalse, recurse);
  fact.code.Lit(1)(Op::ReturnValue).Bind(recurse);
  // The first N stays on the caller's stack during the call. The call removes its actual and
  // leaves the result in its place, so Mul finds N and FACT (N - 1) as its two operands. For 7
  // this ends in 5040.
  fact.code(Op::LoadLocalW).Word(-16)(Op::LoadLocalW).Word(-16).Lit(1)(Op::Sub);
  fact.code.Call(Op::CallFar, 2)(Op::Mul)(Op::ReturnValue)(Op::EndCode);
  Sub main{Asm().Lit(7).Call(Op::CallLevel2, 2).PutInt().End(), 1, 0};
  EXPECT_EQ(Output(Image({main, fact})), "5040");
}

TEST(Calls, RecursiveMainProcedureHasAFrameForEachActivation) {
  // N := GETINT; if N /= 0 then MAIN; end if; PUTINT(N); also reads its
  // zeroed parameter through the global form.
  Sub main{Asm(), 1, 2, 2};
  // The numbers 1, 2, 3 and 0 are read on the way in, and the printing happens on the way out,
  // innermost first: 0, 3, 2, 1, each followed by the parameter, which is 0. A frame shared
  // between the activations would print the last number read four times.
  const int skip = main.code.Label();
  main.code(Op::AddrGlobalB).Byte(0).Predef(Predefined::GetInt)(Op::Store);
  main.code(Op::LoadGlobalB).Byte(0).Jump(Op::JumpFalse, skip);
  // The recursive call passes an actual because main is declared with two bytes of parameters. The
  // first activation is not called by anyone and still has to find a zero there.
  main.code.Lit(0).Call(Op::CallFar, 1).Bind(skip);
  main.code(Op::LoadGlobalB).Byte(0).PutInt()(Op::LoadGlobalW).Word(-16).PutInt().End();
  EXPECT_EQ(Output(Image({main}), "1 2 3 0"), "00302010");
}

TEST(Calls, OutAndStringParametersHoldAddresses) {
  // procedure SWAP (A, B : out INTEGER) and procedure SHOW (S : STRING).
  Sub swap{Asm(), 2, 2, 4};
  // The parameters hold addresses, A at -18 and B at -16, so a value is read by loading the
  // parameter and then fetching through it. Writing needs the address alone, pushed before the
  // value. The three lines are T := A, A := B and B := T.
  swap.code(Op::AddrLocalB).Byte(0)(Op::LoadLocalW).Word(-18)(Op::Fetch)(Op::Store);
  swap.code(Op::LoadLocalW).Word(-18)(Op::LoadLocalW).Word(-16)(Op::Fetch)(Op::Store);
  swap.code(Op::LoadLocalW).Word(-16)(Op::LoadLocal0)(Op::Store).End();
  Sub show{Asm()(Op::LoadLocalW).Word(-16).Predef(Predefined::PutLine).End(), 2, 0, 2};
  Sub main{Asm(), 1, 4};
  main.code(Op::AddrGlobalB).Byte(0).Lit(1)(Op::Store)(Op::AddrGlobalB).Byte(2).Lit(2)(Op::Store);
  main.code(Op::AddrGlobalB).Byte(0)(Op::AddrGlobalB).Byte(2).Call(Op::CallLevel2, 2);
  main.code(Op::LoadGlobalB).Byte(0).PutInt()(Op::LoadGlobalB).Byte(2).PutInt();
  // The literal pushes its address as a single word, which is why SHOW declares two bytes of
  // parameters and can hand the word on to PUTLINE unchanged.
  main.code.Str("!").Call(Op::CallLevel2, 3).End();
  EXPECT_EQ(Output(Image({main, swap, show})), "21!\n");
}

TEST(Calls, LocalsStartAtZeroInEachCall) {
  // The second call's frame lies where the first one's did, which set L := 7.
  Sub two{Asm()(Op::LoadLocal0).PutInt()(Op::AddrLocalB).Byte(0).Lit(7)(Op::Store).End(), 2, 2};
  Sub main{Asm().Call(Op::CallLevel2, 2).Call(Op::CallLevel2, 2).End()};
  EXPECT_EQ(Output(Image({main, two})), "00");
}

// Locals that do not fill whole words of the host: each is cleared, and the
// word just above them, which the last call's stack left, is not.
TEST(Calls, LocalsAreClearedWholeAndNoFurther) {
  // The locals take 11 bytes, an odd number. The words at 8 and 9 overlap, so that together the
  // six words cover bytes 0 to 10 exactly; byte 11 is the first one beyond the locals and the
  // start of the evaluation stack.
  const int offsets[] = {0, 2, 4, 6, 8, 9};
  Sub two{Asm()(Op::LoadLocalB).Byte(11).PutInt().Put(":"), 2, 11};
  for (int offset : offsets) two.code(Op::LoadLocalB).Byte(offset).PutInt();
  // Fills the locals with ones so that the second call has something to clear. The final Store
  // pushes its target address, the frame plus 9, at byte 11; the word is popped but stays in
  // memory, and that is the number the second call prints before the colon.
  for (int offset : offsets) two.code(Op::AddrLocalB).Byte(offset).Lit(-1)(Op::Store);
  two.code.End();
  Sub main{Asm().Call(Op::CallLevel2, 2).Put(" ").Call(Op::CallLevel2, 2).End()};
  const Bytes image = Image({main, two});
  // Above the locals, the first call left the address of its last store.
  const int frame = GetWord(image, isa::kCodeEndAt) + 2 * isa::kLinkageBytes;
  EXPECT_EQ(Output(image), "0:000000 " + std::to_string(frame + 9) + ":000000");
}

TEST(Calls, LinkageLayout) {
  // Subprogram 2 (two parameters) prints its own number (F - 2), its
  // caller's (F - 12) and the stack top after return (F - 4) less its frame.
  Sub two{Asm(), 2, 4, 4};
  for (int offset : {-2, -12}) two.code(Op::LoadLocalW).Word(offset).PutInt();
  // The stack top after return is where the two actuals began: 14 bytes of linkage plus 4 bytes of
  // parameters below the frame, so the difference is -18.
  two.code(Op::LoadLocalW).Word(-4)(Op::AddrLocalB).Byte(0)(Op::Sub).PutInt();
  // In a call from the main procedure to a subprogram nested directly in it, the words at -8 and
  // -6 hold the same value, so this prints 0. With 2, 1 and -18 before it the output reads
  // "21-180".
  two.code(Op::LoadLocalW).Word(-8)(Op::LoadLocalW).Word(-6)(Op::Sub).PutInt().End();
  Sub main{Asm().Lit(1).Lit(2).Call(Op::CallLevel2, 2).End(), 1, 0};
  EXPECT_EQ(Output(Image({main, two})), "21-180");
}

// The highest frames that fit: subprogram 3's, above main's largest locals
// and subprogram 2's frame, with its locals ending at the end of memory, or
// without locals at the last address a frame starts at; one byte more of
// subprogram 2's locals or of its own overflows the stack.
TEST(Calls, TheHighestFramesFit) {
  const auto image = [](int locals2, int locals3) {
    const Sub main{Asm().Call(Op::CallLevel2, 2).Put("ok").End(), 1, 32767};
    return Image({main, {Asm().Call(Op::CallLevel2, 3).End(), 2, locals2}, {Asm().End(), 2, locals3}});
  };
  // Adds up what lies below subprogram 2's frame: the file up to CodeEnd, main's linkage, main's
  // locals and the linkage of the call. Measuring CodeEnd on an image with other locals is right
  // because the size of the locals does not change the code.
  const int frame2 = GetWord(image(0, 0), isa::kCodeEndAt) + isa::kLinkageBytes + 32767 + isa::kLinkageBytes;
  const int endingLocals = interp::kMemoryBytes - (frame2 + isa::kLinkageBytes);
  // Solved so that subprogram 3's frame, which lies at frame2 + locals2 + 14, starts at 0xFFFF.
  // With one byte more it would start at 0x10000, which no longer fits in a word.
  const int lastFrame = 0xFFFF - isa::kLinkageBytes - frame2;
  const struct {
    int locals2, locals3;
    const char* message;
  } cases[] = {
      {0, endingLocals, ""},
      {0, endingLocals + 1, "stack overflow"},
      {1, endingLocals, "stack overflow"},
      {lastFrame, 0, ""},
      {lastFrame + 1, 0, "stack overflow"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunImage(image(c.locals2, c.locals3));
    EXPECT_EQ(outcome.result.message, c.message) << c.locals2 << " " << c.locals3;
    // "ok" is printed by main after the calls have come back, so it appears when both frames
    // fitted and is missing when the stack overflowed on the way.
    EXPECT_EQ(outcome.output, *c.message ? "" : "ok") << c.locals2 << " " << c.locals3;
  }
}

// A return takes the linkage as it finds it: a word rewritten with its own
// value, or one the return does not read, changes nothing; any other change
// to the words it reads stops the run.
TEST(Calls, AReturnChecksTheLinkageAsItFindsIt) {
  for (const int offset : {-14, -12, -10, -8, -6, -4, -2}) {
    for (const bool same : {true, false}) {
      Sub two{Asm()(Op::AddrLocalW).Word(offset), 2};
      if (same) {
        two.code(Op::LoadLocalW).Word(offset);
      } else {
        // 257 is none of the values that a return accepts in the words it reads in this small
        // program, so writing it counts as a change wherever the return looks.
        two.code.Lit(0x0101);
      }
      two.code(Op::Store).End();
      const Sub main{Asm().Call(Op::CallLevel2, 2).Put("ok").End()};
      const Outcome outcome = RunImage(Image({main, two}));
      // Of the seven linkage words the return reads those at -14, -12, -10 and -4. The words at
      // -8, -6 and -2 can be overwritten without stopping the run. A machine that began to read
      // one of them on return would have to change this line too.
      const bool read = offset != -8 && offset != -6 && offset != -2;
      EXPECT_EQ(outcome.output, same || !read ? "ok" : "") << offset << (same ? " same" : " other");
    }
  }
  // A return address moved past the next statement, still inside the code.
  Sub skip{Asm()(Op::AddrLocalW).Word(-14)(Op::LoadLocalW).Word(-14).Lit(5)(Op::Add)(Op::Store).End(), 2};
  // Put("a") takes 5 bytes: opcode, length and character of the literal, then the call opcode and
  // the routine number. Adding 5 to the return address therefore skips it as a whole, and the run
  // continues with Put("b").
  EXPECT_EQ(Output(Image({{Asm().Call(Op::CallLevel2, 2).Put("a").Put("b").End()}, skip})), "b");
  // A caller rewritten as another subprogram whose locals fit: the run goes on as that one.
  Sub rename{Asm()(Op::AddrLocalW).Word(-12).Lit(3)(Op::Store).End(), 2};
  // The Add finds an empty stack and stops the run right after the return. The subprogram named in
  // that error shows whose frame the machine believes it is in.
  const Sub renamedMain{Asm().Call(Op::CallLevel2, 2)(Op::Add).End()};
  const Outcome renamed = RunImage(Image({renamedMain, rename, {Asm().End(), 2}}));
  EXPECT_EQ(renamed.result.subprogram, 3) << renamed.result.message;
  // A call that is the code's last instruction resumes past it: no return accepts that.
  const Sub main{Asm().Call(Op::CallLevel2, 3).End()};
  // Image lays the code out in order, so the call in subprogram 3 ends exactly at the end of the
  // code. Its return address is then the first one outside, and the return of subprogram 2 refuses
  // it.
  const Outcome last = RunImage(Image({main, {Asm().End(), 2}, {Asm().Call(Op::CallLevel2, 2), 2}}));
  EXPECT_NE(last.result.message.find("linkage overwritten"), std::string::npos) << last.result.message;
}

// ---- predefined routines ----

TEST(Predefined, WriteRoutines) {
  Asm p;
  p.Str("ab").Predef(Predefined::Put).Str("cd").Predef(Predefined::PutLine);
  p.Lit(-32768).PutInt().Lit(0).PutInt().Lit(65).Predef(Predefined::PutChar);
  p.Predef(Predefined::NewLine).End();
  EXPECT_EQ(Output(MainOnly(p)), "abcd\n-327680A\n");
}

TEST(Predefined, ReadRoutines) {
  // GETINT skips blanks, tabs and line ends, takes a sign and stops at the first character that is
  // no digit, which it leaves unread. After -32768 the next character is therefore the x, code
  // 120, followed by the line end, 10, and the y, 121.
  Asm p;
  for (int i = 0; i < 4; ++i) p.Predef(Predefined::GetInt).PutInt().Put(",");
  for (int i = 0; i < 3; ++i) p.Predef(Predefined::GetChar).PutInt().Put(",");
  EXPECT_EQ(Output(MainOnly(p.End()), " \n\t-12 +7 32767\n-32768x\ny"), "-12,7,32767,-32768,120,10,121,");
}

TEST(Predefined, RoutinesAreThoseOfTheShippedDictionary) {
  std::ifstream dictionary(VANTRI_ROOT "/INTERP.DIC");
  ASSERT_TRUE(dictionary) << "INTERP.DIC";
  std::map<std::string, std::pair<int, bool>> declared;  // name -> number, is function
  std::string line;
  while (std::getline(dictionary, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    // Picks the dictionary lines that describe routines of the interpreter: eight fields, the last
    // of them 0, and a third field of 2 or 3, where 3 marks a function. The seventh field is the
    // routine's number. Other lines are passed over without complaint.
    if (fields.size() != 8 || fields[7] != "0" || (fields[2] != "2" && fields[2] != "3")) continue;
    declared[fields[0]] = {std::stoi(fields[6]), fields[2] == "3"};
  }
  std::map<std::string, std::pair<int, bool>> known;
  for (const interp::Routine& r : interp::kRoutines) {
    known[std::string(r.name)] = {static_cast<int>(r.number), r.isFunction};
  }
  // Compares whole maps, so a routine that is missing on either side, has another number or is a
  // function on one side alone makes the test fail.
  EXPECT_EQ(declared, known);
}

// ---- run-time errors ----

struct ErrorCase {
  const char* name;
  Bytes image;
  const char* input;
  const char* message;
};

// Appends a jump to itself behind `body`, which may be empty. The body runs once; after that the
// program can end only by a step limit. The End behind the jump is not reached.
Bytes Looping(const Asm& body) {
  Asm p = body;
  const int top = p.Label();
  p.Bind(top).Jump(Op::Jump, top);
  return MainOnly(p.End());
}

// The images are complete programs that load without complaint and fail while running. RunImage
// runs each on both machines, so the message, the subprogram, the address and the step count must
// also agree between them; the table itself names a part of the message.
TEST(RuntimeErrors, EachErrorStopsTheRunWithItsMessage) {
  // Shared by the cases whose fault belongs to a called subprogram, such as an unbalanced return,
  // which they supply as subprogram 2.
  const Sub main2{Asm().Call(Op::CallLevel2, 2).End()};
  const ErrorCase cases[] = {
      {"division by zero", MainOnly(Asm().Lit(1).Lit(0)(Op::Div).End()), "", "division by zero"},
      {"mod by zero", MainOnly(Asm().Lit(1).Lit(0)(Op::Mod).End()), "", "division by zero"},
      {"opcode 0", MainOnly(Asm().Byte(0)), "", "bad opcode 0"},
      {"opcode 10", MainOnly(Asm().Byte(10)), "", "bad opcode 10"},
      {"opcode 44", MainOnly(Asm().Byte(44)), "", "bad opcode 44"},
      {"opcode 62", MainOnly(Asm().Byte(62)), "", "bad opcode 62"},
      {"opcode 82", MainOnly(Asm().Byte(82)), "", "bad opcode 82"},
      {"opcode 255", MainOnly(Asm().Byte(255)), "", "bad opcode 255"},
      {"running off the code", MainOnly(Asm().Lit(1)), "", "outside the code area"},
      {"operand past the code", MainOnly(Asm()(Op::LitWord).Byte(1)), "", "outside the code area"},
      {"string past the code", MainOnly(Asm()(Op::StrLit).Byte(5).Byte(65)), "", "outside"},
      {"jump out of the code", MainOnly(Asm()(Op::Jump).Word(-100)), "", "outside the code area"},
      {"case table out of the code", MainOnly(Asm().Lit(1)(Op::CaseJump).Word(1).Word(1).Word(900)),
       "", "outside the code area"},
      {"case entry across the end of the code",
       MainOnly(Asm().Lit(1)(Op::CaseJump).Word(1).Word(1).Word(-3)), "", "outside the code area"},
      {"word read past memory", MainOnly(Asm().Lit(-1)(Op::Fetch).End()), "", "out of range"},
      {"local address past memory", MainOnly(Asm()(Op::AddrLocalW).Word(-32768).End()), "",
       "out of range"},
      {"index below memory", MainOnly(Asm().Lit(0).Lit(-1)(Op::Index2).End()), "", "out of range"},
      {"store into the code", MainOnly(Asm().Lit(1920).Lit(0)(Op::Store).End()), "",
       "below the data area"},
      {"string copy into the code", MainOnly(Asm().Lit(100).Str("X")(Op::StrCopy).End()), "",
       "below the data area"},
      {"string copy past memory", MainOnly(Asm().Lit(-1).Str("XY")(Op::StrCopy).End()), "",
       "out of range"},
      {"function without return", MainOnly(Asm()(Op::EndCode)), "", "function ended without return"},
      {"stack underflow", MainOnly(Asm()(Op::Add).End()), "", "stack underflow"},
      {"endless loop", Looping(Asm()), "", "step limit"},
      {"stack overflow by pushing", MainOnly([] {
         // Pushes one word in every round of two instructions. The memory must be full before
         // RunImage's default limit of 100000 steps, or the case would report the step limit
         // instead of the overflow.
         Asm p;
         const int top = p.Label();
         p.Bind(top)(Op::Lit0).Jump(Op::Jump, top);
         return p;
       }()),
       "", "stack overflow"},
      {"stack overflow by recursion", Image({main2, {Asm().Call(Op::CallFar, 2).End(), 2, 100}}), "",
       "stack overflow"},
      {"main procedure too large", Image({{Asm().End(), 1, 32767, 32766}}), "", "stack overflow"},
      {"frames too large",
       Image({{Asm().Call(Op::CallLevel2, 2).End(), 1, 32767}, {Asm().End(), 2, 32767}}), "",
       "stack overflow"},
      {"procedure leaves a value", Image({main2, {Asm().Lit(1).End(), 2}}), "", "not balanced"},
      {"function returns nothing", Image({main2, {Asm()(Op::ReturnValue), 2}}), "", "not balanced"},
      {"function returns two", Image({main2, {Asm().Lit(1).Lit(2)(Op::ReturnValue), 2}}), "",
       "not balanced"},
      {"call of subprogram 0", MainOnly(Asm().Call(Op::CallFar, 0).End()), "", "no subprogram 0"},
      {"call past ProcCount", Image({main2, {Asm().Call(Op::CallFar, 3).End(), 2}}), "",
       "no subprogram 3"},
      {"40 to a level-3 callee", Image({{Asm().Call(Op::CallInner, 2).End()}, {Asm().End(), 3}}), "",
       "bad call"},
      {"41 to a level-3 callee", Image({{Asm().Call(Op::CallLevel2, 2).End()}, {Asm().End(), 3}}),
       "", "bad call"},
      {"46 to a deeper callee", Image({{Asm().Call(Op::CallFar, 2).End()}, {Asm().End(), 3}}), "",
       "bad call"},
      {"actuals missing", Image({{Asm().Lit(1).Call(Op::CallLevel2, 2).End()}, {Asm().End(), 2, 0, 4}}),
       "", "bad call"},
      {"unknown routine 0", MainOnly(Asm().Call(Op::CallPredef, 0).End()), "", "routine 0"},
      {"unknown routine 10", MainOnly(Asm().Call(Op::CallPredef, 10).End()), "", "routine 10"},
      {"routine without its actual", MainOnly(Asm().Predef(Predefined::PutInt).End()), "",
       "stack underflow"},
      {"level difference beyond main", MainOnly(Asm()(Op::LoadOuter).Byte(1).Word(0).End()), "",
       "level difference"},
      {"overwritten linkage",
       Image({main2, {Asm()(Op::AddrLocalW).Word(-14).Lit(0)(Op::Store).End(), 2}}), "",
       "linkage overwritten"},
      {"overwritten linkage under a result",
       Image({{Asm().Call(Op::CallLevel2, 2).End()},
              {Asm()(Op::AddrLocalW).Word(-12).Lit(9)(Op::Store).Lit(1)(Op::ReturnValue), 2}}),
       "", "linkage overwritten"},
      {"GETINT without digits", MainOnly(Asm().Predef(Predefined::GetInt).End()), " - 5",
       "no integer"},
      {"GETINT at end of input", MainOnly(Asm().Predef(Predefined::GetInt).End()), " \n",
       "no integer"},
      {"GETINT too large", MainOnly(Asm().Predef(Predefined::GetInt).End()), "32768", "out of range"},
      {"GETINT too small", MainOnly(Asm().Predef(Predefined::GetInt).End()), "-32769",
       "out of range"},
      {"GETCHAR at end of input", MainOnly(Asm().Predef(Predefined::GetChar).End()), "",
       "end of input"},
  };
  for (const ErrorCase& c : cases) {
    const Outcome outcome = RunImage(c.image, c.input);
    EXPECT_EQ(outcome.result.status, Status::RuntimeError) << c.name;
    EXPECT_NE(outcome.result.message.find(c.message), std::string::npos)
        << c.name << ": " << outcome.result.message;
  }
}

TEST(RuntimeErrors, ReportTheSubprogramAndItsCodeAddress) {
  // The division is at offset 11 of subprogram 2's code.
  Sub main{Asm().Call(Op::CallLevel2, 2).End()};
  // Put("x") takes 5 bytes and each literal 3, so the division lies at 5 + 3 + 3 = 11. The address
  // is reported relative to the subprogram and belongs to the failing instruction, not to the one
  // after it.
  Sub two{Asm().Put("x").Lit(1).Lit(0)(Op::Div).End(), 2};
  const Outcome outcome = RunImage(Image({main, two}));
  EXPECT_EQ(outcome.result.status, Status::RuntimeError);
  EXPECT_EQ(outcome.result.subprogram, 2);
  EXPECT_EQ(outcome.result.codeAddress, 11);
  EXPECT_EQ(outcome.output, "x");  // what was written before the error stays written
}

TEST(RuntimeErrors, StepLimitCountsInstructions) {
  Asm code;
  // A jump with displacement 0 goes to the next instruction. Four of them take 4 * 3 = 12 bytes,
  // so the Return is at 12, which is the address reported when the limit of 4 stops the run before
  // it.
  for (int i = 0; i < 4; ++i) code(Op::Jump).Word(0);
  const Bytes five = MainOnly(code(Op::Return));
  // Five instructions, the last one the return: exactly five steps suffice.
  EXPECT_EQ(RunImage(five, "", 5).result.status, Status::Finished);
  const Outcome outcome = RunImage(five, "", 4);
  EXPECT_EQ(outcome.result.status, Status::RuntimeError);
  EXPECT_EQ(outcome.result.message, "step limit of 4 instructions reached");
  EXPECT_EQ(outcome.result.codeAddress, 12);
}

// Random damage to valid images must end in one of the three outcomes,
// never in a crash or an access outside memory (the sanitizers watch).
TEST(Robustness, DamagedImagesNeverCrashTheMachine) {
  // The seeds cover different paths: a jump table that reads input, an endless loop with output,
  // and a recursive function with a parameter and a result.
  std::vector<Bytes> seeds = {CaseProgram(true), Looping(Asm().Put("x"))};
  {
    Sub fact{Asm(), 2, 0, 2};
    const int recurse = fact.code.Label();
    fact.code(Op::LoadLocalW).Word(-16).Lit(1)(Op::Le).Jump(Op::JumpFalse, recurse);
    fact.code.Lit(1)(Op::ReturnValue).Bind(recurse)(Op::LoadLocalW).Word(-16);
    fact.code(Op::LoadLocalW).Word(-16).Lit(1)(Op::Sub).Call(Op::CallFar, 2)(Op::Mul);
    fact.code(Op::ReturnValue)(Op::EndCode);
    seeds.push_back(Image({{Asm().Lit(7).Call(Op::CallLevel2, 2).PutInt().End()}, fact}));
  }
  // A fixed seed, and a generator whose sequence the C++ standard defines, so a failing round
  // comes back when the test is run again.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    Bytes image = seeds[round % seeds.size()];
    const int codeEnd = GetWord(image, 0);
    // Between one and four bytes are replaced. About a quarter of the hits are drawn from the
    // range that starts at the subprogram table, the rest from the code alone. The header is left
    // as it is, so codeEnd remains valid for computing the range.
    for (int hits = 1 + static_cast<int>(random() % 4); hits > 0; --hits) {
      const bool inTable = random() % 4 == 0;
      const int low = inTable ? 128 : isa::kCodeAreaStart;
      const int at = low + static_cast<int>(random() % (codeEnd - low));
      image[at] = static_cast<std::uint8_t>(random());
    }
    // Many damaged tables are refused on loading, which is one of the permitted outcomes. Those
    // that load go on to both machines, with a limit of 2000 steps because damaged jumps often
    // loop.
    if (interp::Machine().Load(image).status != Status::Finished) continue;
    const interp::Result result = RunImage(image, "3 -5 x", 2000).result;
    EXPECT_TRUE(result.status == Status::Finished || !result.message.empty());
  }
}

TEST(Robustness, BadBytesNeverReachedDoNoHarm) {
  // Past the end: bytes that are no instruction and a word cut short. The
  // jump lands inside the LIT's operand, which reads as CALLP 3.
  Asm p;
  p.Lit(7)(Op::Jump).Word(1)(Op::LitWord).Byte(isa::Code(Op::CallPredef)).Byte(3);
  p.End().Byte(0).Byte(255)(Op::LitWord).Byte(1);
  EXPECT_EQ(Output(MainOnly(p)), "7");
}

// ---- compiled programs ----

struct Program {
  const char* name;
  const char* source;
  const char* input;
  const char* output;
};

// Compiles `source` in-process; the object file, or a failed expectation.
Bytes Compiled(const std::string& source, const testing_support::CompileInput* with = nullptr) {
  // `with` may be null. When given, it supplies the other settings, such as the files an INCLUDE
  // can find, and its own source is replaced by `source`. After a failed compilation the failure
  // is already recorded, so callers just skip an empty object.
  testing_support::CompileInput input;
  if (with != nullptr) input = *with;
  input.source = source;
  const testing_support::CompileResult compiled = testing_support::Compile(input);
  EXPECT_EQ(compiled.status, 0) << compiled.console;
  return compiled.object;
}

// Used twice: for checking the output, and in the step limit sweep below, which runs a program
// once for every count up to its length. The time of that sweep grows with the square of the
// steps, so programs added here should stay short.
const Program kPrograms[] = {
    {"arithmetic and relations with negative operands", R"(
procedure Arith is
   A, B, C, D, M : INTEGER;
begin
   A := -7; B := 2; C := 7; D := -2;
   PUTINT(A / B); PUTCHAR(' ');
   PUTINT(A mod B); PUTCHAR(' ');
   PUTINT(C / D); PUTCHAR(' ');
   PUTINT(C mod D); PUTCHAR(' ');
   PUTINT(A mod D); PUTCHAR(' ');
   PUTINT(-A * D); PUTCHAR(' ');
   M := 32767; M := M + 1;
   PUTINT(M); PUTCHAR(' ');
   PUTINT(A < B); PUTINT(A > D); PUTINT(A <= -7);
   PUTINT(B >= C); PUTINT(A = -7); PUTINT(A /= -7);
end;
)", "", "-3 1 -3 -1 -1 -14 -32768 101010"},
    {"short-circuit and logical forms", R"(
procedure Short is
   A, B : INTEGER;
begin
   A := 10; B := 0;
   if B /= 0 and then A / B > 1 then PUT("big"); else PUT("safe"); end if;
   if B = 0 or else A / B > 1 then PUT(" zero"); end if;
   B := 5;
   if B /= 0 and then A / B > 1 then PUT(" two"); end if;
   if B = 0 or else A / B > 3 then PUT(" never"); else PUT(" at most 3"); end if;
   if A > 0 and B > 0 then PUT(" and"); end if;
   if A < 0 or B < 0 then PUT(" never"); end if;
   if not (A < 0) then PUT(" not"); end if;
end;
)", "", "safe zero two at most 3 and not"},
    {"every loop form", R"(
procedure Loops is
   N : INTEGER;
begin
   for I in 1 .. 3 loop PUTINT(I); end loop;
   PUTCHAR(' ');
   for I in reverse 3 .. 1 loop PUTINT(I); end loop;
   PUTCHAR(' ');
   for I in 5 .. 4 loop PUTINT(I); end loop;
   for I in -2 .. 0 loop PUTINT(I); end loop;
   PUTCHAR(' ');
   N := 0;
   while N < 3 loop N := N + 1; PUTINT(N); end loop;
   PUTCHAR(' ');
   loop N := N - 1; exit when N = 0; PUTINT(N); end loop;
   PUTCHAR(' ');
   for I in 1 .. 3 loop
      loop exit; end loop;
      for J in 1 .. 3 loop exit when J > I; PUTINT(J); end loop;
   end loop;
   PUTCHAR(' ');
   N := 2;
   for I in 1 .. N loop N := 4; PUTINT(I); end loop;
end;
)", "", "123 321 -2-10 123 21 112123 1234"},
    {"case with and without others", R"(
procedure Cases is
   N : INTEGER;
   K : constant := -5;
begin
   loop
      N := GETINT;
      exit when N = 99;
      case N is
         when 1 => PUT("one");
         when 2 # 3 => PUT("few");
         when 10 => PUT("ten");
         when others => PUT("other");
      end case;
      case N is
         when 2 => PUT("!");
         when K => PUT("k");
         when 3 => PUT("?");
      end case;
      PUT(",");
   end loop;
end;
)", "1 2 3 4 10 11 0 -5 -32768 99", "one,few!,few?,other,ten,other,other,otherk,other,"},
    {"blocks", R"(
procedure Blocks is
   X : INTEGER;
begin
   X := 1;
   declare
      X : INTEGER;
      Y : INTEGER;
   begin
      X := 2; Y := 3;
      PUTINT(X + Y);
      declare
         Z : INTEGER;
      begin
         Z := X * 10;
         PUTINT(Z);
      end;
   end;
   begin
      PUTINT(X);
   end;
end;
)", "", "5201"},
    {"outer levels through 8 and 9, calls through 40, 41 and 46", R"(
procedure Outer is
   G : INTEGER;
   procedure Bump is
   begin
      G := G + 10;
   end;
   procedure Two is
      L : INTEGER;
      procedure Helper is
      begin
         L := L + 1;
      end;
      procedure Three is
         procedure Four is
         begin
            L := L + 100;
            G := G + 1;
            Bump;
         end;
      begin
         L := L * 2;
         Helper;
         Four;
      end;
   begin
      L := 5;
      Three;
      PUTINT(L);
   end;
begin
   G := 0;
   Two;
   PUTCHAR(' ');
   PUTINT(G);
end;
)", "", "111 11"},
    {"functions, recursive and mutually recursive", R"(
procedure Funcs is
   function Fib(N : INTEGER) return INTEGER is
   begin
      if N < 2 then return N; end if;
      return Fib(N - 1) + Fib(N - 2);
   end;
   function Even(N : INTEGER) return BOOLEAN is
      function Odd(M : INTEGER) return BOOLEAN is
      begin
         if M = 0 then return FALSE; end if;
         return Even(M - 1);
      end;
   begin
      if N = 0 then return TRUE; end if;
      return Odd(N - 1);
   end;
   function Seven return INTEGER is
   begin
      return 7;
   end;
begin
   PUTINT(Fib(10)); PUTCHAR(' ');
   PUTINT(Fib(Seven)); PUTCHAR(' ');
   if Even(10) then PUT("even"); end if;
   if not Even(7) then PUT(" odd"); end if;
end;
)", "", "55 13 even odd"},
    {"a recursive main procedure", R"(
procedure Again is
   N : INTEGER;
begin
   N := GETINT;
   if N /= 0 then
      Again;
   end if;
   PUTINT(N);
end;
)", "4 5 6 0", "0654"},
    {"@ actuals and out parameters", R"(
procedure Refs is
   X, Y : INTEGER;
   A : array (3) of INTEGER;
   procedure Swap(P, Q : out INTEGER) is
      T : INTEGER;
   begin
      T := P; P := Q; Q := T;
   end;
   procedure Bump(V : out INTEGER) is
   begin
      V := V + 1;
   end;
   procedure Twice(V : out INTEGER) is
   begin
      V := V * 2;
      Bump(@V);
   end;
begin
   X := 1; Y := 2;
   Swap(@X, @Y);
   PUTINT(X); PUTINT(Y); PUTCHAR(' ');
   A(2) := 5;
   Twice(@A(2));
   PUTINT(A(2)); PUTCHAR(' ');
   Bump(@A(0)); Bump(@A(0));
   PUTINT(A(0));
end;
)", "", "21 11 2"},
    {"arrays, string copy, comparison and the length attribute", R"(
procedure Strs is
   S : STRING(10);
   T : STRING(10);
   Names : array (2) of STRING(5);
   A : array (4) of INTEGER;
   procedure Show(X : STRING) is
   begin
      PUT("["); PUT(X); PUT("]");
   end;
begin
   S := "abc";
   T := S;
   Show(T);
   PUTINT(T`MLENGTH);
   T := "";
   PUTINT(T`MLENGTH);
   PUTINT(S`MAX);
   Names(0) := "x";
   Names(2) := "zz";
   Show(Names(2));
   Show(Names(0));
   PUTINT(A`MAX);
   for I in 0 .. A`MAX loop A(I) := I * 10; end loop;
   PUTINT(A(A`MAX) + A(1));
   PUTCHAR(' ');
   PUTINT(S = "abc"); PUTINT(S < "abd"); PUTINT(S > "ab"); PUTINT("" < S);
   PUTINT(S /= T); PUTINT(S >= "abc"); PUTINT(S <= "ab");
end;
)", "", "[abc]3010[zz][x]450 1111110"},
    {"reading integers and characters", R"(
procedure Echo is
   C : CHARACTER;
   N : INTEGER;
begin
   N := GETINT;
   PUTINT(N * 2);
   NEWLINE;
   loop
      C := GETCHAR;
      exit when C = '.';
      PUTCHAR(C);
   end loop;
   PUTINT(INTEGER(GETCHAR));
   PUTLINE("!");
end;
)", "  -21\nab c.\n", "-42\n\nab c10!\n"},
};

TEST(CompiledPrograms, PrintWhatEachConstructComputes) {
  for (const Program& program : kPrograms) {
    // An empty object means that Compiled has already reported the failure; going on to the next
    // program keeps one broken construct from hiding the results of the others.
    const Bytes object = Compiled(program.source);
    if (object.empty()) continue;
    const Outcome outcome = RunImage(object, program.input);
    EXPECT_EQ(outcome.result.status, Status::Finished) << program.name << ": " << outcome.result.message;
    EXPECT_EQ(outcome.output, program.output) << program.name;
  }
}

// END_OF_FILE and END_OF_LINE look ahead without reading: "$" marks each
// place where END_OF_LINE holds before a character is read, "|" the end.
// As in Ada, the line end of the last line is left unread.
TEST(CompiledPrograms, EndOfFileAndEndOfLineLookAhead) {
  // For "ab\ncd\n" the first line end gives "$" and is then read and printed. At the second one
  // END_OF_FILE already holds, so the loop ends without reading it; both functions are true at
  // that point and "|" follows, which gives "ab$\ncd|".
  const Bytes object = Compiled(R"(
procedure Copy is
   C : CHARACTER;
begin
   while not END_OF_FILE loop
      if END_OF_LINE then PUT("$"); end if;
      C := GETCHAR;
      PUTCHAR(C);
   end loop;
   if END_OF_LINE and END_OF_FILE then PUT("|"); end if;
end;
)");
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"ab\ncd\n", "ab$\ncd|"}, {"ab\ncd", "ab$\ncd|"}, {"", "|"}, {"\n", "|"}, {"\n\n", "$\n|"},
      {"x", "x|"}, {"ab\n\n\n", "ab$\n$\n|"}, {"\nx\n", "$\nx|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Output(object, c.input), c.output) << '"' << c.input << '"';
}

// Standard input comes through a pipe in blocks; END_OF_FILE takes a line
// end to look past it and puts it back, also when that line end was the
// last byte of a block and looking past it read the next one.
TEST(CompiledPrograms, EndOfFileLooksPastALineEndAtTheEndOfABlock) {
  const Bytes object = Compiled(R"(
procedure Count is
   C : CHARACTER;
   N : INTEGER;
begin
   N := 0;
   while not END_OF_FILE loop
      C := GETCHAR;
      N := N + 1;
   end loop;
   PUTINT(N);
   PUTCHAR(C);
end;
)");
  // 4095 letters make the line end byte 4096 of the input. The program counts 4095 letters, that
  // line end and the b, which is 4097; the closing line end is not read, so the last character is
  // b.
  const std::string input = std::string(4095, 'a') + "\nb\n";
  // A pipe can be read once, so each machine gets a new one with the same content.
  for (bool fast : {true, false}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The whole input is written before anyone reads. This works because the 4098 bytes fit into
    // the pipe; an input larger than its capacity would make the write wait for a reader that has
    // not started yet.
    ASSERT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(ends[1]);
    // The writing end has been closed by now. Had it stayed open, reading past the last byte would
    // wait for more data instead of finding the end of the input.
    interp::InputBuffer buffer(ends[0]);
    std::istream in(&buffer);
    std::ostringstream out;
    interp::Machine machine;
    interp::ReferenceMachine reference;
    // The comma loads the object first and then yields the result of the run. The machine that is
    // not chosen is neither loaded nor run, so it takes nothing from the pipe.
    const interp::Result result = fast ? (machine.Load(object), machine.Run(in, out))
                                       : (reference.Load(object), reference.Run(in, out));
    ::close(ends[0]);
    EXPECT_EQ(result.status, Status::Finished) << result.message;
    EXPECT_EQ(out.str(), "4097b") << (fast ? "fast machine" : "reference machine");
  }
}

struct FailingProgram {
  const char* name;
  const char* source;
  // The number of the subprogram in which the error must be reported: 1 is the main procedure, 2
  // the one declared inside it.
  int subprogram;
  const char* message;
};

// The index cases work because there is no check against the array's bounds, just one of the final
// address. A(-500) lies 1000 bytes before A, which in so short a program is below the end of the
// code. A(32000) lies 64000 bytes behind A and passes the end of memory.
TEST(CompiledPrograms, RunTimeErrors) {
  const FailingProgram cases[] = {
      {"division by zero", R"(
procedure P is
   A : INTEGER;
   procedure Q is
   begin
      A := 1 / A;
   end;
begin
   A := 0;
   Q;
end;
)", 2, "division by zero"},
      {"function without return", R"(
procedure P is
   function F return INTEGER is
   begin
      if FALSE then return 1; end if;
   end;
begin
   PUTINT(F);
end;
)", 2, "function ended without return"},
      {"endless recursion", "procedure P is begin P; end;", 1, "stack overflow"},
      {"endless loop", "procedure P is begin loop null; end loop; end;", 1, "step limit"},
      {"store below the data area", R"(
procedure P is
   A : array (2) of INTEGER;
begin
   A(-500) := 1;
end;
)", 1, "below the data area"},
      {"index beyond memory", R"(
procedure P is
   A : array (2) of INTEGER;
begin
   A(32000) := 1;
end;
)", 1, "out of range"},
      {"GETINT at end of input", "procedure P is begin PUTINT(GETINT); end;", 1, "no integer"},
  };
  for (const FailingProgram& c : cases) {
    const Bytes object = Compiled(c.source);
    if (object.empty()) continue;
    const Outcome outcome = RunImage(object);
    EXPECT_EQ(outcome.result.status, Status::RuntimeError) << c.name;
    EXPECT_EQ(outcome.result.subprogram, c.subprogram) << c.name;
    EXPECT_NE(outcome.result.message.find(c.message), std::string::npos)
        << c.name << ": " << outcome.result.message;
  }
}

TEST(CompiledPrograms, EveryExamplePrintsWhatItsCommentSays) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(VANTRI_ROOT) / "examples";
  // Holds the examples themselves too, so the loop below takes its programs from the same map that
  // serves the INCLUDE lookups.
  testing_support::CompileInput others;  // every file of the folder, for INCLUDE
  for (const auto& entry : fs::directory_iterator(folder)) {
    others.files[entry.path().filename().string()] =
        testing_support::ReadFile(entry.path().string());
  }
  int examples = 0;
  for (const auto& [name, text] : others.files) {
    if (!name.ends_with(".adb")) continue;
    ++examples;
    // The examples include from the project's root; the compilation runs in
    // a flat private folder.
    std::string source = text;
    // Removes the folder name behind the opening quote and keeps the quote, so "examples/x"
    // becomes "x", the name under which the map has the file. Every pass removes one occurrence,
    // so the loop ends.
    for (std::size_t at; (at = source.find("\"examples/")) != std::string::npos;) {
      source.erase(at + 1, std::string_view("examples/").size());
    }
    // Taken from the text as it stands on disk. An example whose comment promises no output fails
    // here, as there would be nothing to compare its run with.
    const std::string promised = testing_support::PromisedOutput(text);
    EXPECT_FALSE(promised.empty()) << name << " says nothing of what it prints";
    const Bytes object = Compiled(source, &others);
    if (object.empty()) continue;
    const Outcome outcome = RunImage(object);
    EXPECT_EQ(outcome.result.status, Status::Finished) << name << ": " << outcome.result.message;
    EXPECT_EQ(outcome.output, promised) << name;
  }
  // Keeps the test from passing on an empty or misplaced folder, where the loop above would find
  // nothing to check.
  EXPECT_GE(examples, 6);
}

// ---- the two machines side by side ----
// RunImage compares them on every run above; these add what only a sweep shows.

TEST(Oracle, StepLimitStopsBothMachinesAtEveryCount) {
  // First finds the full length of each program without a limit, then stops it after 0, 1, 2 and
  // so on up to one more than that. Below the total the run must stop after exactly `limit` steps;
  // at the total and above it ends normally, which is why the smaller of the two numbers is
  // expected.
  for (const Program& program : kPrograms) {
    const Bytes object = Compiled(program.source);
    if (object.empty()) continue;
    const long long total = RunImage(object, program.input, std::nullopt).result.steps;
    for (long long limit = 0; limit <= total + 1; ++limit) {
      const Outcome outcome = RunImage(object, program.input, limit);
      EXPECT_EQ(outcome.result.steps, std::min(limit, total)) << program.name << " at " << limit;
    }
  }
}

// Runs of instructions the fast machine executes as one. Each case puts a
// fault, or an operand that overlaps the stack, at one place in such a run;
// both machines must agree at every step limit around the run's start and
// end, and the run ends with the message `ends`, or with `output` printed.
struct RunCase {
  const char* name;
  // The main procedure's code, given where its frame lies (after the code,
  // whose size does not depend on it).
  Asm (*code)(int frame);
  // A part of the error message, or empty for a run that must end normally. `output` is compared
  // only in the second case.
  const char* ends;
  const char* output;
};

// Locals of 4 or 5 bytes, so that the evaluation stack starts at an even address.
int LocalsFor(int frame) { return 4 + (frame & 1); }

// Pushes words until one is left free at the top of the memory.
Asm FillToTheLastWord(int frame) {
  Asm p;
  const int top = p.Label();
  const int full = p.Label();
  // The parity of LocalsFor makes the frame and its locals together even, so the words can fill
  // the stack exactly up to the last one. That last word must remain free also for this loop: its
  // own test pushes the counter there.
  const int words = (interp::kMemoryBytes - 2 - frame - LocalsFor(frame)) / 2;
  // The counter is the local word at 0. It is tested before the push and lowered after it, so the
  // loop pushes exactly `words` zeros and finishes with the counter at 0.
  p(Op::AddrLocalW).Word(0).Lit(words)(Op::Store);
  p.Bind(top)(Op::LoadLocalW).Word(0).Jump(Op::JumpFalse, full);
  p(Op::Lit0)(Op::DecLocal).Word(0).Jump(Op::Jump, top).Bind(full);
  return p;
}

Bytes ImageFor(const RunCase& c) {
  // The code needs to know its frame address, and the frame lies behind the code. A first build
  // with frame 0 measures the size, a second uses the real address. This is sound because a
  // literal or a word operand has the same length whatever its value.
  const int codeEnd = GetWord(MainOnly(c.code(0).End(), LocalsFor(0)), 0);
  const int frame = codeEnd + isa::kLinkageBytes;
  return MainOnly(c.code(frame).End(), LocalsFor(frame));
}

TEST(Oracle, FusedRunsFailAndStopWhereTheirInstructionsWould) {
  using A = Asm;
  // Offset LocalsFor(frame) is where the evaluation stack starts, so locals read at or around it
  // are words the run has just pushed. An offset of 100 - frame leads to address 100, inside the
  // loaded file, and FillToTheLastWord leaves room for a single push.
  const RunCase cases[] = {
      {"operands overlapping the word pushed before", [](int frame) {
         A p;
         // 0x0105 is pushed at `base` as the bytes 05 01. The word at base - 1 combines a zero
         // byte with the 05 to 0x0500, so the sum is 1280 + 261 = 1541. At base it is 261 + 261 =
         // 522. At base + 1 the high byte is a 05 left by the round before, giving 1281 + 261 =
         // 1542.
         const int base = LocalsFor(frame);
         for (int at : {base - 1, base, base + 1}) p.Lit(0x0105)(Op::LoadLocalW).Word(at)(Op::Add).PutInt();
         return p.Lit(0x0105)(Op::LoadGlobalW).Word(base)(Op::Lt).PutInt();
       }, "", "154152215420"},
      {"index overlapping the address pushed before", [](int frame) {
         A p;
         // The index is read from the word just pushed, which holds the frame address, so the
         // element address is frame + 2 * frame. The memory there is zero, hence the first digit;
         // the comparison with 3 * frame gives the second.
         const int base = LocalsFor(frame);
         p(Op::AddrLocalW).Word(0)(Op::LoadLocalW).Word(base)(Op::Index2)(Op::Fetch).PutInt();
         return p(Op::AddrLocalW).Word(0)(Op::LoadLocalW).Word(base)(Op::Index2).Lit(3 * frame)(Op::Eq).PutInt();
       }, "", "01"},
      {"divisor zero in a pair", [](int) { return A().Lit(7)(Op::LoadLocalW).Word(0)(Op::Div); },
       "division by zero", ""},
      {"divisor zero only once the first is pushed", [](int frame) {
         // The word at `base` holds 5 until the literal 0 is pushed over it. Read in the proper
         // order the divisor is 0; a machine that fetched both operands before pushing the first
         // would find 5 and report no error.
         const int base = LocalsFor(frame);
         return A()(Op::AddrLocalW).Word(base).Lit(5)(Op::Store).Lit(0)(Op::LoadLocalW).Word(base)(Op::Mod);
       }, "division by zero", ""},
      {"divisor zero before a store", [](int) {
         return A()(Op::AddrLocalW).Word(0).Lit(1)(Op::LoadLocalW).Word(0)(Op::Add).Lit(0)(Op::Div)(Op::Store);
       }, "division by zero", ""},
      {"first of a pair unreadable", [](int) { return A()(Op::LoadLocalW).Word(-32768).Lit(1)(Op::Add); },
       "out of range", ""},
      {"second of a branch unreadable", [](int) {
         A p;
         const int skip = p.Label();
         p.Lit(1)(Op::LoadGlobalW).Word(-32768)(Op::Le).Jump(Op::JumpFalse, skip).Bind(skip);
         return p;
       }, "out of range", ""},
      {"branches both ways", [](int) {
         A p;
         // The local is 0. With n = 0 the first comparison is false and -3 /= 0 is true, which
         // prints "!"; with n = 3 the first is true and 0 /= 0 is false, which prints "<". So both
         // relations are seen with the jump taken and not taken.
         for (int n : {0, 3}) {
           const int less = p.Label();
           const int unequal = p.Label();
           p(Op::LoadLocalW).Word(0).Lit(n)(Op::Lt).Jump(Op::JumpFalse, less).Put("<").Bind(less);
           p.Lit(n - 3)(Op::LoadLocalW).Word(0)(Op::Ne).Jump(Op::JumpFalse, unequal).Put("!").Bind(unequal);
         }
         return p;
       }, "", "!<"},
      {"store of a pair into the code", [](int) { return A().Lit(100).Lit(1).Lit(2)(Op::Add)(Op::Store); },
       "below the data area", ""},
      {"store of an operand into the code", [](int) {
         return A().Lit(100)(Op::LoadLocalW).Word(0)(Op::Neg).Lit(1)(Op::Sub)(Op::Store);
       }, "below the data area", ""},
      {"assignment into the code", [](int frame) {
         return A()(Op::AddrLocalW).Word(100 - frame).Lit(1)(Op::Store);
       }, "below the data area", ""},
      {"assignment and elements through the main frame", [](int) {
         A p;
         p(Op::AddrGlobalW).Word(2).Lit(4)(Op::Store);
         p(Op::AddrGlobalW).Word(0).Lit(1)(Op::Index2)(Op::Fetch).PutInt();
         p(Op::AddrGlobalW).Word(0).Lit(1)(Op::IndexN).Byte(2).Lit(9)(Op::Store);
         return p(Op::LoadLocalW).Word(2).PutInt();
       }, "", "49"},
      {"operands stored into elements", [](int frame) {
         A p;
         const int base = LocalsFor(frame);
         // The index 1 was pushed at base + 2 and remains there after Index2 has popped it, so the
         // load reads 1 and stores it into the word at 2. The next line uses that 1 as an index
         // with element size 1 and writes -3, the bytes FD FF, at offsets 1 and 2. The words at 0
         // and 2 then read 0xFD00 = -768 and 0x00FF = 255.
         p(Op::AddrGlobalW).Word(0).Lit(1)(Op::Index2)(Op::LoadLocalW).Word(base + 2)(Op::Store);
         p(Op::AddrLocalW).Word(0)(Op::LoadLocalW).Word(2)(Op::IndexN).Byte(1).Lit(-3)(Op::Store);
         return p(Op::LoadLocalW).Word(0).PutInt()(Op::LoadLocalW).Word(2).PutInt();
       }, "", "-768255"},
      {"operand stored into an element in the code", [](int frame) {
         return A()(Op::AddrLocalW).Word(100 - frame).Lit(1)(Op::Index2).Lit(5)(Op::Store);
       }, "below the data area", ""},
      {"operand stored into an element past the memory", [](int) {
         return A()(Op::AddrLocalW).Word(0).Lit(300)(Op::IndexN).Byte(255)(Op::LoadLocalW).Word(0)(Op::Store);
       }, "out of range", ""},
      {"operand stored into an element without room for it", [](int frame) {
         return FillToTheLastWord(frame)(Op::AddrLocalW).Word(0).Lit(0)(Op::Index2).Lit(1)(Op::Store);
       }, "stack overflow", ""},
      {"element past the memory", [](int) {
         return A()(Op::AddrLocalW).Word(0).Lit(300)(Op::IndexN).Byte(255);
       }, "out of range", ""},
      {"element base below the memory", [](int) {
         return A()(Op::AddrGlobalW).Word(-32768).Lit(0)(Op::Index2);
       }, "out of range", ""},
      {"element fetched at the last byte", [](int frame) {
         // The element address comes to frame + 32767 + 32768 - frame = 65535, which is still an
         // address in memory. The failure belongs to the Fetch, because the second byte of the
         // word would lie beyond the end.
         return A()(Op::AddrLocalW).Word(32767).Lit(32768 - frame)(Op::IndexN).Byte(1)(Op::Fetch);
       }, "out of range", ""},
      {"pair without room for its second", [](int frame) {
         return FillToTheLastWord(frame).Lit(1).Lit(2)(Op::Add);
       }, "stack overflow", ""},
      {"assignment without room for its operand", [](int frame) {
         return FillToTheLastWord(frame)(Op::AddrLocalW).Word(0).Lit(2)(Op::Store);
       }, "stack overflow", ""},
      {"store of a pair with no address below", [](int) { return A().Lit(1).Lit(2)(Op::Add)(Op::Store); },
       "stack underflow", ""},
      {"operator with no operand below", [](int) { return A()(Op::LoadLocalW).Word(0)(Op::Add); },
       "stack underflow", ""},
      {"address and operand pushed for what follows", [](int frame) {
         A p;
         // The load reads the address pushed just before it, frame + 2, and the Neg makes it
         // -frame - 2, which goes into the word at 2. The comparison in the next line prints 1 if
         // the address was on the stack before the operand was read.
         const int base = LocalsFor(frame);
         p(Op::AddrLocalW).Word(2)(Op::LoadLocalW).Word(base)(Op::Neg)(Op::Store);
         return p(Op::LoadLocalW).Word(2).Lit(-frame - 2)(Op::Eq).PutInt();
       }, "", "1"},
      {"address pushed without room for its operand", [](int frame) {
         return FillToTheLastWord(frame)(Op::AddrLocalW).Word(0)(Op::LoadLocalW).Word(0)(Op::Neg)(Op::Store);
       }, "stack overflow", ""},
      {"operator and store", [](int) {
         A p;
         p(Op::AddrLocalW).Word(0).Lit(7)(Op::Neg).Lit(2)(Op::Neg)(Op::Mod)(Op::Store);
         return p(Op::LoadLocalW).Word(0).PutInt();
       }, "", "-1"},
      {"operator and store into the code", [](int) {
         return A().Lit(100).Lit(1)(Op::Neg).Lit(2)(Op::Neg)(Op::Add)(Op::Store);
       }, "below the data area", ""},
      {"operator and store by zero", [](int) {
         return A()(Op::AddrLocalW).Word(0).Lit(1)(Op::Neg).Lit(0)(Op::Neg)(Op::Div)(Op::Store);
       }, "division by zero", ""},
      {"operand and return", [](int) { return A().Lit(5)(Op::ReturnValue); }, "", ""},
      {"operand and return, unbalanced", [](int) { return A().Lit(1).Lit(5)(Op::ReturnValue); },
       "not balanced", ""},
      {"operator and return", [](int) {
         return A().Lit(1)(Op::Neg).Lit(2)(Op::Neg)(Op::Sub)(Op::ReturnValue);
       }, "", ""},
      {"operator and return, unbalanced", [](int) {
         return A().Lit(9).Lit(1)(Op::Neg).Lit(2)(Op::Neg)(Op::Sub)(Op::ReturnValue);
       }, "not balanced", ""},
      {"operator and return by zero", [](int) {
         return A().Lit(1)(Op::Neg).Lit(0)(Op::Neg)(Op::Mod)(Op::ReturnValue);
       }, "division by zero", ""},
      {"a jump into the middle of a run", [](int) {
         A p;
         const int middle = p.Label();
         const int out = p.Label();
         // The local is 3 and its value is pushed just before `middle`. The first pass enters by
         // falling through, later ones by the jump with a freshly pushed value, so the code from
         // middle on must also run without the load in front of it. It prints 2, 1 and 0, and
         // leaves when the value is 0.
         p(Op::AddrLocalW).Word(0).Lit(3)(Op::Store)(Op::LoadLocalW).Word(0);
         p.Bind(middle).Lit(0)(Op::Gt).Jump(Op::JumpFalse, out)(Op::DecLocal).Word(0);
         p(Op::LoadLocalW).Word(0).PutInt()(Op::LoadLocalW).Word(0).Jump(Op::Jump, middle).Bind(out);
         return p;
       }, "", "210"},
  };
  for (const RunCase& c : cases) {
    const Bytes image = ImageFor(c);
    const Outcome whole = RunImage(image, "", std::nullopt);
    if (*c.ends == '\0') {
      EXPECT_EQ(whole.result.status, Status::Finished) << c.name << ": " << whole.result.message;
      EXPECT_EQ(whole.output, c.output) << c.name;
    } else {
      EXPECT_NE(whole.result.message.find(c.ends), std::string::npos) << c.name << ": " << whole.result.message;
    }
    const long long total = whole.result.steps;
    // Tries limits one by one up to 30 and then skips to 30 before the end, if the run is longer
    // than 60 steps. With a total of 1000 these are 0 to 30 and 970 to 1001. This keeps the cases
    // that fill the memory affordable, whose loop takes many thousand steps.
    for (long long limit = 0; limit <= total + 1; limit += limit == 30 && total > 60 ? total - 60 : 1) {
      EXPECT_EQ(RunImage(image, "", limit).result.steps, std::min(limit, total)) << c.name << " at " << limit;
    }
  }
}

TEST(Oracle, GeneratedProgramsAgree) {
  // The programs come from a Python script, so the test is skipped where python3 cannot be
  // started. The seeds are fixed at 1 to 6 and the source files go into a temporary folder.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is missing";
  testing_support::TempDir dir;
  for (int seed = 1; seed <= 6; ++seed) {
    const std::string source = dir.File(std::string("p").append(std::to_string(seed)).append(".adb"));
    const std::string line = "python3 " VANTRI_ROOT "/bench/gen.py --seed " + std::to_string(seed) +
                             " --lines 400 -o " + source;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    const Bytes object = Compiled(testing_support::ReadFile(source));
    if (object.empty()) continue;
    // No step limit, as the length of a generated program is not known beforehand; it has to end
    // by itself. The check for more than 1000 steps keeps a nearly empty program from counting as
    // a comparison.
    const Outcome outcome = RunImage(object, "", std::nullopt);
    EXPECT_EQ(outcome.result.status, Status::Finished) << seed << ": " << outcome.result.message;
    EXPECT_GT(outcome.result.steps, 1000) << seed;
  }
}

// ---- every fused form, from the table of families ----

namespace fused = interp::fused;

// The fused forms' names, in the order of their places.
const std::vector<std::string> kFusedNames = {
#define VANTRI_FORM_NAME(name, family, op, first, second, third) #name,
    VANTRI_FUSED_FORMS(VANTRI_FORM_NAME)
#undef VANTRI_FORM_NAME
};

// How a form's program is set up: the values its operands take, and what
// is spoilt so that one of its instructions fails.
struct FormVariant {
  std::string name;
  std::vector<int> values;  // the words pushed before the run, bottom first, then its operands in order
  int operand = -1;         // the operand (counted among the run's sources) read from `offset`
  int offset = 0;           // ... a frame offset instead of the operand's own slot
  int base = 8;             // the offset of an address in a frame, where the elements are
  bool intoCode = false;    // the store's address, or the base, lies in the code
  int room = -1;            // free words left above the words pushed before, or -1 for plenty
  int pushedBefore = 0;     // words pushed before beyond what the run takes (negative: fewer)
  // Writes 99 over the caller's number in the linkage before the run, so a form that ends in a
  // return must notice it and fail as the plain return instruction does.
  bool spoilLinkage = false;
};

// Subprogram 2's frame: its three parameters hold the operands of a run
// that are locals, the main procedure's words 0, 2, 4 those that are
// globals; word 6 is a store's target, the elements lie from word 8 up.
constexpr int kFormLocals = 32;
constexpr int kFormParams = 6;
// -14 - 6 = -20, so the three parameters lie at -20, -18 and -16. Operand k of a run, counted from
// 0, is passed as parameter k and found at kFirstParam + 2 * k.
constexpr int kFirstParam = -isa::kLinkageBytes - kFormParams;
constexpr int kTargetSlot = 6;

// What a run takes from the stack below it (bottom first) and leaves on
// it, each word a value or an address.
struct StackUse {
  std::string taken;  // 'v' a value, 'a' an address
  int left = 0;
};

// Goes through the family's steps with a stack of letters instead of values. A pop from an empty
// stack means the run takes that word from below, and it is put in front because deeper words are
// reached later. For an operator followed by a store, the operator takes two values and pushes its
// result, the store takes that and an address: `taken` becomes "avv" and nothing is left.
StackUse UseOf(const fused::Family& family) {
  std::string stack;
  StackUse use;
  const auto pop = [&](char wanted) {
    if (stack.empty()) {
      use.taken.insert(use.taken.begin(), wanted);
    } else {
      stack.pop_back();
    }
  };
  for (int i = 0; i < family.count; ++i) {
    switch (family.run[i]) {
      case fused::Step::Source: stack += 'v'; break;
      case fused::Step::Base: stack += 'a'; break;
      case fused::Step::Binary:
      case fused::Step::Relation: pop('v'); pop('v'); stack += 'v'; break;
      case fused::Step::Store: pop('v'); pop('a'); break;
      case fused::Step::Fetch: pop('a'); stack += 'v'; break;
      case fused::Step::Index: pop('v'); pop('a'); stack += 'a'; break;
      case fused::Step::JumpFalse: pop('v'); break;
      case fused::Step::ReturnValue: pop('v'); break;
      case fused::Step::Jump:
      case fused::Step::IncLocal: break;
    }
  }
  use.left = static_cast<int>(stack.size());
  return use;
}

struct FormProgram {
  Bytes image;
  long long runStart = 0;  // steps executed before the run's first instruction
};

// The main procedure sets up the operands and calls subprogram 2, which
// pushes what the run takes, runs the form at `place` and prints what it
// left and every word of its frame; a form that ends in a return hands its
// result to the main procedure, which prints it and its own words. The
// code's size does not depend on `codeEnd`, which places the frames.
FormProgram BuildFormProgram(int place, const FormVariant& v, int codeEnd) {
  const fused::Family& family = fused::kFamilies[fused::FamilyOf(place)];
  const StackUse use = UseOf(family);
  const bool returns = family.ending == fused::Ending::WithReturn;
  // With little room, the main procedure's locals and subprogram 2's take
  // up the memory but for the words the run is to find.
  const int mainLocals = v.room < 0 ? kFormLocals : 32766;
  // The actuals are the last words on main's stack and the linkage follows them, so subprogram 2's
  // frame lies behind main's linkage and locals, 6 bytes of parameters and another linkage. The
  // value matters for inCode and for the locals that fill the memory.
  const int frame = codeEnd + isa::kLinkageBytes + mainLocals + kFormParams + isa::kLinkageBytes;
  std::string taken = use.taken;
  // Words beyond what the run takes go to the bottom, where they make a return unbalanced. Missing
  // ones are also removed at the bottom, so that the run finds its upper words and underflows at
  // the deepest.
  if (v.pushedBefore > 0) taken.insert(0, v.pushedBefore, 'v');
  if (v.pushedBefore < 0) taken.erase(0, std::min<std::size_t>(-v.pushedBefore, taken.size()));
  std::size_t value = 0;
  // Hands out the variant's values in order and 5 once they are used up, so a variant may list
  // fewer than the form needs. The words on the stack are served first, then the operands. A word
  // that is an address uses up a value as well, though the value is not pushed.
  const auto next = [&]() { return value < v.values.size() ? v.values[value++] : 5; };
  std::vector<int> pushed;
  std::vector<int> operands;
  for (std::size_t i = 0; i < taken.size(); ++i) pushed.push_back(next());
  for (int i = 0; i < family.count; ++i) {
    if (family.run[i] == fused::Step::Source) operands.push_back(next());
  }
  Asm main;
  long long steps = 0;
  for (int k = 0, i = 0; i < family.count; ++i) {
    if (family.run[i] != fused::Step::Source) continue;
    // Choice 0 makes an operand a literal, 1 a local and 2 a global. A global must be stored by
    // main before the call, and these three instructions count towards the steps before the run.
    if (fused::ChoiceAt(place, i) == 2) {
      main(Op::AddrGlobalW).Word(2 * k).Lit(operands[k])(Op::Store);
      steps += 3;
    }
    ++k;
  }
  // Passes three actuals in any case, with 0 where the form has fewer operands, so that the
  // parameter bytes agree with the call and the step count below stays the same.
  for (int k = 0; k < kFormParams / 2; ++k) main.Lit(k < static_cast<int>(operands.size()) ? operands[k] : 0);
  main.Call(Op::CallLevel2, 2);
  steps += kFormParams / 2 + 1;
  if (returns) main.PutInt();
  // Printing main's words after the run shows a store that went to the wrong place, not just a
  // wrong result.
  for (int at = 0; at < kFormLocals; at += 2) main(Op::LoadLocalW).Word(at).PutInt();
  main.End();

  Asm p;
  if (v.spoilLinkage) {
    p(Op::AddrLocalW).Word(isa::kCallerAt).Lit(99)(Op::Store);
    steps += 3;
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // Each word by instructions that fuse with nothing after them.
    if (taken[i] == 'a' && v.intoCode) {
      // Pushes address 100, which lies in the loaded file, so the store must be refused. The two
      // Negs cancel each other out and the value is unchanged.
      p.Lit(100)(Op::Neg)(Op::Neg);
    } else if (taken[i] == 'a') {
      p(Op::AddrLocalW).Word(kTargetSlot)(Op::Neg)(Op::Neg);
    } else {
      // The literal is negated twice, once here and once by the program. For -32768 the literal
      // 32768 is stored as the word -32768, and Neg wraps it to itself, so the value arrives
      // intact.
      p.Lit(-pushed[i])(Op::Neg);
    }
    // Must match the instructions emitted above: a literal or address with two Negs is three
    // steps, a literal with one is two. An error here would shift runStart and with it the step
    // limits that the test tries.
    steps += taken[i] == 'a' ? 3 : 2;
  }
  const long long runStart = steps;
  const int skip = p.Label();
  const int inCode = 100 - frame;
  for (int k = 0, i = 0; i < family.count; ++i) {
    const int choice = fused::ChoiceAt(place, i);
    switch (family.run[i]) {
      case fused::Step::Source: {
        // The variant can redirect one operand to an offset of its own, to make it unreadable or
        // to let it overlap the stack. Otherwise a local comes from its parameter and a global
        // from main's word 2 * k. For a literal the slot is not used.
        const int slot = k == v.operand ? v.offset : choice == 1 ? kFirstParam + 2 * k : 2 * k;
        if (choice == 0) p.Lit(operands[k]);
        if (choice == 1) p(Op::LoadLocalW).Word(slot);
        if (choice == 2) p(Op::LoadGlobalW).Word(slot);
        ++k;
        break;
      }
      case fused::Step::Base:
        p(choice == 0 ? Op::AddrLocalW : Op::AddrGlobalW).Word(v.intoCode ? inCode : v.base);
        break;
      case fused::Step::Binary: p(fused::kBinaryOperators[choice]); break;
      case fused::Step::Relation: p(fused::kRelations[choice]); break;
      case fused::Step::Store: p(Op::Store); break;
      case fused::Step::Fetch: p(Op::Fetch); break;
      case fused::Step::Index: p(Op::IndexN).Byte(2); break;
      case fused::Step::JumpFalse: p.Jump(Op::JumpFalse, skip); break;
      case fused::Step::Jump: p.Jump(Op::Jump, skip); break;
      case fused::Step::ReturnValue: p(Op::ReturnValue); break;
      case fused::Step::IncLocal: p(Op::IncLocal).Word(v.intoCode ? inCode : 0); break;
    }
  }
  if (!returns) {
    // The "t" is printed when the run falls through and skipped when its jump is taken, which
    // makes the branch visible in the output.
    p.Put("t").Bind(skip);
    for (int i = 0; i < use.left; ++i) p.PutInt();
    // Begins at the first parameter and so also prints the linkage words between the parameters
    // and the locals. A stray write to them shows up here even when the return does not read the
    // word.
    for (int at = kFirstParam; at < kFormLocals; at += 2) p(Op::LoadLocalW).Word(at).PutInt();
    p(Op::Return);
  }
  p(Op::EndCode);
  // With little room the locals are chosen so that, once the taken words are pushed, exactly
  // v.room words remain before the end of memory. Main's 32766 bytes help to fill it, since the
  // size of one subprogram's locals is a signed word and cannot cover the memory by itself.
  const int locals = v.room < 0 ? kFormLocals
                                : interp::kMemoryBytes - frame - 2 * static_cast<int>(taken.size()) - 2 * v.room;
  return {Image({{main, 1, mainLocals, 0}, {p, 2, locals, kFormParams}}), runStart};
}

// The variants of the form at `place`: ordinary values and each fault its
// run can meet, as far as its steps allow.
std::vector<FormVariant> VariantsOf(int place) {
  const fused::Family& family = fused::kFamilies[fused::FamilyOf(place)];
  const StackUse use = UseOf(family);
  // Counts the words the variants can set: those taken from the stack and the operands of the run.
  int words = static_cast<int>(use.taken.size());
  for (int i = 0; i < family.count; ++i) words += family.run[i] == fused::Step::Source ? 1 : 0;
  // The first two differ in which operand is larger, so relations come out both ways. The third
  // uses the extreme words, where sums and products wrap and -32768 meets -1. "ordinary" must come
  // to a normal end, as the test below checks by that name.
  std::vector<FormVariant> variants = {{"ordinary", {7, 3, 1, 2}},
                                       {"the other way", {3, 7, 2, 1}},
                                       {"at the ends of the range", {-32768, -1, 32767, 2}}};
  // One variant for each word, with 0 in that place and 6 in the others. This reaches a zero
  // divisor wherever the form has one, and a false condition where it tests a word.
  for (int zero = 0; zero < words; ++zero) {
    FormVariant zeroed{"zero at " + std::to_string(zero), std::vector<int>(words, 6)};
    zeroed.values[zero] = 0;
    variants.push_back(zeroed);
  }
  int sources = 0;
  bool stores = false;
  for (int i = 0; i < family.count; ++i) {
    const fused::Step step = family.run[i];
    stores = stores || step == fused::Step::Store || step == fused::Step::IncLocal;
    if (step == fused::Step::Base) {
      FormVariant far{"base out of range", {7, 3, 1}};
      far.base = -32768;
      variants.push_back(far);
    }
    if (step != fused::Step::Source) continue;
    if (fused::ChoiceAt(place, i) != 0) {
      FormVariant unreadable{"operand " + std::to_string(sources) + " unreadable", {7, 3, 1}};
      unreadable.operand = sources;
      // The frames of these programs lie below address 32768, so this offset leads to a negative
      // address and the load must fail as out of range.
      unreadable.offset = -32768;
      variants.push_back(unreadable);
    }
    if (fused::ChoiceAt(place, i) == 1) {
      // Moves the operand bytewise from just below the first word the run pushes to well above it,
      // odd offsets included. A machine that reads operands earlier or later than the single
      // instructions would gets a different value in some of these places.
      for (int d = -1; d <= 6; ++d) {  // over the words the run pushes
        FormVariant overlapping{"operand " + std::to_string(sources) + " on the stack at " + std::to_string(d),
                                {7, 3, 1}};
        overlapping.operand = sources;
        overlapping.offset = kFormLocals + 2 * static_cast<int>(use.taken.size()) + d;  // from the stack's start
        variants.push_back(overlapping);
      }
    }
    ++sources;
  }
  if (stores) {
    FormVariant code{"store into the code", {7, 3, 1}};
    code.intoCode = true;
    variants.push_back(code);
  }
  // From no free word to two, so that a form which pushes two operands fails at the first, fails
  // at the second or just fits.
  for (int room = 0; room <= 2; ++room) {
    FormVariant full{"room for " + std::to_string(room) + " words", {7, 3, 1}};
    full.room = room;
    variants.push_back(full);
  }
  if (!use.taken.empty()) {
    FormVariant fewer{"one word fewer below", {7, 3, 1}};
    fewer.pushedBefore = -1;
    variants.push_back(fewer);
  }
  if (family.ending == fused::Ending::WithReturn) {
    FormVariant more{"one word more below", {7, 3, 1}};
    more.pushedBefore = 1;
    variants.push_back(more);
    FormVariant spoilt{"linkage overwritten", {7, 3, 1}};
    spoilt.spoilLinkage = true;
    variants.push_back(spoilt);
  }
  return variants;
}

// What differs between the two machines' runs, or empty.
std::string Difference(const Outcome& fast, const Outcome& reference) {
  // Returns text instead of checking field by field, so that the sweep below needs one assertion
  // for a pair of runs and can name the form and the step limit with it. An empty string means
  // that the two agree on what ExpectSame compares.
  std::ostringstream why;
  if (fast.output != reference.output) why << " output '" << fast.output << "' against '" << reference.output << "'";
  if (fast.result.status != reference.result.status) why << " status";
  if (fast.result.message != reference.result.message) {
    why << " message '" << fast.result.message << "' against '" << reference.result.message << "'";
  }
  if (fast.result.subprogram != reference.result.subprogram) why << " subprogram";
  if (fast.result.codeAddress != reference.result.codeAddress) {
    why << " address " << fast.result.codeAddress << " against " << reference.result.codeAddress;
  }
  if (fast.result.steps != reference.result.steps) {
    why << " steps " << fast.result.steps << " against " << reference.result.steps;
  }
  if (fast.result.frames != reference.result.frames) why << " frames";
  return why.str();
}

TEST(FusedForms, EveryFormRunsAsItsInstructionsDoOnTheReferenceMachine) {
  ASSERT_EQ(static_cast<int>(kFusedNames.size()), fused::kFormCount);
  // The two machines are kept for the whole sweep and loaded again for every run, so nothing of
  // one program may show in the next. The counts in FusedRuns add up over the sweep, which the
  // last check uses.
  interp::Machine fast;
  interp::ReferenceMachine reference;
  const auto run = [&](const Bytes& image, std::optional<long long> limit) {
    std::pair<Outcome, Outcome> outcomes;
    EXPECT_EQ(fast.Load(image).message, "");
    EXPECT_EQ(reference.Load(image).message, "");
    std::istringstream in1, in2;
    std::ostringstream out1, out2;
    outcomes.first.result = fast.Run(in1, out1, limit);
    outcomes.first.output = out1.str();
    outcomes.second.result = reference.Run(in2, out2, limit);
    outcomes.second.output = out2.str();
    return outcomes;
  };
  // FusedRuns may be empty, meaning that nothing was counted. The comparison with the reference
  // machine is then still made, and just the checks on the counts are left out.
  const bool counted = !fast.FusedRuns().empty();
  for (int place = 0; place < fused::kFormCount; ++place) {
    for (const FormVariant& variant : VariantsOf(place)) {
      const std::string which = kFusedNames[place] + ", " + variant.name;
      // As with ImageFor, the first build measures the end of the code and the second places the
      // addresses by it.
      const int codeEnd = GetWord(BuildFormProgram(place, variant, 0).image, 0);
      const FormProgram program = BuildFormProgram(place, variant, codeEnd);
      const long long before = counted ? fast.FusedRuns()[place] : 0;
      const auto [whole, oracle] = run(program.image, std::nullopt);
      ASSERT_EQ(Difference(whole, oracle), "") << which;
      if (variant.name == "ordinary") {
        EXPECT_EQ(whole.result.status, Status::Finished) << which << ": " << whole.result.message;
        if (counted) {
          // Equal results alone would not show that the form was used, because the plain
          // instructions give the same ones. The count at this form's place must have grown during
          // the run.
          EXPECT_GT(fast.FusedRuns()[place], before) << which << " did not run as one form";
        }
      }
      // Every step limit from just before the run to just after it.
      const long long last = std::min(whole.result.steps, program.runStart + fused::kFamilies[fused::FamilyOf(place)].count + 1);
      // Starts one step before the run and goes one beyond its last instruction, so the limit
      // falls before, inside and after the fused form. A run that fails earlier has fewer steps,
      // and the sweep ends there.
      for (long long limit = program.runStart - 1; limit <= last; ++limit) {
        const auto [stopped, expected] = run(program.image, limit);
        ASSERT_EQ(Difference(stopped, expected), "") << which << " at the step limit " << limit;
      }
    }
  }
  if (!counted) return;
  std::string never;
  for (int place = 0; place < fused::kFormCount; ++place) {
    if (fast.FusedRuns()[place] == 0) never += " " + kFusedNames[place];
  }
  EXPECT_EQ(never, "") << "fused forms that never ran as one";
}

// ---- the command ----

struct Command {
  // The exit status, or -1 if the command did not exit normally, for example when a signal ended
  // it.
  int status;
  std::string output;
  std::string errors;
};

Command RunCommand(const testing_support::TempDir& dir, const std::string& arguments,
                   const std::string& input = "") {
  dir.Write("input.txt", input);
  // The line goes through the shell, which splits `arguments` at blanks; that is how one string
  // can carry an option and a file. Output and errors go to separate files, so a test can tell
  // what the program printed from what the command reports.
  const std::string line = std::string(VANTRI_RUN) + " " + arguments + " <" + dir.File("input.txt") +
                           " >" + dir.File("out.txt") + " 2>" + dir.File("err.txt");
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing_support::ReadFile(dir.File("out.txt")),
          testing_support::ReadFile(dir.File("err.txt"))};
}

// Fixes the exit statuses: 0 for a program that ends normally, 1 for a run-time error or a reached
// step limit, 2 for a refused file or a wrong command line.
TEST(Command, ExitStatusesAndReports) {
  testing_support::TempDir dir;
  const auto write = [&dir](const std::string& name, const Bytes& image) {
    dir.Write(name, std::string(image.begin(), image.end()));
    return dir.File(name);
  };
  const std::string echo = write("echo.obj", MainOnly(Asm().Predef(Predefined::GetInt).PutInt().End()));
  const Command ok = RunCommand(dir, echo, "-17\n");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "-17");
  EXPECT_EQ(ok.errors, "");

  // The letter is no number, so GETINT fails. It is the first instruction, hence code address 0.
  // No map lies beside the hand-built file, so the report gives addresses and not source lines.
  const Command failed = RunCommand(dir, echo, "x");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.errors,
            "vantri-run: run-time error in subprogram 1 at code address 0: "
            "GETINT: no integer in the input\n");

  const std::string loop = write("loop.obj", Looping(Asm()));
  const Command limited = RunCommand(dir, "--steps 50 " + loop);
  EXPECT_EQ(limited.status, 1);
  EXPECT_NE(limited.errors.find("step limit of 50 instructions"), std::string::npos);

  Bytes spoiled = MainOnly(Asm().End());
  SetWord(spoiled, 8, 0);
  const Command refused = RunCommand(dir, write("bad.obj", spoiled));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("FormatTag is 0"), std::string::npos) << refused.errors;

  // No file, two files, an option that takes the file's path as its count, a count of 0, a count
  // followed by letters, a file that does not exist, and a folder. The wording is left open; there
  // must be some message and status 2.
  for (const std::string& arguments :
       {std::string(), echo + " " + echo, "--steps " + echo, "--steps 0 " + echo,
        "--steps 12x " + echo, dir.File("missing.obj"), dir.Path()}) {
    const Command usage = RunCommand(dir, arguments);
    EXPECT_EQ(usage.status, 2) << arguments;
    EXPECT_FALSE(usage.errors.empty()) << arguments;
  }
}

// ---- source lines in reports ----

// Compiles main.adb in `dir`, as the current folder, into main.obj and its map.
void CompileInFolder(const testing_support::TempDir& dir) {
  // The dictionary is written next to the source, since the compilation runs with this folder as
  // the current one. The test must have written main.adb before, along with the files it includes.
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  const testing_support::CompileResult compiled = testing_support::CompileIn(dir.Path(), "main.adb", "main.obj");
  EXPECT_EQ(compiled.status, 0) << compiled.console;
}

// How many calls the machine finds active when `dir`'s main.obj stops.
std::size_t ActiveCalls(const testing_support::TempDir& dir) {
  const std::string bytes = testing_support::ReadFile(dir.File("main.obj"));
  interp::Machine machine;
  // Runs without a step limit, so the program has to stop by itself, as endless recursion does
  // when the stack is full. Each active call has one entry in frames, main included.
  machine.Load(Bytes(bytes.begin(), bytes.end()));
  std::istringstream input;
  std::ostringstream output;
  return machine.Run(input, output).frames.size();
}

std::string Repeated(const std::string& line, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += line;
  return text;
}

TEST(SourceLines, RunTimeErrorNamesTheLineAndTheCalls) {
  struct Case {
    const char* what;
    const char* source;
    const char* included;  // part.inc
    std::string errors;
  };
  const Case cases[] = {
      {"in a nested subprogram", R"(procedure Main is
   X : INTEGER;
   procedure Outer(N : INTEGER) is
      procedure Inner is
      begin
         X := 10 / N;
      end;
   begin
      Inner;
   end;
begin
   Outer(0);
end;
)", "",
       "vantri-run: main.adb:6: division by zero\n"
       "  in Inner at main.adb:6\n"
       "  called from Outer at main.adb:9\n"
       "  called from Main at main.adb:12\n"},
      {"in an included file", R"(procedure Main is
   pragma INCLUDE("part.inc");
begin
   PUTLINE("dividing");
   Divide(0);
end;
)", R"(-- part.inc: one procedure.
procedure Divide(N : INTEGER) is
begin
   PUTINT(100 / N);
end;
)",
       "vantri-run: part.inc:4: division by zero\n"
       "  in Divide at part.inc:4\n"
       "  called from Main at main.adb:5\n"},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    dir.Write("main.adb", c.source);
    dir.Write("part.inc", c.included);
    CompileInFolder(dir);
    const Command run = RunCommand(dir, dir.File("main.obj"));
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.errors, c.errors) << c.what;
  }
}

// Endless recursion: the innermost and outermost calls, the rest counted.
TEST(SourceLines, DeepRecursionIsCutShort) {
  testing_support::TempDir dir;
  dir.Write("main.adb", R"(procedure Main is
   procedure Down(N : INTEGER) is
   begin
      Down(N + 1);
   end;
begin
   Down(0);
end;
)");
  CompileInFolder(dir);
  // The depth at which the stack overflows depends on the size of the frames, so it is measured
  // instead of written down. It must be far above the 20 calls that are shown, or nothing would be
  // left out.
  const std::size_t calls = ActiveCalls(dir);
  ASSERT_GT(calls, 1000u);
  const Command run = RunCommand(dir, dir.File("main.obj"));
  EXPECT_EQ(run.status, 1);
  // The report shows 15 calls from the inner end, one "in" line and 14 "called from" lines, and 5
  // from the outer end, four of Down and Main. The line between them therefore counts calls - 20.
  EXPECT_EQ(run.errors, "vantri-run: main.adb:4: stack overflow\n"
                        "  in Down at main.adb:4\n" +
                            Repeated("  called from Down at main.adb:4\n", 14) + "  ... " +
                            std::to_string(calls - 20) + " more calls left out\n" +
                            Repeated("  called from Down at main.adb:4\n", 4) +
                            "  called from Main at main.adb:7\n");
}

// Without its own map the report is the one by code address; a map that no
// longer belongs is said in one line first.
TEST(SourceLines, WithoutAMatchingMapTheReportIsByCodeAddress) {
  testing_support::TempDir dir;
  dir.Write("main.adb", "procedure Main is\nbegin\n   PUTINT(1 / 0);\nend;\n");
  CompileInFolder(dir);
  // The operands 1 and 0 take one byte each, so the division is at address 2. In the second
  // program the call of NEWLINE comes first with 2 bytes, and the division moves to 4.
  const std::string plain = "vantri-run: run-time error in subprogram 1 at code address 2: division by zero\n";
  // The map is kept before its file is removed. Put back later beside the object of the changed
  // source, it is a map that exists and can be read but belongs to another object file.
  const std::string map = testing_support::ReadFile(dir.File("main.obj.map"));
  std::filesystem::remove(dir.File("main.obj.map"));
  EXPECT_EQ(RunCommand(dir, dir.File("main.obj")).errors, plain);

  dir.Write("main.adb", "procedure Main is\nbegin\n   NEWLINE;\n   PUTINT(1 / 0);\nend;\n");
  CompileInFolder(dir);
  dir.Write("main.obj.map", map);
  const Command stale = RunCommand(dir, dir.File("main.obj"));
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.errors, "vantri-run: line map " + dir.File("main.obj.map") +
                              " ignored: it was made for another object file\n"
                              "vantri-run: run-time error in subprogram 1 at code address 4: division by zero\n");
}

// --trace writes every instruction with its place in the source.
TEST(SourceLines, TraceMatchesItsGoldenFile) {
  testing_support::TempDir dir;
  dir.Write("main.adb", testing_support::ReadFile(VANTRI_ROOT "/tests/data/trace/count.adb"));
  CompileInFolder(dir);
  const Command run = RunCommand(dir, "--trace " + dir.File("main.obj"));
  EXPECT_EQ(run.status, 0);
  // The program's own output stays alone on standard output. The trace goes to standard error,
  // where it is compared with the golden file as a whole.
  EXPECT_EQ(run.output, "2");
  EXPECT_EQ(run.errors, testing_support::ReadFile(VANTRI_ROOT "/tests/data/trace/count.trace"));
}

}  // namespace
