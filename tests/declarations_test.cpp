// Declarations, subprograms and the compilation unit, through whole
// compilations: the object file's header, procedure-table entries and code
// bytes, frame layout as the emitted loads show it, and the fatal limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/tokens.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::CodeOf;
using testing_support::Compile;
using testing_support::CompileResult;
using testing_support::ExpectFatal;
using testing_support::FirstError;
using testing_support::Listing;
using testing_support::LocalBytes;
using testing_support::Main;
using testing_support::MainCode;

Bytes Slice(const CompileResult& r, int offset, int length) {
  if (offset < 0 || offset + length > static_cast<int>(r.object.size())) return {};
  return {r.object.begin() + offset, r.object.begin() + offset + length};
}

// Procedure-table entry n: CodeAddress, LocalBytes, ParamBytes (words), ProcLevel.
Bytes EntryOf(const CompileResult& r, int n) { return Slice(r, 121 + 7 * n, 7); }

Bytes Entry(int codeAddress, int localBytes, int paramBytes, int level) {
  auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
  return {lo(codeAddress), hi(codeAddress), lo(localBytes), hi(localBytes),
          lo(paramBytes),  hi(paramBytes),  lo(level)};
}

// ---- The compilation unit and the object file ----

TEST(CompilationUnit, NullBodiedMainIsTwoCodeBytesWithHeaderAndEntry) {
  const auto r = Compile("procedure P is begin null; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(r.object.size(), 16u * 128u);
  EXPECT_EQ(Slice(r, 0, 10), (Bytes{0x82, 0x07, 16, 0, 1, 0, 0, 0, 0x59, 0x04}));
  EXPECT_EQ(Slice(r, 10, 118), Bytes(118, 0));
  EXPECT_EQ(EntryOf(r, 1), Entry(0, 0, 0, 1));
  EXPECT_EQ(Slice(r, 1920, 2), (Bytes{43, 15}));
}

// Whatever stands before the main procedure asks for it like any missing
// token: an empty reply drops the line, a typed one replaces the rest of it,
// and with nobody to answer the run stops without an object file.
TEST(CompilationUnit, MainProcedureIsRequiredAfterThePragmas) {
  const std::string program = "procedure P is begin null; end;\n";
  const CompileResult reference = Compile(program);
  struct Case {
    std::string source;
    std::string replies;
    int status;
    int firstError;
  };
  const Case cases[] = {
      {"with Ada.Text_IO;\n" + program, "\n", 0, 4},
      {"procdure P is begin null; end;\n", "procedure P is begin null; end;\n", 0, 4},
      {"pragma LIST(OFF);\nuse X;\n" + program, "\n", 0, 4},
      {"null;\n", "", 1, 4},
      {"pragma LIST(OFF);\n", "", 1, 12},
  };
  for (const Case& c : cases) {
    const auto r = Compile(c.source, c.replies);
    EXPECT_EQ(r.status, c.status) << c.source << r.console;
    EXPECT_EQ(FirstError(r), c.firstError) << c.source << r.console;
    EXPECT_EQ(r.objectExists, c.status == 0) << c.source;
    if (c.status == 0) {
      EXPECT_EQ(r.object, reference.object) << c.source;
    }
  }
  const auto with = Compile("with Ada.Text_IO;\n" + program, "\n");
  EXPECT_EQ(with.console.substr(with.console.find("\r\n\r\n")),
            "\r\n\r\n" + std::to_string(common::kwProcedure) + " expected\r\n\r\n*** Error 4 in line 1\r\n" +
                "with Ada.Text_IO;\x03\r\n     *\r\nReenter+ " + program.substr(0, program.size() - 1) +
                "\r\n\r\nCompiled OK\r\n2 lines. 2 bytes.\r\n");
}

TEST(CompilationUnit, TextAfterTheFinalSemicolonIsNeverRead) {
  // An illegal character and an open string would both be fatal if scanned.
  const auto r = Compile("procedure P is begin null; end; \x01 \"open\n~~~\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("Compiled OK\r\n1 lines. 2 bytes."), std::string::npos) << r.console;
}

// ---- Subprograms: numbering, levels, code placement, frames ----

TEST(Subprograms, NestedProceduresPlaceTheirCodeBeforeTheParent) {
  const auto r = Compile(
      "procedure P is\n"
      "  procedure A is begin null; end;\n"
      "  procedure B is X : INTEGER; begin X := 1; end;\n"
      "begin A; B; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(EntryOf(r, 2), Entry(0, 0, 0, 2));
  EXPECT_EQ(EntryOf(r, 3), Entry(2, 2, 0, 2));
  EXPECT_EQ(EntryOf(r, 1), Entry(8, 0, 0, 1));
  EXPECT_EQ(Slice(r, 1920, 14), (Bytes{43, 15, 59, 0, 65, 11, 43, 15, 41, 2, 41, 3, 43, 15}));
  EXPECT_EQ(testing_support::Word(r.object, 0), 1934);
  EXPECT_EQ(testing_support::Word(r.object, 4), 3);
}

TEST(Subprograms, NumbersGoOutAtTheStartAndCodeIsPlacedAtTheEnd) {
  const auto r = Compile(
      "procedure P is\n"
      "  procedure Q is\n"
      "    procedure R is begin null; end;\n"
      "  begin R; end;\n"
      "begin Q; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(EntryOf(r, 3), Entry(0, 0, 0, 3));  // R, innermost, first in the code area
  EXPECT_EQ(EntryOf(r, 2), Entry(2, 0, 0, 2));  // Q
  EXPECT_EQ(EntryOf(r, 1), Entry(6, 0, 0, 1));  // P, last
  EXPECT_EQ(Slice(r, 1920, 10), (Bytes{43, 15, 40, 3, 43, 15, 41, 2, 43, 15}));
}

TEST(Subprograms, ParametersLieFromTheLowestOffsetUpToMinus16WithTheirModes) {
  const auto r = Compile(
      "procedure P is\n"
      "  procedure Q(A, B, C : INTEGER) is\n"
      "    X : INTEGER;\n"
      "  begin X := A; X := B; X := C; end;\n"
      "  procedure R(A : in INTEGER; B : out INTEGER) is\n"
      "  begin B := A; A := B; end;\n"
      "begin null; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(CodeOf(r, 2)), "ADLB 0; LDL -20; STO; ADLB 0; LDL -18; STO; ADLB 0; LDL -16; STO; "
                                   "RET; END");
  EXPECT_EQ(EntryOf(r, 2), Entry(0, 2, 6, 2));
  // B is out: its slot holds an address, so it is loaded as the target and
  // fetched through as an operand; A is in and has its own address.
  EXPECT_EQ(Listing(CodeOf(r, 3)), "LDL -16; LDL -18; STO; ADL -18; LDL -16; FETCH; STO; RET; END");
  EXPECT_EQ(EntryOf(r, 3), Entry(20, 0, 4, 2));
}

TEST(Subprograms, LocalBytesCountOwnLocalsOnlyAndParamBytesTwoPerParameter) {
  const auto r = Compile(
      "procedure P is\n"
      "  X : INTEGER;\n"
      "  procedure Q(A : INTEGER; S : STRING) is\n"
      "    L, M, N : INTEGER;\n"
      "    procedure R is T : array (9) of INTEGER; begin null; end;\n"
      "  begin null; end;\n"
      "  Y : INTEGER;\n"
      "begin Y := 1; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(EntryOf(r, 3), Entry(0, 20, 0, 3));
  EXPECT_EQ(EntryOf(r, 2), Entry(2, 6, 4, 2));
  EXPECT_EQ(EntryOf(r, 1), Entry(4, 4, 0, 1));
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 2; LIT1; STO; RET; END");  // Y follows X at 2
}

TEST(Subprograms, ProcedureEndsWith43And15AndFunctionWith15Alone) {
  const auto r = Compile(
      "procedure P is\n"
      "  function F return INTEGER is begin return 1; end;\n"
      "  X : INTEGER;\n"
      "begin X := F; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(CodeOf(r, 2)), "LIT1; RETV; END");
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 0; CALL2 2; STO; RET; END");
}

// The function's own entry gets its result type after its parameters have
// gone in front of it, in its segment or, when that segment was full, in the next.
struct ResultTypeCase {
  const char* name;
  const char* before;  // declarations before the function
};

void PrintTo(const ResultTypeCase& c, std::ostream* out) { *out << c.name; }

class FunctionResultType : public ::testing::TestWithParam<ResultTypeCase> {};

TEST_P(FunctionResultType, IsWrittenIntoTheFunctionsOwnEntry) {
  const std::string function =
      "  function F(A, B : INTEGER) return INTEGER is begin return A; end;\n"
      "  I : INTEGER;\n"
      "  C : CHARACTER;\n";
  const auto ok = Compile(Main(std::string(GetParam().before) + function, "I := F(1, 2);"));
  ASSERT_EQ(ok.status, 0) << ok.console;
  EXPECT_EQ(MainCode(ok).size(), 9u);
  EXPECT_EQ(Listing(CodeOf(ok, 2)), "LDL -18; RETV; END");
  EXPECT_EQ(EntryOf(ok, 2), Entry(0, 0, 4, 2));
  ExpectFatal(Compile(Main(std::string(GetParam().before) + function, "C := F(1, 2);")), 9);
}

// The dictionary's 15 entries fill segment 1 and P takes the first of
// segment 2: after 13 more names F is the last entry of segment 2, after 14
// the first of segment 3.
INSTANTIATE_TEST_SUITE_P(Placement, FunctionResultType,
                         ::testing::Values(ResultTypeCase{"ParametersInTheNextSegment",
                                                          "  Z1, Z2, Z3, Z4, Z5, Z6, Z7, Z8, Z9, Z10, Z11, Z12, Z13 : CHARACTER;\n"},
                                           ResultTypeCase{"ParametersInTheSameSegment",
                                                          "  Z1, Z2, Z3, Z4, Z5, Z6, Z7, Z8, Z9, Z10, Z11, Z12, Z13, Z14 : CHARACTER;\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Subprograms, ProcedureCallsItselfAndStaysVisibleAfterItsEnd) {
  const auto r = Compile(
      "procedure P is\n"
      "  procedure Q(A : INTEGER) is\n"
      "    procedure R is begin R; Q(1); end;\n"
      "  begin Q(A); R; end;\n"
      "begin Q(2); P; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(CodeOf(r, 3)), "CALL 3; LIT1; CALL2 2; RET; END");
  EXPECT_EQ(Listing(CodeOf(r, 2)), "LDL -16; CALL2 2; CALLI 3; RET; END");
  EXPECT_EQ(Listing(MainCode(r)), "LIT2; CALL2 2; CALL 1; RET; END");
}

TEST(Subprograms, ParametersAndNestedNamesVanishWithTheScope) {
  const std::string q = "  procedure Q(A : INTEGER) is procedure R is begin null; end; begin null; end;\n"
                        "  X : INTEGER;\n";
  ExpectFatal(Compile(Main(q, "X := A;")), 2);
  ExpectFatal(Compile(Main(q, "R;")), 2);
}

// A STRING parameter's slot holds the address of the caller's string: every
// use loads the slot (2 with -16), where a local string pushes its address.
TEST(Subprograms, StringParameterIsReachedThroughItsSlot) {
  const auto r = Compile(
      "procedure P is\n"
      "  S0 : STRING(5);\n"
      "  procedure Q(S : STRING) is\n"
      "    T : STRING(5);\n"
      "    N : INTEGER;\n"
      "  begin\n"
      "    T := S;\n"
      "    S := \"ab\";\n"
      "    PUT(S);\n"
      "    Q(@S);\n"
      "    N := S`MLENGTH;\n"
      "    N := S`MAX;\n"
      "    PUT(T);\n"
      "  end;\n"
      "begin Q(S0); end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(CodeOf(r, 2)), "ADLB 0; LDL -16; SCOPY; LDL -16; STR \"ab\"; SCOPY; LDL -16; "
                                   "CALLP 1; LDL -16; CALL2 2; ADLB 6; LDL -16; LEN; STO; ADLB 6; "
                                   "LIT 80; STO; ADLB 0; CALLP 1; RET; END");
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 0; CALL2 2; RET; END");
}

// ---- Object declarations ----

TEST(Declarations, NamesOfOneDeclarationGetConsecutiveAddressesInOrder) {
  const auto r = Compile(Main("W : INTEGER;\nA, B, C : STRING(4);", "A := \"x\"; B := \"x\"; C := \"x\";"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 2; STR \"x\"; SCOPY; ADGB 7; STR \"x\"; SCOPY; ADGB 12; "
                                  "STR \"x\"; SCOPY; RET; END");
  EXPECT_EQ(LocalBytes(r, 1), 17);
}

TEST(Declarations, BoundAttributeOfAConstrainedStringIsItsLength) {
  const auto r = Compile(Main("S : STRING(10); U : STRING; X : INTEGER;", "X := S`MAX; X := U`MAX;"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 92; LIT 10; STO; ADGB 92; LIT 80; STO; RET; END");
}

// The frame a declarative part takes, or the fatal error it gives.
struct FrameCase {
  const char* declarations;
  int localBytes;  // 0 when the compile stops
  int error;
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.declarations; }

class FrameSpace : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameSpace, MatchesTheDeclarations) {
  const FrameCase c = GetParam();
  const auto r = Compile(Main(c.declarations, "null;"));
  if (c.error != 0) {
    ExpectFatal(r, c.error);
    return;
  }
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(LocalBytes(r, 1), c.localBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSpace,
    ::testing::Values(
        FrameCase{"K : constant := 5; X : INTEGER;", 2, 0},
        FrameCase{"A : array (0) of INTEGER;", 2, 0},
        FrameCase{"A : array (3) of STRING(4);", 20, 0},
        FrameCase{"A : array (16383) of STRING(0);", 16384, 0},
        FrameCase{"A : array (16384) of STRING(0);", 0, 15},
        FrameCase{"A : array (32768) of STRING(0);", 0, 15},
        FrameCase{"N : constant := 9; A : array (N) of INTEGER; S : STRING(N);", 30, 0},
        FrameCase{"S : STRING;", 81, 0},
        FrameCase{"S : STRING(254);", 255, 0},
        FrameCase{"S : STRING(255);", 0, 15},
        FrameCase{"S : STRING(32767);", 0, 15},
        FrameCase{"S : STRING(40000);", 0, 15},
        // The frame and an array's space stay within 16-bit offsets.
        FrameCase{"A : array (16382) of INTEGER; C : STRING(0);", 32767, 0},
        FrameCase{"A : array (16382) of INTEGER; X : INTEGER;", 0, 15},
        FrameCase{"A : array (16383) of INTEGER;", 0, 15},
        FrameCase{"A : array (128) of STRING(254);", 0, 15},
        // Errors of the type mark and of the declarative part.
        FrameCase{"X : UNKNOWN;", 0, 2},
        FrameCase{"X : TRUE;", 0, 8},
        FrameCase{"X : 5;", 0, 8},
        FrameCase{"X : array (2) of PUT;", 0, 8},
        FrameCase{"X : array (2) of 'c';", 0, 8},
        FrameCase{"procedure Q(A : \"s\") is begin null; end;", 0, 8},
        FrameCase{"function F return STRING is begin return 1; end;", 0, 16},
        FrameCase{"function F return STRING(1) is begin return 1; end;", 0, 16},
        FrameCase{"function F return TRUE is begin return 1; end;", 0, 8}));

// A constant is a literal wherever it is used; the probe shows its type and value.
struct ConstantCase {
  const char* declarations;  // declares K and the target X
  const char* code;          // of "X := K;", empty when it is error `error`
  int error;
};

void PrintTo(const ConstantCase& c, std::ostream* out) { *out << c.declarations; }

class ConstantValue : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(ConstantValue, TakesItsTypeAndValueFromTheText) {
  const ConstantCase c = GetParam();
  const auto r = Compile(Main(c.declarations, "X := K;"));
  if (c.error != 0) {
    ExpectFatal(r, c.error);
    return;
  }
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(MainCode(r)), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantValue,
    ::testing::Values(
        ConstantCase{"K : constant := -5; X : INTEGER;", "ADGB 0; LIT -5; STO; RET; END", 0},
        ConstantCase{"K : constant := -32768; X : INTEGER;", "ADGB 0; LIT -32768; STO; RET; END", 0},
        ConstantCase{"K : constant := 'A'; X : CHARACTER;", "ADGB 0; LITB 65; STO; RET; END", 0},
        ConstantCase{"K : constant := 'A'; X : INTEGER;", "", 9},
        ConstantCase{"J : constant := 'B'; K : constant := J; X : CHARACTER;", "ADGB 0; LITB 66; STO; RET; END", 0},
        // A name of any kind gives its TypeCode and Value: INTEGER's are 1 and 32767.
        ConstantCase{"K : constant := INTEGER; X : INTEGER;", "ADGB 0; LIT 32767; STO; RET; END", 0},
        ConstantCase{"K : constant := NOWHERE; X : INTEGER;", "", 2},
        ConstantCase{"J : constant := 1; K : constant := -J; X : INTEGER;", "", 9},
        ConstantCase{"K : constant := \"s\"; X : INTEGER;", "", 9},
        ConstantCase{"K : constant := (1); X : INTEGER;", "", 9}));

TEST(Declarations, MissingSemicolonIsReportedAndParsingGoesOn) {
  const auto r = Compile(
      "procedure P is\n"
      "  X : INTEGER\n"
      "  procedure Q is begin null; end\n"
      "  Y : INTEGER;\n"
      "begin Y := 1; end;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("19 expected\r\n\r\n*** Error 13 in line 3"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("19 expected\r\n\r\n*** Error 13 in line 4"), std::string::npos) << r.console;
  EXPECT_EQ(Listing(MainCode(r)), "ADGB 2; LIT1; STO; RET; END");
}

// A name entered twice into one scope is reported where the later entry is
// made, and compilation goes on: the later entry is the one found, so the
// object is that of the source with the earlier name changed.
TEST(Declarations, NameDeclaredTwiceInOneScopeIsReportedAndCompiled) {
  struct Case {
    const char* what;
    std::string source;
    std::string renamed;  // the earlier declaration under another name
    int lineNo;
    std::string line;
    int starColumn;       // where the scanner stands: after the token that follows the name's entry
  };
  const Case cases[] = {
      {"object", Main("  X : INTEGER;\n  X : CHARACTER;", "  X := 'a';"),
       Main("  Y : INTEGER;\n  X : CHARACTER;", "  X := 'a';"), 3, "  X : CHARACTER;", 18},
      {"constant", Main("  N : constant := 1; N : constant := 2;", "  PUTINT(N);"),
       Main("  M : constant := 1; N : constant := 2;", "  PUTINT(N);"), 2, "  N : constant := 1; N : constant := 2;", 41},
      {"parameter", Main("  procedure Q(A, B : INTEGER; A : CHARACTER) is begin PUTINT(B); end;", "  Q(1, 2, 'c');"),
       Main("  procedure Q(C, B : INTEGER; A : CHARACTER) is begin PUTINT(B); end;", "  Q(1, 2, 'c');"), 2,
       "  procedure Q(A, B : INTEGER; A : CHARACTER) is begin PUTINT(B); end;", 49},
      {"subprogram", Main("  X : INTEGER;\n  procedure X is begin NEWLINE; end;", "  X;"),
       Main("  Y : INTEGER;\n  procedure X is begin NEWLINE; end;", "  X;"), 3,
       "  procedure X is begin NEWLINE; end;", 15},
      {"eight characters", Main("  NUMBER_OF_ROWS, NUMBER_OF_COLS : INTEGER;", "  NUMBER_OF_ROWS := 16;"),
       Main("  ROWS, NUMBER_OF_COLS : INTEGER;", "  NUMBER_OF_COLS := 16;"), 2,
       "  NUMBER_OF_ROWS, NUMBER_OF_COLS : INTEGER;", 45},
  };
  for (const Case& c : cases) {
    const auto r = Compile(c.source);
    const auto reference = Compile(c.renamed);
    ASSERT_EQ(reference.status, 0) << reference.console;
    EXPECT_EQ(r.status, 0) << c.what << r.console;
    EXPECT_EQ(r.object, reference.object) << c.what;
    const std::string report = "\r\n*** Error 6 in line " + std::to_string(c.lineNo) + "\r\n" + c.line + "\x03\r\n" +
                               std::string(static_cast<std::size_t>(c.starColumn - 1), ' ') + "*\r\n";
    std::size_t at = r.console.find(report);
    EXPECT_NE(at, std::string::npos) << c.what << r.console;
    EXPECT_EQ(r.console.find("*** Error"), at + 2) << c.what << r.console;
    EXPECT_EQ(r.console.rfind("*** Error"), at + 2) << c.what << r.console;
  }
}

// Only the innermost scope counts, and the dictionary's is none.
TEST(Declarations, NameRepeatedInAnotherScopeIsNoClash) {
  const std::string sources[] = {
      Main("  PUTINT : INTEGER;", "  PUTINT := 1;"),
      "procedure PUTINT is begin null; end;\n",
      Main("  P : INTEGER;\n  procedure Q(Q : INTEGER) is begin null; end;", "  P := 1; Q(P);"),
      Main("  function F return INTEGER is F : INTEGER; begin F := 1; return F; end;", "  PUTINT(F);"),
      Main("  X : INTEGER;", "  declare X : CHARACTER; begin X := 'a'; end; X := 1;"),
      Main("  I : INTEGER;", "  for I in 1 .. 2 loop for I in 3 .. 4 loop null; end loop; end loop;"),
      Main("  X : INTEGER;\n  procedure Q is X : INTEGER; begin X := 1; end;", "  Q;"),
      Main("  procedure A(N : INTEGER) is begin null; end;\n  procedure B(N : INTEGER) is begin null; end;",
           "  A(1); B(2);"),
  };
  for (const std::string& source : sources) {
    const auto r = Compile(source);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(FirstError(r), 0) << r.console;
  }
}

TEST(Declarations, DeclareBlockTakesObjectsOnly) {
  ExpectFatal(Compile(Main("", "declare begin null; end;")), 3);
  ExpectFatal(Compile(Main("", "declare procedure Q is begin null; end; begin null; end;")), 3);
  ExpectFatal(Compile(Main("", "declare X : INTEGER; function F return INTEGER is begin return 1; end;"
                               " begin null; end;")),
              3);
}

TEST(Declarations, BoundNamedByANonIntegerConstantIsRetypedAsANumber) {
  const auto r = Compile(Main("C : constant := 'A';\nA : array (C) of INTEGER;", "null;"), "4) of INTEGER;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(FirstError(r), 4);
  EXPECT_EQ(r.repliesRead, 1);
  EXPECT_EQ(LocalBytes(r, 1), 10);
}

// ---- Table limits ----

std::string Names(int count, const std::string& prefix) {
  std::string list;
  for (int i = 1; i <= count; ++i) list += (i > 1 ? ", " : "") + prefix + std::to_string(i);
  return list;
}

TEST(Limits, ThirtyOneNamesInOneDeclarationAndNoMore) {
  const auto r = Compile(Main(Names(31, "V") + " : INTEGER;", "null;"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(LocalBytes(r, 1), 62);
  ExpectFatal(Compile(Main(Names(32, "V") + " : INTEGER;", "null;")), 17);
}

TEST(Limits, FifteenParametersAndNoMore) {
  const auto r = Compile(Main("procedure Q(" + Names(15, "A") + " : INTEGER) is X : INTEGER; begin X := A1; end;",
                              "null;"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(Listing(CodeOf(r, 2)), "ADLB 0; LDL -44; STO; RET; END");  // A1 at -44
  EXPECT_EQ(EntryOf(r, 2), Entry(0, 2, 30, 2));
  ExpectFatal(Compile(Main("procedure Q(" + Names(8, "A") + " : INTEGER; " + Names(8, "B") +
                               " : INTEGER) is begin null; end;",
                           "null;")),
              17);
  ExpectFatal(Compile(Main("procedure Q(" + Names(32, "A") + " : INTEGER) is begin null; end;", "null;")), 17);
}

// P and `nested` procedures Q1, Q2, ... numbered 2, 3, ...; the body calls `call`.
std::string ManySubprograms(int nested, const std::string& call) {
  std::string text = "procedure P is\n";
  for (int i = 1; i <= nested; ++i) text += "procedure Q" + std::to_string(i) + " is begin null; end;\n";
  return text + "begin " + call + "; end;\n";
}

TEST(Limits, TwoHundredFiftySixSubprogramsAndNoMore) {
  const auto r = Compile(ManySubprograms(255, "Q254"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(testing_support::Word(r.object, 4), 256);
  EXPECT_EQ(EntryOf(r, 256), Entry(2 * 254, 0, 0, 2));  // Q255 at 1913..1919
  EXPECT_EQ(Listing(MainCode(r)), "CALL2 255; RET; END");
  ExpectFatal(Compile(ManySubprograms(256, "null")), 17);
}

TEST(Limits, CallOfSubprogram256DoesNotFitItsByte) {
  ExpectFatal(Compile(ManySubprograms(255, "Q255")), 17);
}

// 7709 stores of 1 (4 bytes each), `big` stores of 16 (5 bytes) and the end
// 43, 15: with two big stores the code is 30848 bytes, the last at offset 32767.
std::string Stores(int big) {
  std::string body;
  for (int i = 0; i < 7709; ++i) body += "X := 1;\n";
  for (int i = 0; i < big; ++i) body += "X := 16;\n";
  return body;
}

std::string CodeOfLength(int big) { return Main("X : INTEGER;\npragma CRT(OFF);", Stores(big)); }

TEST(Limits, CodeAreaEndsAtOffset32767) {
  const auto r = Compile(CodeOfLength(2));
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() - 200);
  EXPECT_EQ(testing_support::Word(r.object, 0), 32768);
  EXPECT_NE(r.console.find(" 30848 bytes."), std::string::npos);
  ExpectFatal(Compile(CodeOfLength(3)), 15);
  // A nested procedure that fills the code area leaves no room for its parent.
  ExpectFatal(Compile(Main("pragma CRT(OFF);\nprocedure Q is X : INTEGER; begin\n" + Stores(2) + "end;", "null;")),
              15);
}

TEST(Limits, DeepNestingEndsInAReportNotACrash) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "procedure N" + std::to_string(i) + " is\n";
  for (int i = 1; i <= 100; ++i) text += "begin null; end;\n";
  ExpectFatal(Compile(text), 17);
}

}  // namespace
