// Operands, operators, statements and the case statement, compiled from
// source and compared byte for byte with the code they must give; the fatal
// reports of their type rules and limits; and the two compile-time stacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "common/fatal.h"
#include "common/work_stack.h"
#include "test_support.h"

namespace {

using testing_support::CodeOf;
using testing_support::Compile;
using testing_support::CompileResult;
using testing_support::Errors;
using testing_support::LocalBytes;
using testing_support::Main;
using testing_support::Word;
using Bytes = std::vector<std::uint8_t>;

// A procedure's code ends with its implicit return and the end-of-code byte.
Bytes Proc(Bytes body) {
  body.push_back(43);
  body.push_back(15);
  return body;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct CodeCase {
  const char* what;
  std::string source;
  int number;  // the subprogram whose code is compared
  Bytes code;
};

void ExpectCode(const std::vector<CodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompileResult result = Compile(c.source);
    ASSERT_EQ(result.status, 0) << result.console;
    EXPECT_TRUE(Errors(result.console).empty()) << result.console;
    EXPECT_EQ(CodeOf(result, c.number), c.code);
  }
}

struct FatalCase {
  const char* what;
  std::string source;
  int error;
};

void ExpectFatal(const std::vector<FatalCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompileResult result = Compile(c.source);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Errors(result.console), std::vector<int>{c.error}) << result.console;
    EXPECT_FALSE(result.objectExists);
  }
}

// ---------------------------------------------------------------------------
// Operands

// Each statement is "X := <operand>;" with X at offset 0 of the main frame.
TEST(Operands, LiteralsAndConstantsTakeTheShortestPush) {
  const std::string decls = "X : INTEGER; M1 : constant := -1; M2 : constant := -2;";
  struct {
    const char* operand;
    Bytes push;
  } cases[] = {
      {"0", {64}},        {"15", {79}},  {"16", {61, 16}},         {"255", {61, 255}},
      {"256", {1, 0, 1}}, {"M1", {63}},  {"M2", {1, 0xFE, 0xFF}},  {"32767", {1, 0xFF, 0x7F}},
      {"65535", {63}},  // wraps to -1
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) {
    table.push_back({c.operand, Main(decls, std::string("X := ") + c.operand + ";"), 1,
                     Proc(Concat(Concat({58, 0}, c.push), {11}))});
  }
  ExpectCode(table);
}

// The operand goes to PUTINT, so the code is its push, then 42 3.
TEST(Operands, VariablesAndAddressesTakeTheFormOfTheirLevelAndOffset) {
  auto inQ = [](const std::string& decls, const std::string& operand) {
    return "procedure P is\n  procedure Q(A : INTEGER) is\n  " + decls + "\n  begin\n    PUTINT(" +
           operand + ");\n  end;\nbegin\n  null;\nend;\n";
  };
  auto inMain = [](const std::string& head, const std::string& decls, const std::string& operand) {
    return head + "\n" + decls + "\nbegin\n  PUTINT(" + operand + ");\nend;\n";
  };
  const std::string p = "procedure P is";
  const std::string pa = "procedure P(A : INTEGER) is";
  const Bytes call = {42, 3, 43, 15};
  ExpectCode({
      {"local at 0", inQ("X : INTEGER;", "X"), 2, Concat({49}, call)},
      {"local at 7", inQ("S : STRING(6); X : INTEGER;", "X"), 2, Concat({56}, call)},
      {"local at 8", inQ("S : STRING(7); X : INTEGER;", "X"), 2, Concat({60, 8}, call)},
      {"local at 255", inQ("S : STRING(254); X : INTEGER;", "X"), 2, Concat({60, 255}, call)},
      {"local at 256", inQ("B : array(127) of INTEGER; X : INTEGER;", "X"), 2, Concat({2, 0, 1}, call)},
      {"parameter at -16", inQ("", "A"), 2, Concat({2, 0xF0, 0xFF}, call)},
      {"local address at 8", inQ("S : STRING(7); X : INTEGER;", "@X"), 2, Concat({59, 8}, call)},
      {"local address at 256", inQ("B : array(127) of INTEGER; X : INTEGER;", "@X"), 2,
       Concat({3, 0, 1}, call)},
      {"parameter address", inQ("", "@A"), 2, Concat({3, 0xF0, 0xFF}, call)},
      {"main body: global at 10", inMain(p, "S : STRING(9); X : INTEGER;", "X"), 1, Concat({57, 10}, call)},
      {"main body: global address at 10", inMain(p, "S : STRING(9); X : INTEGER;", "@X"), 1,
       Concat({58, 10}, call)},
      {"main body: global at 256", inMain(p, "B : array(127) of INTEGER; X : INTEGER;", "X"), 1,
       Concat({5, 0, 1}, call)},
      {"main body: global address at 256", inMain(p, "B : array(127) of INTEGER; X : INTEGER;", "@X"), 1,
       Concat({6, 0, 1}, call)},
      {"main body: own parameter", inMain(pa, "", "A"), 1, Concat({5, 0xF0, 0xFF}, call)},
      {"main body: own parameter address", inMain(pa, "", "@A"), 1, Concat({6, 0xF0, 0xFF}, call)},
  });
}

