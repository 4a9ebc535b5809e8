// The compiler's bounds and its behaviour when files fail. Every table and
// size has a case at its bound, which compiles, and one past it, which ends
// in a numbered report (17 for a full table, 15 for a size) or a clear
// refusal, with a nonzero exit and no object file left. The fault cases run
// the vantri command itself where the process matters: a file-size limit,
// standard input closed or at its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "common/staged_file.h"
#include "driver/compiler.h"
#include "isa/opcodes.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Compile;
using testing_support::CompileInput;
using testing_support::CompileResult;
using testing_support::ExpectFatal;
using testing_support::FirstError;
using testing_support::Main;
using testing_support::MainCode;
using testing_support::TempDir;
using testing_support::Word;

constexpr int kFullTable = 17;
constexpr int kSizeRange = 15;
constexpr int kStackWords = 501;

std::string Tail(const std::string& console) {
  return console.size() > 400 ? console.substr(console.size() - 400) : console;
}

void ExpectCompiles(const CompileResult& r) {
  EXPECT_EQ(r.status, 0) << Tail(r.console);
  EXPECT_TRUE(r.objectExists);
  EXPECT_EQ(FirstError(r), 0) << Tail(r.console);
}

bool Compiles(const std::string& source) { return Compile(source).status == 0; }

// The largest n in [low, high) whose source compiles; sources compile up to
// some n and stop compiling from there on.
int LargestCompiling(const std::function<std::string(int)>& make, int low, int high) {
  EXPECT_TRUE(Compiles(make(low))) << "the search starts below the bound";
  EXPECT_FALSE(Compiles(make(high))) << "the search ends past the bound";
  while (high - low > 1) {
    int middle = (low + high) / 2;
    (Compiles(make(middle)) ? low : high) = middle;
  }
  return low;
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string Numbered(const std::string& pattern, int count, const std::string& separator = "\n") {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    std::string item = pattern;
    for (std::size_t at = item.find('#'); at != std::string::npos; at = item.find('#')) {
      item.replace(at, 1, std::to_string(i));
    }
    out += (i > 1 ? separator : "") + item;
  }
  return out;
}

// Runs the compiler in `dir` with the given arguments and the shipped dictionary.
struct RunResult {
  int status;
  std::string console;
  bool objectExists;  // main.obj, after the run
};

RunResult RunIn(const TempDir& dir, const std::vector<std::string>& arguments, bool withDictionary = true) {
  if (withDictionary) dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.Path());
  common::StringOut console;
  common::StringReplies replies("");
  int status;
  {
    driver::Compiler compiler(console, replies);
    status = compiler.Run(arguments);
  }
  std::filesystem::current_path(previous);
  return {status, console.Text(), testing_support::FileExists(dir.File("main.obj"))};
}

const std::string kProgram = "procedure P is begin null; end;\n";

// ---- The WorkStack and the TypeStack ----

// A construct nested `depth` times, each level on lines of its own. Every
// level holds `words` words on the WorkStack while the inner ones compile,
// so the stack fills at about 501 / words levels. Each TypeStack entry that
// waits for its right operand comes with a WorkStack word, and the WorkStack
// also holds the procedure's own words, so the WorkStack is always the one
// that fills first; the nested sums take the TypeStack nearest its bound.
struct Nesting {
  const char* name;
  std::function<std::string(int)> make;
  int words;
};

void PrintTo(const Nesting& n, std::ostream* out) { *out << n.name; }

const std::string kLocals = "X : INTEGER;\nB : BOOLEAN;\npragma CRT(OFF);";

std::vector<Nesting> Nestings() {
  return {
      {"Sums", [](int d) { return Main(kLocals, "X := " + Repeat("1 +\n(", d) + "1" + Repeat(")\n", d) + ";"); }, 1},
      {"Products", [](int d) { return Main(kLocals, "X := " + Repeat("2 *\n(", d) + "1" + Repeat(")\n", d) + ";"); }, 2},
      {"Comparisons",
       [](int d) { return Main(kLocals, "B := " + Repeat("TRUE =\n(", d) + "TRUE" + Repeat(")\n", d) + ";"); }, 2},
      {"ShortCircuits",
       [](int d) { return Main(kLocals, "B := " + Repeat("B and then\n(", d) + "B" + Repeat(")\n", d) + ";"); }, 3},
      {"IfStatements", [](int d) { return Main(kLocals, Repeat("if B then\n", d) + "null;\n" + Repeat("end if;\n", d)); }, 2},
      {"PlainLoops", [](int d) { return Main(kLocals, Repeat("loop\n", d) + "exit;\n" + Repeat("end loop;\n", d)); }, 3},
      {"WhileLoops", [](int d) { return Main(kLocals, Repeat("while B loop\n", d) + "null;\n" + Repeat("end loop;\n", d)); }, 4},
      {"ForLoops",
       [](int d) { return Main(kLocals, Repeat("for I in 1 .. 2 loop\n", d) + "null;\n" + Repeat("end loop;\n", d)); }, 9},
      {"CaseStatements",
       [](int d) {
         return Main(kLocals, Repeat("case X is\nwhen 1 =>\n", d) + "null;\n" + Repeat("when others => null;\nend case;\n", d));
       },
       6},
      {"Blocks", [](int d) { return Main(kLocals, Repeat("declare\nV : INTEGER;\nbegin\n", d) + "V := 1;\n" + Repeat("end;\n", d)); }, 3},
      {"Subprograms",
       [](int d) { return Repeat("procedure N is\n", d) + "begin null; end;\n" + Repeat("begin N; end;\n", d - 1); }, 7},
      {"FunctionCalls",
       [](int d) {
         return Main("function F(A : INTEGER) return INTEGER is begin return A; end;\n" + kLocals,
                     "X := " + Repeat("F(\n", d) + "1" + Repeat(")\n", d) + ";");
       },
       3},
  };
}

class StackDepth : public testing::TestWithParam<Nesting> {};

TEST_P(StackDepth, DeepestNestingCompilesAndOneMoreLevelFillsTheStack) {
  const Nesting& n = GetParam();
  int deepest = LargestCompiling(n.make, 1, kStackWords + 1);
  RecordProperty("levels", deepest);
  ExpectCompiles(Compile(n.make(deepest)));
  ExpectFatal(Compile(n.make(deepest + 1)), kFullTable);
  // The stack, not some other table, is what ends the nesting: a handful of
  // words belong to the procedure around it.
  EXPECT_LE(deepest * n.words, kStackWords);
  EXPECT_GE(deepest * n.words, kStackWords - 12 - 2 * n.words) << deepest << " levels";
}

INSTANTIATE_TEST_SUITE_P(Limits, StackDepth, testing::ValuesIn(Nestings()),
                         [](const testing::TestParamInfo<Nesting>& info) { return std::string(info.param.name); });

// Every choice of a case statement waits on the WorkStack until its table is built.
TEST(CaseLimits, ChoicesWaitOnTheWorkStackUntilTheTableIsBuilt) {
  auto joined = [](int n) { return Main(kLocals, "case X is\nwhen " + Numbered("#", n, " #\n") + " => null;\nend case;"); };
  int most = LargestCompiling(joined, 1, kStackWords + 1);
  ExpectCompiles(Compile(joined(most)));
  ExpectFatal(Compile(joined(most + 1)), kFullTable);
  EXPECT_GE(most, kStackWords - 20);

  // One alternative per choice: the choice, the alternative's start and its count.
  auto alternatives = [](int n) { return Main(kLocals, "case X is\n" + Numbered("when # => null;", n) + "\nend case;"); };
  most = LargestCompiling(alternatives, 1, kStackWords);
  ExpectCompiles(Compile(alternatives(most)));
  ExpectFatal(Compile(alternatives(most + 1)), kFullTable);
  EXPECT_GE(3 * most, kStackWords - 20);
}