TEST(Operands, EnclosingLevelsAreReachedGloballyOrThroughTheLevelDifference) {
  const std::string source = R"(procedure P is
  G : INTEGER;
  procedure Q is
    S : STRING(3);
    X : INTEGER;
    procedure R is
      procedure T is
      begin
        PUTINT(X);
      end;
    begin
      PUTINT(X);
      PUTINT(@X);
      PUTINT(G);
    end;
  begin
    PUTINT(G);
  end;
begin
  null;
end;
)";
  ExpectCode({
      {"level 4 to level 2", source, 4, {8, 2, 4, 0, 42, 3, 43, 15}},
      {"level 3 to level 2, value and address, then a global", source, 3,
       {8, 1, 4, 0, 42, 3, 9, 1, 4, 0, 42, 3, 57, 0, 42, 3, 43, 15}},
      {"a global from level 2", source, 2, {57, 0, 42, 3, 43, 15}},
  });
}

// An out parameter holds the caller's address: read through 12 as an
// operand, passed on and assigned through as it is.
TEST(Operands, OutParameterIsFetchedAsOperandOnly) {
  const std::string source = R"(procedure P is
  procedure R(V : out INTEGER) is
  begin
    null;
  end;
  procedure Q(O : out INTEGER) is
    X : INTEGER;
  begin
    X := O;
    O := X;
    R(@O);
  end;
begin
  null;
end;
)";
  ExpectCode({{"Q", source, 3,
               Proc({59, 0, 2, 0xF0, 0xFF, 12, 11, 2, 0xF0, 0xFF, 49, 11, 2, 0xF0, 0xFF, 41, 2})}});
}

TEST(Operands, StringsArraysAndAttributes) {
  const std::string decls = R"(A : array(10) of INTEGER;
I : INTEGER;
X : INTEGER;
SA : array(2) of STRING(20);
S : STRING(20);
T : array(3) of STRING(1);)";
  // A at 0, I at 22, X at 24, SA at 26, S at 89, T at 110.
  struct {
    const char* statement;
    Bytes code;
  } cases[] = {
      {"S := \"\";", {58, 89, 13, 0, 14}},
      {"S := \"AB\";", {58, 89, 13, 2, 0x41, 0x42, 14}},
      {"X := A(I);", {58, 24, 58, 0, 57, 22, 24, 12, 11}},
      {"A(I) := X;", {58, 0, 57, 22, 24, 57, 24, 11}},
      {"S := SA(I);", {58, 89, 58, 26, 57, 22, 48, 21, 14}},
      {"SA(I) := S;", {58, 26, 57, 22, 48, 21, 58, 89, 14}},
      // Elements of two bytes: the operand keeps 48, the target takes 24.
      {"S := T(I);", {58, 89, 58, 110, 57, 22, 48, 2, 14}},
      {"T(I) := S;", {58, 110, 57, 22, 24, 58, 89, 14}},
      {"X := A`MAX;", {58, 24, 1, 10, 0, 11}},
      {"X := S`MAX;", {58, 24, 1, 20, 0, 11}},
      {"X := INTEGER`MAX;", {58, 24, 1, 0xFF, 0x7F, 11}},
      {"X := S`MLENGTH;", {58, 24, 58, 89, 4, 11}},
      // A procedure's name may still take an attribute.
      {"X := NEWLINE`MAX;", {58, 24, 1, 0, 0, 11}},
      {"X := GETINT;", {58, 24, 42, 6, 11}},
      {"X := A(A(I) + 1);", {58, 24, 58, 0, 58, 0, 57, 22, 24, 12, 65, 19, 24, 12, 11}},
      {"PUT(\"AB\");", {13, 2, 0x41, 0x42, 42, 1}},
      {"PUTINT(@A(I));", {58, 0, 57, 22, 24, 42, 3}},
      {"PUT(@SA(I));", {58, 26, 57, 22, 48, 21, 42, 1}},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(decls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Operands, CallsChooseTheirOpcodeByTheCalleesLevel) {
  const std::string source = R"(procedure P is
  procedure Q is
    procedure R is
      procedure T is
      begin
        null;
      end;
    begin
      Q;
      T;
      R;
      P;
    end;
  begin
    R;
  end;
  function F(A, B : INTEGER) return INTEGER is
  begin
    return A;
  end;
  function G return INTEGER is
  begin
    return 1;
  end;
begin
  Q;
  NEWLINE;
  PUTINT(F(1, 2));
  PUTINT(G + F(G, 3));
end;
)";
  ExpectCode({
      {"main body", source, 1,
       Proc({41, 2, 42, 5, 65, 66, 41, 5, 42, 3, 41, 6, 41, 6, 67, 41, 5, 19, 42, 3})},
      {"level 2 calls its inner procedure", source, 2, Proc({40, 3})},
      {"level 3: level-2 callee, inner callee, itself, the main procedure", source, 3,
       Proc({41, 2, 40, 4, 46, 3, 46, 1})},
      {"function with parameters", source, 5, {2, 0xEE, 0xFF, 47, 15}},
  });
}

// A STRING parameter's slot holds the address of the caller's string.
TEST(Operands, StringParameterIsReachedThroughTheAddressItHolds) {
  const std::string source = R"(procedure P is
  T : STRING(10);
  procedure Q(S : STRING) is
    N : INTEGER;
  begin
    S := "A";
    PUT(S);
    N := S`MLENGTH;
    PUT(@S);
    T := S;
  end;
  procedure R(S : out STRING) is
  begin
    PUT(S);
    S := T;
  end;
begin
  Q(T);
  R(@T);
end;
)";
  ExpectCode({
      {"in mode", source, 2,
       Proc({2, 0xF0, 0xFF, 13, 1, 0x41, 14, 2, 0xF0, 0xFF, 42, 1, 59, 0, 2, 0xF0, 0xFF, 4, 11,
             2, 0xF0, 0xFF, 42, 1, 58, 0, 2, 0xF0, 0xFF, 14})},
      {"out mode", source, 3, Proc({2, 0xF0, 0xFF, 42, 1, 2, 0xF0, 0xFF, 58, 0, 14})},
      {"caller", source, 1, Proc({58, 0, 41, 2, 58, 0, 41, 3})},
  });
}

// A non-scalar dictionary type other than STRING: its in parameter is an
// array whose slot holds the caller's address.
TEST(Operands, NonScalarInParameterOfAnotherTypeIsReachedThroughItsAddress) {
  std::string dictionary = testing_support::ShippedDictionary();
  auto end = dictionary.find("*END*");
  ASSERT_NE(end, std::string::npos);
  dictionary.insert(end, "BUFFER,1,4,0,9,20,0,0\n");
  testing_support::CompileInput input;
  input.dictionary = dictionary;
  input.source = R"(procedure P is
  procedure Q(B : BUFFER) is
  begin
    PUTINT(B(1));
    B(2) := 3;
  end;
begin
  null;
end;
)";
  CompileResult result = Compile(input);
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(CodeOf(result, 2), Proc({2, 0xF0, 0xFF, 65, 24, 12, 42, 3, 2, 0xF0, 0xFF, 66, 48, 20, 67, 11}));
}

TEST(Operands, WhatHasNoValueOrNoAddressIsRefused) {
  const std::string decls = R"(X : INTEGER;
K : constant := 3;
procedure Q is
begin
  null;
end;
function F return INTEGER is
begin
  return 1;
end;)";
  ExpectFatal({
      {"a procedure as operand", Main(decls, "X := Q;"), 9},
      {"a procedure in an expression", Main(decls, "X := 1 + Q;"), 9},
      {"a procedure as by-value actual", Main(decls, "PUTINT(Q);"), 9},
      {"a predefined procedure as operand", Main(decls, "X := NEWLINE;"), 9},
      {"@ before a procedure", Main(decls, "PUTINT(@Q);"), 9},
      {"@ before a predefined procedure", Main(decls, "PUTINT(@NEWLINE);"), 9},
      {"@ before a function", Main(decls, "PUTINT(@F);"), 9},
      {"@ before a type", Main(decls, "PUTINT(@INTEGER);"), 9},
      {"@ before a constant", Main(decls, "PUTINT(@K);"), 9},
      {"@ before a predefined constant", Main(decls, "PUTINT(@TRUE);"), 9},
      {"a constant as assignment target", Main(decls, "K := 1;"), 9},
      {"a predefined constant as assignment target", Main(decls, "TRUE := 0;"), 9},
      {"a type as assignment target", Main(decls, "INTEGER := 5;"), 9},
      {"a function as assignment target", Main(decls, "F := 2;"), 9},
      {"an attribute that is neither bound nor length", Main(decls, "X := X`BEGIN;"), 7},
      {"an undeclared name", Main(decls, "X := Y;"), 2},
      {"an index that is not an integer", "procedure P is A : array(3) of INTEGER; begin A(1) := A('A'); end;", 9},
  });
}

// ---------------------------------------------------------------------------
// Operators

// X at 0, Y at 2, C at 4, B at 6, S at 8.
const char kOperatorDecls[] = "X, Y : INTEGER; C : CHARACTER; B : BOOLEAN; S : STRING(5);";