// The jump table has max - min + 1 words and must end inside the code area.
TEST(CaseLimits, WidestTableEndsAtTheLastCodeOffset) {
  auto wide = [](int width) {
    return Main(kLocals, "case X is\nwhen 0 => null;\nwhen " + std::to_string(width - 1) + " => null;\nend case;");
  };
  int widest = LargestCompiling(wide, 2, 16000);
  const CompileResult r = Compile(wide(widest));
  ExpectCompiles(r);
  EXPECT_GT(Word(r.object, 0), 32768 - 8) << "the table reaches close to offset 32767";
  EXPECT_LE(Word(r.object, 0), 32768);
  ExpectFatal(Compile(wide(widest + 1)), kSizeRange);
  // Choices far apart: a table wider than all of the code area.
  ExpectFatal(Compile(wide(32767)), kSizeRange);
  ExpectFatal(Compile(Main(kLocals, "case X is\nwhen -32767 => null;\nwhen 32767 => null;\nend case;")), 5);
  ExpectFatal(Compile(Main("M : constant := -32767;\n" + kLocals, "case X is\nwhen M => null;\nwhen 32767 => null;\nend case;")),
              kSizeRange);
}

// A while loop whose body fills the code area: the condition's jump leaps
// forward over all of it and the back jump returns across all of it.
TEST(JumpLimits, LongestJumpsCrossTheWholeCodeArea) {
  auto loop = [](int stores) {
    return Main(kLocals, "while X < 1 loop\n" + Repeat("X := 1;\n", stores) + "end loop;");
  };
  const CompileResult r = Compile(loop(LargestCompiling(loop, 1, 8000)));
  ExpectCompiles(r);
  const Bytes code = MainCode(r);
  const int size = static_cast<int>(code.size());
  // The condition's few bytes end in JF; the code ends JMP word, RET, END.
  const int jf = static_cast<int>(std::find(code.begin(), code.begin() + 8, isa::Code(isa::Op::JumpFalse)) - code.begin());
  ASSERT_LT(jf, 8);
  ASSERT_EQ(code[size - 5], isa::Code(isa::Op::Jump));
  const int forward = static_cast<std::int16_t>(Word(code, jf + 1));
  const int back = static_cast<std::int16_t>(Word(code, size - 4));
  EXPECT_EQ(isa::JumpTarget(jf + 1, forward), size - 2);
  EXPECT_EQ(isa::JumpTarget(size - 4, back), 0);
  EXPECT_GT(forward, 30000);
  EXPECT_LT(back, -30000);
}

// ---- Tables and sizes of declarations ----

struct Bound {
  const char* name;
  std::string atBound;
  std::string pastBound;
  int error;
};

void PrintTo(const Bound& b, std::ostream* out) { *out << b.name; }

std::string Procedures(int count, const std::string& call) {
  return "procedure P is\n" + Numbered("procedure Q# is begin null; end;", count) + "\nbegin " + call + "; end;\n";
}

// 7709 stores of 1 (4 bytes each), `big` stores of 16 (5 bytes) and 43, 15:
// with two big stores the code ends at offset 32767.
std::string StoresEndingAt32767(int big) {
  return Main(kLocals, Repeat("X := 1;\n", 7709) + Repeat("X := 16;\n", big));
}