TEST(Operators, OperandsComeBeforeTheirOperator) {
  struct {
    const char* statement;
    Bytes code;
  } cases[] = {
      {"X := X - Y;", {58, 0, 57, 0, 57, 2, 21, 11}},
      {"X := -X * Y;", {58, 0, 57, 0, 57, 2, 22, 20, 11}},
      {"X := -X + Y;", {58, 0, 57, 0, 20, 57, 2, 19, 11}},
      {"X := +X;", {58, 0, 57, 0, 11}},
      {"B := not B;", {58, 6, 57, 6, 18, 11}},
      {"X := X / Y mod 3;", {58, 0, 57, 0, 57, 2, 23, 67, 45, 11}},
      {"X := X - (Y - 1);", {58, 0, 57, 0, 57, 2, 65, 21, 21, 11}},
      {"X := INTEGER(C);", {58, 0, 57, 4, 11}},
      {"C := CHARACTER(X + 1);", {58, 4, 57, 0, 65, 19, 11}},
      {"C := C + 1;", {58, 4, 57, 4, 65, 19, 11}},
      {"C := 'A';", {58, 4, 61, 65, 11}},
      {"C := ' ';", {58, 4, 61, 32, 11}},
      {"C := 'A' - 55;", {58, 4, 61, 65, 61, 55, 21, 11}},
      {"B := S < \"AB\";", {58, 6, 58, 8, 13, 2, 0x41, 0x42, 34, 11}},
      {"B := S = S;", {58, 6, 58, 8, 58, 8, 31, 11}},
      {"B := S >= S;", {58, 6, 58, 8, 58, 8, 35, 11}},
      {"B := B = TRUE;", {58, 6, 57, 6, 65, 25, 11}},
      {"B := X /= Y;", {58, 6, 57, 0, 57, 2, 26, 11}},
      {"B := C > 'A';", {58, 6, 57, 4, 61, 65, 30, 11}},
      {"B := X <= 1 and B;", {58, 6, 57, 0, 65, 27, 57, 6, 16, 11}},
      {"B := B and B and B;", {58, 6, 57, 6, 57, 6, 16, 57, 6, 16, 11}},
      {"B := B or X < Y;", {58, 6, 57, 6, 57, 0, 57, 2, 28, 17, 11}},
      {"X := B;", {58, 0, 57, 6, 11}},
      {"B := X;", {58, 6, 57, 0, 11}},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(kOperatorDecls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Operators, TypeRulesAndMixedLogicalOperatorsAreFatal) {
  struct {
    const char* statement;
    int error;
  } cases[] = {
      {"X := X + C;", 9},           {"X := X * C;", 9},           {"X := C * X;", 9},
      {"C := C * C;", 9},           {"B := S = X;", 9},           {"B := X = S;", 9},
      {"B := X = C;", 9},           {"C := X;", 9},               {"X := C;", 9},
      {"S := X;", 9},               {"X := S;", 9},               {"B := X and B;", 9},
      {"B := B or else X;", 9},     {"if X then null; end if;", 9},
      {"while X loop null; end loop;", 9},
      {"B := B and B or B;", 10},   {"B := B and B and then B;", 10},
      {"B := B and then B and B;", 10}, {"B := B or else B or B;", 10},
      {"B := B or else B and then B;", 10},
  };
  std::vector<FatalCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(kOperatorDecls, c.statement), c.error});
  ExpectFatal(table);
}

// A, B, C, D booleans at 0, 2, 4, 6; the jumps land after the last combining opcode.
TEST(Operators, ShortCircuitJumpsShareOneChainPerExpression) {
  const std::string decls = "A, B, C, D : BOOLEAN;";
  struct {
    const char* statement;
    Bytes code;
  } cases[] = {
      {"D := A or else B;", {58, 6, 57, 0, 7, 18, 38, 3, 0, 57, 2, 17, 11}},
      {"D := A and then B and then C;",
       {58, 6, 57, 0, 7, 38, 10, 0, 57, 2, 16, 7, 38, 3, 0, 57, 4, 16, 11}},
      {"D := A and then (B or else C);",
       {58, 6, 57, 0, 7, 38, 11, 0, 57, 2, 7, 18, 38, 3, 0, 57, 4, 17, 16, 11}},
      {"D := (A or else B) and then C;",
       {58, 6, 57, 0, 7, 18, 38, 3, 0, 57, 2, 17, 7, 38, 3, 0, 57, 4, 16, 11}},
      {"if A and then B then null; end if;", {57, 0, 7, 38, 3, 0, 57, 2, 16, 38, 0, 0}},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(decls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

// ---------------------------------------------------------------------------
// Statements

TEST(Statements, LoopsJumpBackAndExitsLeaveTheInnermostLoop) {
  struct {
    const char* what;
    const char* decls;
    const char* statements;
    Bytes code;
  } cases[] = {
      {"plain loop of null", "", "loop null; end loop;", {37, 0xFD, 0xFF}},
      {"while loop with an empty body", "B : BOOLEAN;", "while B loop end loop;", {57, 0, 38, 3, 0, 37, 0xF8, 0xFF}},
      {"reverse for", "", "for I in reverse 10 .. 1 loop null; end loop;",
       {3, 0, 0, 74, 11, 2, 0, 0, 65, 29, 38, 6, 0, 81, 0, 0, 37, 0xF2, 0xFF}},
      {"for at top level reads its variable through 57", "X, N : INTEGER;",
       "for I in 1 .. N loop X := I; end loop;",
       {3, 4, 0, 65, 11, 2, 4, 0, 57, 2, 27, 38, 11, 0, 58, 0, 57, 4, 11, 80, 4, 0, 37, 0xEC, 0xFF}},
      {"nested loops, inner exit and outer exit when", "B : BOOLEAN;",
       "loop loop exit; end loop; exit when B; end loop;",
       {37, 3, 0, 37, 0xFA, 0xFF, 57, 0, 18, 38, 3, 0, 37, 0xF1, 0xFF}},
      {"two exits of one loop", "B : BOOLEAN;", "loop exit when B; exit; end loop;",
       {57, 0, 18, 38, 6, 0, 37, 3, 0, 37, 0xF4, 0xFF}},
      {"exit of a for loop lands after its back jump", "", "for I in 1 .. 2 loop exit; end loop;",
       {3, 0, 0, 65, 11, 2, 0, 0, 66, 27, 38, 9, 0, 37, 6, 0, 80, 0, 0, 37, 0xEF, 0xFF}},
      {"exit of a while loop inside a plain loop", "B : BOOLEAN;",
       "loop while B loop exit; end loop; end loop;",
       {57, 0, 38, 6, 0, 37, 3, 0, 37, 0xF5, 0xFF, 37, 0xF2, 0xFF}},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.what, Main(c.decls, c.statements), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Statements, ForLoopVariableIsLocalInsideASubprogram) {
  const std::string source =
      "procedure P is\n procedure Q is\n begin\n for I in 1 .. 3 loop PUTINT(I); end loop;\n"
      " end;\nbegin\n null;\nend;\n";
  CompileResult result = Compile(source);
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(CodeOf(result, 2),
            Proc({3, 0, 0, 65, 11, 2, 0, 0, 67, 27, 38, 9, 0, 49, 42, 3, 80, 0, 0, 37, 0xEF, 0xFF}));
  EXPECT_EQ(LocalBytes(result, 2), 2);
}

TEST(Statements, IfBranchesJumpPastTheWholeStatement) {
  // A, B, C booleans at 0, 2, 4; X at 6.
  const std::string decls = "A, B, C : BOOLEAN; X : INTEGER;";
  struct {
    const char* what;
    const char* statement;
    Bytes code;
  } cases[] = {
      {"two elsifs and an else",
       "if A then X := 1; elsif B then X := 2; elsif C then X := 3; else X := 4; end if;",
       {57, 0, 38, 7, 0, 58, 6, 65, 11, 37, 28, 0, 57, 2, 38, 7, 0, 58, 6, 66, 11, 37, 16, 0,
        57, 4, 38, 7, 0, 58, 6, 67, 11, 37, 4, 0, 58, 6, 68, 11}},
      {"two elsifs without an else",
       "if A then X := 1; elsif B then X := 2; elsif C then X := 3; end if;",
       {57, 0, 38, 7, 0, 58, 6, 65, 11, 37, 21, 0, 57, 2, 38, 7, 0, 58, 6, 66, 11, 37, 9, 0,
        57, 4, 38, 4, 0, 58, 6, 67, 11}},
      {"a single branch", "if A then X := 1; end if;", {57, 0, 38, 4, 0, 58, 6, 65, 11}},
      {"a nested if inside an elsif keeps the outer chain",
       "if A then X := 1; elsif B then if C then X := 2; else X := 3; end if; else X := 4; end if;",
       {57, 0, 38, 7, 0, 58, 6, 65, 11, 37, 28, 0, 57, 2, 38, 19, 0, 57, 4, 38, 7, 0, 58, 6, 66, 11,
        37, 4, 0, 58, 6, 67, 11, 37, 4, 0, 58, 6, 68, 11}},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.what, Main(decls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Statements, ReturnsNullsPragmasAndCalls) {
  const std::string source = R"(procedure P is
  X : INTEGER;
  procedure Q is
  begin
    return;
  end;
  function F return INTEGER is
  begin
    return X + 5;
  end;
begin
  null;
  X := 1;
  pragma CRT(ON);
  X := 2;
  Q;
  return;
end;
)";
  ExpectCode({
      {"main", source, 1, Proc({58, 0, 65, 11, 58, 0, 66, 11, 41, 2, 43})},
      {"procedure return", source, 2, Proc({43})},
      {"function return with a value", source, 3, {57, 0, 69, 19, 47, 15}},
  });
}

// X at 0; the block's Y goes to 4, and after the block the for variable is at 2 again.
TEST(Statements, BlockVariablesStartTwoBytesAboveAndTheFrameIsRestored) {
  CompileResult result = Compile(Main("X : INTEGER;",
                                      "declare Y : INTEGER; begin Y := 1; end;\n"
                                      "for I in 1 .. 1 loop null; end loop;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(CodeOf(result, 1),
            Proc({58, 4, 65, 11, 3, 2, 0, 65, 11, 2, 2, 0, 65, 27, 38, 6, 0, 80, 2, 0, 37, 0xF2, 0xFF}));
  EXPECT_EQ(LocalBytes(result, 1), 6);

  // A block without declarations reserves nothing, and nested blocks stack up.
  result = Compile(Main("X : INTEGER;", "begin X := 1; end;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(CodeOf(result, 1), Proc({58, 0, 65, 11}));
  EXPECT_EQ(LocalBytes(result, 1), 2);
  result = Compile(Main("", "declare A : INTEGER; begin declare B : INTEGER; begin B := A; end; end;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(CodeOf(result, 1), Proc({58, 6, 57, 2, 11}));
  EXPECT_EQ(LocalBytes(result, 1), 8);
}

TEST(Statements, MissingSemicolonIsReportedAndTheNextStatementCompiles) {
  struct {
    const char* what;
    const char* statements;
    Bytes code;
  } cases[] = {
      {"after an assignment", "X := 1\nX := 2;", {58, 0, 65, 11, 58, 0, 66, 11}},
      {"after end loop", "loop exit; end loop\nX := 2;", {37, 3, 0, 37, 0xFA, 0xFF, 58, 0, 66, 11}},
      {"after end case", "case X is when others => null; end case\nX := 2;",
       {57, 0, 39, 0xFF, 0x7F, 0x01, 0x80, 4, 0, 37, 3, 0, 37, 0xFA, 0xFF, 58, 0, 66, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompileResult result = Compile(Main("X : INTEGER;", c.statements));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Errors(result.console), std::vector<int>{13});
    EXPECT_NE(result.console.find("19 expected"), std::string::npos) << result.console;
    EXPECT_EQ(CodeOf(result, 1), Proc(c.code));
  }
}

// A missing token is asked for; the typed reply replaces the rest of the line.
TEST(Statements, MissingTokensAreAskedForAndTheCorrectedLineCompiles) {
  const std::string decls = "X : INTEGER;\nprocedure Q is\nbegin\nnull;\nend;";
  struct {
    const char* what;
    const char* statement;
    const char* reply;
    const char* expected;
    Bytes code;
  } cases[] = {
      {"a call without actuals needs the semicolon right after it", "Q X := 1;", "(5);", "3 expected",
       {69, 41, 2}},
      {"a missing operand is asked for as a name", "X := ;", "X;", "16 expected", {58, 0, 57, 0, 11}},
      {"a relation is no for bound", "for I in 1 .. 2 = 2 loop null; end loop;", "loop null; end loop;",
       "42 expected", {3, 2, 0, 65, 11, 2, 2, 0, 66, 27, 38, 6, 0, 80, 2, 0, 37, 0xF2, 0xFF}},
      {"a range is no choice", "case X is when 1 .. 3 => null; end case;", "=> null; end case;",
       "21 expected", {57, 0, 39, 1, 0, 1, 0, 4, 0, 37, 5, 0, 37, 2, 0, 0xF8, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompileResult result = Compile(Main(decls, c.statement), std::string(c.reply) + "\n");
    EXPECT_EQ(result.status, 0) << result.console;
    EXPECT_EQ(Errors(result.console), std::vector<int>{4});
    EXPECT_NE(result.console.find(c.expected), std::string::npos) << result.console;
    EXPECT_EQ(result.repliesRead, 1);
    EXPECT_EQ(CodeOf(result, 1), Proc(c.code));
  }
}

TEST(Statements, ExitOutsideLoopsAndBadStatementsAreFatal) {
  ExpectFatal({
      {"exit in a subprogram body", "procedure P is procedure Q is begin exit; end; begin null; end;", 14},
      {"exit after a loop ended", Main("", "loop null; end loop; exit;"), 14},
      {"exit in the main body", Main("", "exit when TRUE;"), 14},
      {"character := integer", Main("C : CHARACTER;", "C := 1;"), 9},
      {"a for bound that is not an integer", Main("", "for I in 1 .. 'Z' loop null; end loop;"), 9},
      {"an undeclared statement name", Main("", "Z := 1;"), 2},
      {"a procedure declared in a declare block",
       Main("", "declare\nprocedure Q is begin null; end;\nbegin null; end;"), 3},
      {"a function declared in a declare block",
       Main("", "declare X : INTEGER;\nfunction F return INTEGER is begin return 1; end;\nbegin null; end;"), 3},
  });
}

// The report comes when the procedure keyword is reached, on its own line.
TEST(Statements, SubprogramInADeclareBlockIsReportedAtItsKeyword) {
  CompileResult result = Compile("procedure P is\nbegin\ndeclare\nprocedure Q is begin null; end;\nbegin null; end;\nend;\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.console.find("*** Error 3 in line 4"), std::string::npos) << result.console;
}

// ---------------------------------------------------------------------------
// The case statement

// X at 0, Y at 2, C at 4, B at 6; K is -5.
const char kCaseDecls[] = "X, Y : INTEGER; C : CHARACTER; B : BOOLEAN; K : constant := -5;";

// The table words from `first` on that lead to the default jump's opcode at `defaultAt`.
Bytes ToDefault(int first, int count, int defaultAt) {
  Bytes words;
  for (int p = first; p < first + 2 * count; p += 2) {
    int d = defaultAt - p - 2;
    words.push_back(static_cast<std::uint8_t>(d & 0xFF));
    words.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
  }
  return words;
}

TEST(CaseStatement, DispatchAlternativesDefaultAndTable) {
  struct {
    const char* what;
    const char* statement;
    Bytes code;
  } cases[] = {
      {"choices 1, 2, 4 and others",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 4 => Y := 4; when others => Y := 0; end case;",
       {57, 0, 39, 1, 0, 4, 0, 29, 0, 58, 2, 65, 11, 37, 32, 0, 58, 2, 66, 11, 37, 25, 0, 58, 2, 68, 11,
        37, 18, 0, 58, 2, 64, 11, 37, 11, 0, 37, 0xF6, 0xFF, 0xDF, 0xFF, 0xE4, 0xFF, 0xF7, 0xFF, 0xE7, 0xFF}},
      {"choices 1, 2, 4 without others",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 4 => Y := 4; end case;",
       {57, 0, 39, 1, 0, 4, 0, 22, 0, 58, 2, 65, 11, 37, 25, 0, 58, 2, 66, 11, 37, 18, 0, 58, 2, 68, 11,
        37, 11, 0, 37, 8, 0, 0xE6, 0xFF, 0xEB, 0xFF, 0xF7, 0xFF, 0xEE, 0xFF}},
      {"only others", "case X is when others => Y := 0; end case;",
       {57, 0, 39, 0xFF, 0x7F, 0x01, 0x80, 8, 0, 58, 2, 64, 11, 37, 3, 0, 37, 0xF6, 0xFF}},
      {"a value in alternatives 1 and 3 leads to the first; 3 ! 1 both to the third",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 3 ! 1 => Y := 3; end case;",
       {57, 0, 39, 1, 0, 3, 0, 22, 0, 58, 2, 65, 11, 37, 23, 0, 58, 2, 66, 11, 37, 16, 0, 58, 2, 67, 11,
        37, 9, 0, 37, 6, 0, 0xE6, 0xFF, 0xEB, 0xFF, 0xF0, 0xFF}},
      {"nested case builds its table after its own alternatives",
       "case X is when 1 => case Y is when 2 => null; end case; when others => null; end case;",
       {57, 0, 39, 1, 0, 1, 0, 24, 0, 57, 2, 39, 2, 0, 2, 0, 4, 0, 37, 5, 0, 37, 2, 0, 0xF8, 0xFF,
        37, 8, 0, 37, 5, 0, 37, 0xFA, 0xFF, 0xE4, 0xFF}},
      {"an if with else inside the second alternative keeps the case chain",
       "case X is when 1 => null; when 2 => if B then null; else null; end if; end case;",
       {57, 0, 39, 1, 0, 2, 0, 15, 0, 37, 18, 0, 57, 6, 38, 3, 0, 37, 0, 0, 37, 7, 0, 37, 4, 0,
        0xED, 0xFF, 0xEE, 0xFF}},
      {"'A' and 'Z' give 26 words", "case C is when 'A' => null; when 'Z' => null; end case;",
       Concat(Concat({57, 4, 39, 65, 0, 90, 0, 7, 0, 37, 58, 0, 37, 55, 0, 37, 52, 0, 0xF5, 0xFF},
                     ToDefault(20, 24, 15)),
              {0xC6, 0xFF})},
      {"a constant of -5 with 5 gives 11 words", "case X is when K => null; when 5 => null; end case;",
       Concat(Concat({57, 0, 39, 0xFB, 0xFF, 5, 0, 7, 0, 37, 28, 0, 37, 25, 0, 37, 22, 0, 0xF5, 0xFF},
                     ToDefault(20, 9, 15)),
              {0xE4, 0xFF})},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.what, Main(kCaseDecls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(CaseStatement, SelectorsChoicesAndWidthAreChecked) {
  ExpectFatal({
      {"boolean selector", Main(kCaseDecls, "case B is when 1 => null; end case;"), 9},
      {"string selector", Main("S : STRING(3);", "case S is when 1 => null; end case;"), 9},
      {"negative literal choice", Main(kCaseDecls, "case X is when -1 => null; end case;"), 5},
      {"boolean constant choice", Main(kCaseDecls, "case X is when TRUE => null; end case;"), 5},
      {"string choice", Main(kCaseDecls, "case X is when \"A\" => null; end case;"), 5},
      {"undeclared choice", Main(kCaseDecls, "case X is when Z => null; end case;"), 2},
      {"a table wider than the code area", Main(kCaseDecls, "case X is when 0 => null; when 32767 => null; end case;"), 15},
      {"a range from -5 to 32767", Main(kCaseDecls, "case X is when 1 => null; when K # 32767 => null; end case;"), 15},
  });
}

// The main code starts at file offset 1920 and may end at 32767. With choices
// 0 and N the case ends at code position 20 + 2N, then 43 and 15 follow.
TEST(CaseStatement, WidestTableThatFitsCompilesAndOneMoreIsRefused) {
  CompileResult result = Compile(Main(kCaseDecls, "case X is when 0 => null; when 15413 => null; end case;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(Word(result.object, 0), 32768);
  Bytes code = CodeOf(result, 1);
  ASSERT_EQ(code.size(), 20u + 2 * 15413 + 2);
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 9), Bytes({57, 0, 39, 0, 0, 0x35, 0x3C, 7, 0}));

  result = Compile(Main(kCaseDecls, "case X is when 0 => null; when 15414 => null; end case;"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Errors(result.console), std::vector<int>{15});
}

// ---------------------------------------------------------------------------
// Depth: every nesting in the source ends in the full-table report.

std::string Repeat(const std::string& text, int times, int perLine) {
  std::string out;
  for (int i = 1; i <= times; ++i) {
    out += text;
    if (i % perLine == 0) out += "\n";
  }
  return out;
}

TEST(Depth, DeepNestingEndsInTheFullTableReport) {
  const std::string decls = "X : INTEGER; B : BOOLEAN; A : array(3) of INTEGER;\n"
                            "function F(N : INTEGER) return INTEGER is begin return N; end;";
  ExpectFatal({
      {"parentheses", Main(decls, "X := " + Repeat("(", 2000, 100) + "1;"), 17},
      {"left operands waiting", Main(decls, "X := " + Repeat("1+(", 2000, 60) + "1;"), 17},
      {"array indexes", Main(decls, "X := " + Repeat("A(", 2000, 100) + "1;"), 17},
      {"function calls", Main(decls, "X := " + Repeat("F(", 2000, 100) + "1;"), 17},
      {"conversions", Main(decls, "X := " + Repeat("INTEGER(", 2000, 25) + "1;"), 17},
      {"ifs", Main(decls, Repeat("if B then ", 2000, 20)), 17},
      {"loops", Main(decls, Repeat("loop ", 2000, 40)), 17},
      {"while loops", Main(decls, Repeat("while B loop ", 2000, 15)), 17},
      {"for loops", Main(decls, Repeat("for I in 1 .. 2 loop ", 2000, 10)), 17},
      {"blocks", Main(decls, Repeat("begin ", 2000, 40)), 17},
      {"case statements", Main(decls, Repeat("case X is when 1 => ", 2000, 10)), 17},
      {"choices of one case", Main(decls, "case X is when " + Repeat("1 # ", 2000, 50) + "1 => null; end case;"), 17},
  });
}

// ---------------------------------------------------------------------------
// The stacks themselves

using testing_support::RecordingDiagnostics;

TEST(Stacks, BothHoldFiveHundredOneWordsAndReportBeyond) {
  RecordingDiagnostics diagnostics;
  common::WorkStack work{diagnostics};
  common::TypeStack types{diagnostics};
  for (int i = 0; i < common::kWorkStackSize; ++i) {
    work.Push(static_cast<std::int16_t>(i));
    types.PushType(static_cast<common::Type>(i));
  }
  EXPECT_TRUE(diagnostics.reported.empty());
  EXPECT_EQ(common::Code(types.Top()), 500);
  EXPECT_EQ(common::Code(types.Below()), 499);
  EXPECT_THROW(work.Push(0), common::FatalStop);
  EXPECT_THROW(types.PushType(common::typeString), common::FatalStop);
  EXPECT_EQ(diagnostics.reported, (std::vector<int>{17, 17}));
  EXPECT_EQ(work.Pop(), 500);
  EXPECT_EQ(work.Peek(0), 499);
}

// The status a call stops with, 0 when it returns.
int StopStatus(const std::function<void()>& call) {
  try {
    call();
  } catch (const common::FatalStop& stop) {
    return stop.status;
  }
  return 0;
}

TEST(Stacks, EmptyStacksReportInsteadOfReadingBelowThem) {
  RecordingDiagnostics diagnostics;
  common::WorkStack work{diagnostics};
  common::TypeStack types{diagnostics};
  EXPECT_THROW(types.Top(), common::FatalStop);
  EXPECT_THROW(types.Drop(), common::FatalStop);
  types.PushType(common::typeInteger);
  EXPECT_THROW(types.Below(), common::FatalStop);
  EXPECT_EQ(diagnostics.reported, (std::vector<int>{17, 17, 17}));
  // The work stack holds the compiler's own bookkeeping, which every
  // construct balances: reading below it is an internal error.
  EXPECT_EQ(StopStatus([&] { work.Pop(); }), common::exitInternalError);
  EXPECT_EQ(diagnostics.internal, "a pop of the empty work stack");
  work.Push(7);
  EXPECT_EQ(StopStatus([&] { work.Peek(1); }), common::exitInternalError);
  EXPECT_EQ(diagnostics.internal, "a peek below the bottom of the work stack");
  EXPECT_EQ(diagnostics.reported.size(), 3u);
}

}  // namespace