std::vector<Bound> Bounds() {
  return {
      // 100 segments of 15 entries: the dictionary's 15 and P's own leave 1484.
      {"VisibleNames", Main(Numbered("V# : INTEGER;", 1484), "null;"), Main(Numbered("V# : INTEGER;", 1485), "null;"),
       kFullTable},
      {"VisibleNamesInNestedScopes",
       Main(Numbered("V# : INTEGER;", 1478) + "\nprocedure Q(A, B, C : INTEGER) is D, E : INTEGER; begin null; end;", "null;"),
       Main(Numbered("V# : INTEGER;", 1478) + "\nprocedure Q(A, B, C : INTEGER) is D, E, F : INTEGER; begin null; end;", "null;"),
       kFullTable},
      {"NamesInOneDeclaration", Main(Numbered("V#", 31, ", ") + " : INTEGER;", "null;"),
       Main(Numbered("V#", 32, ", ") + " : INTEGER;", "null;"), kFullTable},
      {"NamesInOneParameterGroup", Main("procedure Q(" + Numbered("A#", 15, ", ") + " : INTEGER) is begin null; end;", "null;"),
       Main("procedure Q(" + Numbered("A#", 32, ", ") + " : INTEGER) is begin null; end;", "null;"), kFullTable},
      {"Parameters", Main("procedure Q(" + Numbered("A# : INTEGER", 15, "; ") + ") is begin null; end;", "null;"),
       Main("procedure Q(" + Numbered("A# : INTEGER", 16, "; ") + ") is begin null; end;", "null;"), kFullTable},
      {"Subprograms", Procedures(255, "null"), Procedures(256, "null"), kFullTable},
      // P is 1, so Q255 is subprogram 256, whose number no call byte holds.
      {"CallOfSubprogram256", Procedures(255, "Q254"), Procedures(255, "Q255"), kFullTable},
      {"CodeSize", StoresEndingAt32767(2), StoresEndingAt32767(3), kSizeRange},
      // 16382 words and a one-byte string fill the frame to 32767 bytes.
      {"FrameSize", Main("A : array (16382) of INTEGER;\nS : STRING(0);", "null;"),
       Main("A : array (16382) of INTEGER;\nS : STRING(1);", "null;"), kSizeRange},
      {"FrameSizeWithBlocksAndLoops",
       Main("A : array (16381) of INTEGER;", "declare S : STRING(0); begin null; end;"),
       Main("A : array (16381) of INTEGER;", "for I in 1 .. 2 loop declare S : STRING(0); begin null; end; end loop;"),
       kSizeRange},
      {"ArraySpace", Main("A : array (16382) of INTEGER;", "null;"), Main("A : array (16383) of INTEGER;", "null;"),
       kSizeRange},
      {"ArraySpaceOfStrings", Main("A : array (127) of STRING(254);", "null;"),
       Main("A : array (128) of STRING(254);", "null;"), kSizeRange},
      {"ArrayBound", Main("A : array (16383) of STRING(0);", "null;"), Main("A : array (16384) of STRING(0);", "null;"),
       kSizeRange},
      {"NegativeArrayBound", Main("M : constant := 0;\nA : array (M) of INTEGER;", "null;"),
       Main("M : constant := -1;\nA : array (M) of INTEGER;", "null;"), kSizeRange},
      {"StringLength", Main("S : STRING(254);", "null;"), Main("S : STRING(255);", "null;"), kSizeRange},
      {"StringLengthOf32767", Main("S : STRING(254);", "null;"), Main("S : STRING(32767);", "null;"), kSizeRange},
      {"StringLengthThatWrapsNegative", Main("S : STRING(254);", "null;"), Main("S : STRING(65535);", "null;"),
       kSizeRange},
  };
}

class TableBound : public testing::TestWithParam<Bound> {};

TEST_P(TableBound, CompilesAtTheBoundAndReportsOnePast) {
  ExpectCompiles(Compile(GetParam().atBound));
  ExpectFatal(Compile(GetParam().pastBound), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Limits, TableBound, testing::ValuesIn(Bounds()),
                         [](const testing::TestParamInfo<Bound>& info) { return std::string(info.param.name); });

// ---- Lines and sources ----

// A line is kept to 255 characters and the rest of it dropped: the dropped
// text is neither compiled nor read as a line of its own.
TEST(LineLimits, LinesAreKeptTo255Characters) {
  auto line = [](int length) {
    std::string text = "PUTLINE(\"" + std::string(static_cast<std::size_t>(length - 12), 'x') + "\");";
    return Main("", text + "\nPUTINT(1);");
  };
  const CompileResult at = Compile(line(255));
  ExpectCompiles(at);
  Bytes code = MainCode(at);
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[0], 13);
  EXPECT_EQ(code[1], 243) << "the whole literal is kept";

  // The 256th character, the semicolon, is dropped: a missing-semicolon
  // report, and one more character in the literal.
  const CompileResult past = Compile(line(256));
  EXPECT_EQ(past.status, 0) << Tail(past.console);
  EXPECT_EQ(FirstError(past), 13);
  ASSERT_GE(MainCode(past).size(), 2u);
  EXPECT_EQ(MainCode(past)[1], 244);

  // Of 10,000 characters the literal loses its closing quotation mark.
  ExpectFatal(Compile(line(10000)), 10);
}

TEST(LineLimits, TextPastColumn255IsDroppedWithTheRestOfItsLine) {
  std::string longLine = "X := 1;" + std::string(300, ' ') + "X := 2;" + std::string(9686, ' ');
  ASSERT_EQ(longLine.size(), 10000u);
  const CompileResult r = Compile(Main("X : INTEGER;", longLine + "\nX := 3;"));
  ExpectCompiles(r);
  EXPECT_EQ(MainCode(r), (Bytes{58, 0, 65, 11, 58, 0, 67, 11, 43, 15}));
  EXPECT_NE(r.console.find("\r\n6 lines."), std::string::npos) << Tail(r.console);

  const CompileResult comment = Compile(Main("X : INTEGER;", "-- " + std::string(9997, 'c') + "\nX := 3;"));
  ExpectCompiles(comment);
  EXPECT_EQ(MainCode(comment), (Bytes{58, 0, 67, 11, 43, 15}));
}

// LineNo is 16 bits: it wraps, and the summary shows the wrapped count.
TEST(LineLimits, MillionLineSourceEndsQuicklyWithTheWrappedLineCount) {
  std::string statements;
  statements.reserve(6'000'000);
  for (int i = 0; i < 999'995; ++i) statements += i % 2 == 0 ? "null;\n" : "\n";
  std::string source = Main("X : INTEGER;\npragma CRT(OFF);", statements + "X := 1;");
  auto start = std::chrono::steady_clock::now();
  const CompileResult r = Compile(source);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ExpectCompiles(r);
  EXPECT_EQ(MainCode(r), (Bytes{58, 0, 65, 11, 43, 15}));
  const int lines = 1'000'001;
  EXPECT_NE(r.console.find("\r\n" + std::to_string(static_cast<std::int16_t>(lines)) + " lines. 6 bytes."),
            std::string::npos)
      << Tail(r.console);
  EXPECT_LT(seconds, 30.0);

  // An error near the end reports the wrapped line number too.
  const CompileResult error = Compile(Main("pragma CRT(OFF);", statements + "Y := 1;"));
  ExpectFatal(error, 2);
  EXPECT_NE(error.console.find("in line " + std::to_string(static_cast<std::int16_t>(lines - 2)) + "\r\n"),
            std::string::npos)
      << Tail(error.console);
}

TEST(LineLimits, NulBytesAreIllegalOutsideLiteralsAndComments) {
  using namespace std::string_literals;
  ExpectFatal(Compile(Main("X : INTEGER;", "X := 1;\0X := 2;"s)), 1);
  ExpectFatal(Compile("\0procedure P is begin null; end;"s), 1);
  const CompileResult literal = Compile(Main("", "PUTLINE(\"a\0b\"); -- \0\0"s));
  ExpectCompiles(literal);
  EXPECT_EQ(MainCode(literal), (Bytes{13, 3, 'a', 0, 'b', 42, 2, 43, 15}));
}

// Garbage may even compile, as a source without a main procedure does.
TEST(LineLimits, BinaryGarbageAsSourceEndsInOneOfTheThreeWays) {
  std::string garbage;
  std::uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(state >> 24));
  }
  for (std::size_t cut : {std::size_t{1}, std::size_t{100}, garbage.size()}) {
    const CompileResult r = Compile(garbage.substr(0, cut));
    EXPECT_TRUE(r.status == 0 || r.status == 1) << Tail(r.console);
    EXPECT_EQ(r.objectExists, r.status == 0);
    if (r.status == 1) {
      EXPECT_NE(r.console.find("*** Error "), std::string::npos) << Tail(r.console);
    }
  }
}

// ---- The dictionary ----

std::string WithoutEnd(std::string dictionary) {
  dictionary.replace(dictionary.find("*END*,"), 6, "*END*");
  return dictionary;
}

RunResult WithDictionary(const std::string& dictionary) {
  TempDir dir;
  dir.Write("INTERP.DIC", dictionary);
  dir.Write("main.adb", kProgram);
  return RunIn(dir, {"main.adb", "main.obj"}, false);
}

void ExpectRefused(const RunResult& r, const std::string& reason) {
  EXPECT_EQ(r.status, 1) << r.console;
  EXPECT_FALSE(r.objectExists);
  EXPECT_NE(r.console.find("Vantri: INTERP.DIC refused: " + reason), std::string::npos) << r.console;
}

TEST(DictionaryLimits, MalformedDictionariesAreRefused) {
  const std::string shipped = testing_support::ShippedDictionary();
  EXPECT_EQ(WithDictionary(shipped).status, 0);
  ExpectRefused(WithDictionary(WithoutEnd(shipped)), "the predefined identifiers have no \"*END*,\" line");
  ExpectRefused(WithDictionary(shipped + "XOR\n"), "more than 32 keywords");
  ExpectRefused(WithDictionary(shipped + Repeat("WORD\n", 10000)), "more than 32 keywords");
  ExpectRefused(WithDictionary(""), "the predefined identifiers have no \"*END*,\" line");
  // Empty lines in the identifier section are entries with blank names:
  // before the file ends they fill the symbol table.
  ExpectRefused(WithDictionary(std::string(5000, '\n')),
                "more predefined identifiers than the symbol table holds");
}

TEST(DictionaryLimits, BinaryGarbageAsDictionaryIsRefusedOrLoaded) {
  std::uint32_t state = 777;
  for (int round = 0; round < 20; ++round) {
    std::string garbage;
    for (int i = 0; i < 3000; ++i) {
      state = state * 1103515245u + 12345u;
      garbage.push_back(static_cast<char>(state >> 24));
    }
    if (round % 2 == 1) garbage += "\n*END*,\n";
    const RunResult r = WithDictionary(garbage);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.console;
    EXPECT_EQ(r.objectExists, r.status == 0);
  }
}

// ---- Failing files ----

// The one-line refusal of a file, with status 3 and no object file.
void ExpectFileRefusal(const CompileResult& r, const std::string& line) {
  EXPECT_EQ(r.status, 3) << r.console;
  EXPECT_FALSE(r.objectExists);
  EXPECT_NE(r.console.find("\r\n" + line), std::string::npos) << r.console;
}


TEST(Faults, MissingFilesAreRefusedByName) {
  {
    TempDir dir;
    dir.Write("main.adb", kProgram);
    RunResult r = RunIn(dir, {"main.adb", "main.obj"}, false);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.console.find("Vantri: cannot open INTERP.DIC: No such file or directory"), std::string::npos);
    EXPECT_FALSE(r.objectExists);
  }
  {
    TempDir dir;
    RunResult r = RunIn(dir, {"none.adb", "main.obj"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.console.find("Vantri: cannot open none.adb: No such file or directory"), std::string::npos);
    EXPECT_FALSE(r.objectExists);
  }
  // The object file exists by the time the include is opened: it is removed.
  CompileInput input;
  input.source = "procedure P is\npragma INCLUDE(\"none.inc\");\nbegin null; end;\n";
  ExpectFileRefusal(Compile(input), "Vantri: cannot open none.inc: No such file or directory");
}

TEST(Faults, DirectoryAsDictionarySourceOrIncludeIsRefusedWhenRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  dir.Write("main.adb", "procedure P is\npragma INCLUDE(\"folder\");\nbegin null; end;\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"folder", "main.obj"}, std::vector<std::string>{"main.adb", "main.obj"}}) {
    RunResult r = RunIn(dir, arguments);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.console.find("\r\nVantri: cannot read folder: Is a directory\r\n"), std::string::npos) << r.console;
    EXPECT_FALSE(r.objectExists);
  }
  std::filesystem::remove(dir.File("INTERP.DIC"));
  std::filesystem::create_directory(dir.File("INTERP.DIC"));
  RunResult r = RunIn(dir, {"main.adb", "main.obj"}, false);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot read INTERP.DIC: Is a directory"), std::string::npos) << r.console;
  EXPECT_FALSE(r.objectExists);
}

TEST(Faults, ObjectFileThatCannotBeCreatedIsRefused) {
  TempDir dir;
  dir.Write("main.adb", kProgram);
  RunResult r = RunIn(dir, {"main.adb", "nowhere/main.obj"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create nowhere/main.obj: No such file or directory"), std::string::npos);

  // /proc takes no new files, whoever asks.
  r = RunIn(dir, {"main.adb", "/proc/vantri.obj"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create /proc/vantri.obj: "), std::string::npos) << r.console;
  EXPECT_FALSE(testing_support::FileExists("/proc/vantri.obj"));

  // A directory is no object file either.
  r = RunIn(dir, {"main.adb", "."});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create .: "), std::string::npos) << r.console;
}

// The name taken, between the start of the compile and its end, by a
// folder that is not empty, where no rename can put the file.
TEST(Faults, FailedRenameOntoTheObjectFileIsReportedAsARename) {
  TempDir dir;
  const std::string name = dir.File("main.obj");
  common::TemporaryFiles temporaries;
  common::StagedFile staged(temporaries);
  ::close(staged.Create(name));
  std::filesystem::create_directory(name);
  dir.Write("main.obj/kept", "kept");
  std::string message;
  try {
    staged.Commit();
  } catch (const common::FileFailure& failure) {
    message = failure.message;
  }
  EXPECT_EQ(message.find("Vantri: cannot rename " + dir.Path() + "/"), 0u) << message;
  EXPECT_NE(message.find(" to " + name + ": "), std::string::npos) << message;
  staged.Discard(false);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "the temporary file is left";
}

TEST(Faults, ReadOnlyFolderIsRefused) {
  TempDir dir;
  dir.Write("main.adb", kProgram);
  std::filesystem::create_directory(dir.File("locked"));
  ::chmod(dir.File("locked").c_str(), 0555);
  if (::access(dir.File("locked").c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not stop this user's writes";
  RunResult r = RunIn(dir, {"main.adb", "locked/main.obj"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create locked/main.obj: Permission denied"), std::string::npos);
  EXPECT_FALSE(testing_support::FileExists(dir.File("locked/main.obj")));
}

TEST(Faults, ObjectFileNamingTheSourceOrTheDictionaryIsRefusedAndBothAreKept) {
  TempDir dir;
  dir.Write("main.adb", kProgram);
  RunResult r = RunIn(dir, {"main.adb", "main.adb"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create main.adb: it is the file main.adb"), std::string::npos);
  EXPECT_EQ(testing_support::ReadFile(dir.File("main.adb")), kProgram);

  r = RunIn(dir, {"main.adb", "./INTERP.DIC"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.console.find("Vantri: cannot create ./INTERP.DIC: it is the file INTERP.DIC"), std::string::npos);
  EXPECT_EQ(testing_support::ReadFile(dir.File("INTERP.DIC")), testing_support::ShippedDictionary());

  // Through a second name of the same file.
  ASSERT_EQ(::link(dir.File("main.adb").c_str(), dir.File("other.obj").c_str()), 0);
  r = RunIn(dir, {"main.adb", "other.obj"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(testing_support::ReadFile(dir.File("main.adb")), kProgram);
}

// ---- The vantri command as a process ----

enum class Input { EndOfFile, Closed };
enum class Output { ToFile, Closed };

struct Process {
  int status = -1;  // exit status, or -1 when it did not end in time (and was killed)
  std::string output;
};

// Runs `vantri main.adb main.obj` in `dir` with standard input at its end or
// closed, standard output to a file or closed, an optional file-size limit,
// and a deadline.
Process RunVantri(const TempDir& dir, Input input, rlim_t fileSizeLimit = RLIM_INFINITY,
                  Output output = Output::ToFile, int seconds = 60) {
  std::string outputPath = dir.File("console.txt");
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::close(out);
    if (output == Output::Closed) ::close(STDOUT_FILENO);
    if (input == Input::Closed) {
      ::close(STDIN_FILENO);
    } else {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
    struct rlimit limit = {fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execl(VANTRI_BINARY, VANTRI_BINARY, "main.adb", "main.obj", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Process result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int wstatus = 0;
  while (::waitpid(child, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wstatus, 0);
      result.output = testing_support::ReadFile(outputPath);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.output = testing_support::ReadFile(outputPath);
  return result;
}

// A write that passes the file-size limit fails with EFBIG (SIGXFSZ is
// ignored): the run refuses the object file and removes it.
TEST(Faults, FullDiskDuringAWriteIsRefusedAndLeavesNoObjectFile) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", Main("X : INTEGER;\npragma CRT(OFF);", Repeat("X := 1;\n", 2000)));
  Process small = RunVantri(dir, Input::EndOfFile, 4096);
  EXPECT_EQ(small.status, 3) << small.output;
  EXPECT_NE(small.output.find("Vantri: cannot write main.obj: File too large"), std::string::npos) << small.output;
  EXPECT_FALSE(testing_support::FileExists(dir.File("main.obj")));

  // The limit at the final flush: the code fits in the cache, the header does not.
  dir.Write("main.adb", kProgram);
  Process flush = RunVantri(dir, Input::EndOfFile, 1024);
  EXPECT_EQ(flush.status, 3) << flush.output;
  EXPECT_NE(flush.output.find("Vantri: cannot write main.obj: File too large"), std::string::npos) << flush.output;
  EXPECT_FALSE(testing_support::FileExists(dir.File("main.obj")));

  Process roomy = RunVantri(dir, Input::EndOfFile, 1 << 20);
  EXPECT_EQ(roomy.status, 0) << roomy.output;
  EXPECT_TRUE(testing_support::FileExists(dir.File("main.obj")));
}

// Lines that each ask for a correction: with no input the first prompt
// finds no reply, and the run ends there.
TEST(Faults, RunWithoutStandardInputAlwaysEnds) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  const std::vector<std::string> sources = {
      "procedure P is\nbegin\n" + Repeat("if 1 = 1 null;\n", 3000),
      "procedure P is\nbegin\n" + Repeat("PUTINT(1;\n", 3000) + "end;\n",
      "procedure P\n" + Repeat("X\n", 3000),
      "procedure P is X : INTEGER; begin X := " + Repeat("(", 3000),
  };
  for (Input input : {Input::EndOfFile, Input::Closed}) {
    for (const std::string& source : sources) {
      dir.Write("main.adb", source);
      Process p = RunVantri(dir, input);
      EXPECT_NE(p.status, -1) << "still running after a minute: " << Tail(p.output);
      EXPECT_NE(p.status, 0) << Tail(p.output);
      EXPECT_LT(p.status, 4) << Tail(p.output);
      EXPECT_FALSE(testing_support::FileExists(dir.File("main.obj")));
    }
  }
}


// With the standard streams closed, the files the compiler opens take their
// numbers; the console must not write into them.
TEST(Faults, ClosedStandardStreamsLeaveTheObjectFileIntact) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", Main("X : INTEGER;", Repeat("X := 1; -- a line echoed to the console\n", 3000)));
  Process normal = RunVantri(dir, Input::EndOfFile);
  ASSERT_EQ(normal.status, 0) << Tail(normal.output);
  const std::string expected = testing_support::ReadFile(dir.File("main.obj"));
  for (Input input : {Input::EndOfFile, Input::Closed}) {
    ::unlink(dir.File("main.obj").c_str());
    Process quiet = RunVantri(dir, input, RLIM_INFINITY, Output::Closed);
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_TRUE(testing_support::ReadFile(dir.File("main.obj")) == expected) << "the object file differs";
  }
}

}  // namespace
