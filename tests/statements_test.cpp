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
using testing_support::Listing;
using testing_support::LocalBytes;
using testing_support::Main;
using testing_support::Word;
using Bytes = std::vector<std::uint8_t>;

// A procedure's code ends with its implicit return and the end-of-code byte.
std::string Proc(const std::string& body) { return body + "; RET; END"; }

// One row of a code table. The label is a raw pointer, so it has to point at text that outlives
// the table, which the literals in the tests do; source and code own their text because many rows
// build them from temporaries such as Main(...) and Proc(...).
struct CodeCase {
  const char* what;
  std::string source;
  int number;  // the subprogram whose code is compared
  std::string code;  // as Listing gives it
};

// Compiles each source afresh and compares the listing of one chosen subprogram. A row passes only
// when the compile ends with status 0 and reports no error at all, so statements that compile
// after a reported error need their own loop instead of this helper.
void ExpectCode(const std::vector<CodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CompileResult result = Compile(c.source);
    // ASSERT leaves this helper at the first source that does not compile, so the later rows of
    // that table are not run. The checks below are EXPECTs, and a wrong listing still lets the
    // next row run.
    ASSERT_EQ(result.status, 0) << result.console;
    EXPECT_TRUE(Errors(result.console).empty()) << result.console;
    EXPECT_EQ(Listing(CodeOf(result, c.number)), c.code);
  }
}

// One row of a refusal table: a source that must stop the compiler, and the single error number it
// must stop with.
struct FatalCase {
  const char* what;
  std::string source;
  int error;
};

// Demands a fatal stop: status 1, exactly one reported number and no object left behind. Comparing
// the whole error list means that a second report, before or after the expected one, also fails
// the row. Since a fatal error ends the compile, each refused construct needs a source of its own.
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
  // The negative values come in through named constants. -1 has its own opcode, LITM1, while -2
  // already needs the general LIT.
  const std::string decls = "X : INTEGER; M1 : constant := -1; M2 : constant := -2;";
  // The rows sit on both sides of each change of form: 0 to 15 have their own opcodes, 16 to 255
  // take LITB, and 256 and up take LIT. 65535 does not fit a signed 16-bit word, becomes -1 and so
  // shares the push of M1.
  struct {
    const char* operand;
    const char* push;
  } cases[] = {
      {"0", "LIT0"},      {"15", "LIT15"}, {"16", "LITB 16"}, {"255", "LITB 255"},
      {"256", "LIT 256"}, {"M1", "LITM1"}, {"M2", "LIT -2"},  {"32767", "LIT 32767"},
      {"65535", "LITM1"},  // wraps to -1
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) {
    // The target address is pushed first, then the value, then STO. For 16 the expected text is
    // "ADGB 0; LITB 16; STO; RET; END".
    table.push_back({c.operand, Main(decls, std::string("X := ") + c.operand + ";"), 1,
                     Proc("ADGB 0; " + std::string(c.push) + "; STO")});
  }
  ExpectCode(table);
}

// The operand goes to PUTINT, so the code is its push, then CALLP 3.
TEST(Operands, VariablesAndAddressesTakeTheFormOfTheirLevelAndOffset) {
  // Q is the second subprogram, so rows built here compare code number 2. The filler declarations
  // move X to the wanted offset: STRING(6) takes 7 bytes, a length byte and 6 characters, and
  // array(127) of INTEGER takes 256, because its elements run from 0 to 127 at two bytes each.
  auto inQ = [](const std::string& decls, const std::string& operand) {
    return "procedure P is\n  procedure Q(A : INTEGER) is\n  " + decls + "\n  begin\n    PUTINT(" +
           operand + ");\n  end;\nbegin\n  null;\nend;\n";
  };
  // Here the operand stands in the main body, subprogram 1, where variables take the G forms. The
  // heading is passed in so that P itself can have a parameter, which is then reached by LDG or
  // ADG at -16.
  auto inMain = [](const std::string& head, const std::string& decls, const std::string& operand) {
    return head + "\n" + decls + "\nbegin\n  PUTINT(" + operand + ");\nend;\n";
  };
  const std::string p = "procedure P is";
  const std::string pa = "procedure P(A : INTEGER) is";
  const std::string call = "CALLP 3; RET; END";
  // Values at local offsets 0 to 7 have one-opcode loads, up to 255 the B form serves, and beyond
  // that the word form. Addresses have no one-opcode form in these rows, and a negative parameter
  // offset takes the word form although it is small.
  ExpectCode({
      {"local at 0", inQ("X : INTEGER;", "X"), 2, "LDL0; " + call},
      {"local at 7", inQ("S : STRING(6); X : INTEGER;", "X"), 2, "LDL7; " + call},
      {"local at 8", inQ("S : STRING(7); X : INTEGER;", "X"), 2, "LDLB 8; " + call},
      {"local at 255", inQ("S : STRING(254); X : INTEGER;", "X"), 2, "LDLB 255; " + call},
      {"local at 256", inQ("B : array(127) of INTEGER; X : INTEGER;", "X"), 2, "LDL 256; " + call},
      {"parameter at -16", inQ("", "A"), 2, "LDL -16; " + call},
      {"local address at 8", inQ("S : STRING(7); X : INTEGER;", "@X"), 2, "ADLB 8; " + call},
      {"local address at 256", inQ("B : array(127) of INTEGER; X : INTEGER;", "@X"), 2,
       "ADL 256; " + call},
      {"parameter address", inQ("", "@A"), 2, "ADL -16; " + call},
      {"main body: global at 10", inMain(p, "S : STRING(9); X : INTEGER;", "X"), 1, "LDGB 10; " + call},
      {"main body: global address at 10", inMain(p, "S : STRING(9); X : INTEGER;", "@X"), 1,
       "ADGB 10; " + call},
      {"main body: global at 256", inMain(p, "B : array(127) of INTEGER; X : INTEGER;", "X"), 1,
       "LDG 256; " + call},
      {"main body: global address at 256", inMain(p, "B : array(127) of INTEGER; X : INTEGER;", "@X"), 1,
       "ADG 256; " + call},
      {"main body: own parameter", inMain(pa, "", "A"), 1, "LDG -16; " + call},
      {"main body: own parameter address", inMain(pa, "", "@A"), 1, "ADG -16; " + call},
  });
}

TEST(Operands, EnclosingLevelsAreReachedGloballyOrThroughTheLevelDifference) {
  // P is at level 1, Q at 2, R at 3 and T at 4, and they are numbered 1 to 4 in the order they are
  // declared. S fills bytes 0 to 3 of Q's frame, which puts X at 4.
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
  // The first operand of LDO and ADO is the number of levels to climb, the second the offset. T
  // reads X with 4 - 2 = 2 levels, R with 3 - 2 = 1. G belongs to level 1 and is loaded by LDGB
  // from any depth shown, with no climbing.
  ExpectCode({
      {"level 4 to level 2", source, 4, "LDO 2 4; CALLP 3; RET; END"},
      {"level 3 to level 2, value and address, then a global", source, 3,
       "LDO 1 4; CALLP 3; ADO 1 4; CALLP 3; LDGB 0; CALLP 3; RET; END"},
      {"a global from level 2", source, 2, "LDGB 0; CALLP 3; RET; END"},
  });
}

// An out parameter holds the caller's address: read through FETCH as an
// operand, passed on and assigned through as it is.
TEST(Operands, OutParameterIsFetchedAsOperandOnly) {
  // R is declared first and is number 2, so Q, whose code is compared, is number 3. Its three
  // statements use O as a source, as a target and as an actual for another out parameter.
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
  // Only X := O holds a FETCH, since there the value behind the address is wanted. O := X uses the
  // address in the slot as the target of STO, and R(@O) hands the same address on; a FETCH in
  // either place would replace the address by the value stored there.
  ExpectCode({{"Q", source, 3,
               Proc("ADLB 0; LDL -16; FETCH; STO; LDL -16; LDL0; STO; LDL -16; CALL2 2")}});
}

TEST(Operands, StringsArraysAndAttributes) {
  // Arrays have an element 0, so array(10) of INTEGER takes 11 * 2 = 22 bytes. SA takes 3 * 21 =
  // 63, which moves S from 26 to 89. The offsets in the listings below depend on this order of
  // declarations.
  const std::string decls = R"(A : array(10) of INTEGER;
I : INTEGER;
X : INTEGER;
SA : array(2) of STRING(20);
S : STRING(20);
T : array(3) of STRING(1);)";
  // A at 0, I at 22, X at 24, SA at 26, S at 89, T at 110.
  struct {
    // For an indexed element the array's address comes first, then the index, then an opcode that
    // scales it: IDX2 for integers, IDXN with the element size for strings. A FETCH follows only
    // where a scalar value is read; strings stay addresses for SCOPY. MAX is known at compile time
    // and pushed with the long LIT even for 0 and 10, while MLENGTH needs LEN at run time.
    const char* statement;
    std::string code;
  } cases[] = {
      {"S := \"\";", "ADGB 89; STR \"\"; SCOPY"},
      {"S := \"AB\";", "ADGB 89; STR \"AB\"; SCOPY"},
      {"X := A(I);", "ADGB 24; ADGB 0; LDGB 22; IDX2; FETCH; STO"},
      {"A(I) := X;", "ADGB 0; LDGB 22; IDX2; LDGB 24; STO"},
      {"S := SA(I);", "ADGB 89; ADGB 26; LDGB 22; IDXN 21; SCOPY"},
      {"SA(I) := S;", "ADGB 26; LDGB 22; IDXN 21; ADGB 89; SCOPY"},
      // Elements of two bytes: the operand keeps IDXN, the target takes IDX2.
      {"S := T(I);", "ADGB 89; ADGB 110; LDGB 22; IDXN 2; SCOPY"},
      {"T(I) := S;", "ADGB 110; LDGB 22; IDX2; ADGB 89; SCOPY"},
      {"X := A`MAX;", "ADGB 24; LIT 10; STO"},
      {"X := S`MAX;", "ADGB 24; LIT 20; STO"},
      {"X := INTEGER`MAX;", "ADGB 24; LIT 32767; STO"},
      {"X := S`MLENGTH;", "ADGB 24; ADGB 89; LEN; STO"},
      // A procedure's name may still take an attribute.
      {"X := NEWLINE`MAX;", "ADGB 24; LIT 0; STO"},
      {"X := GETINT;", "ADGB 24; CALLP 6; STO"},
      {"X := A(A(I) + 1);", "ADGB 24; ADGB 0; ADGB 0; LDGB 22; IDX2; FETCH; LIT1; ADD; IDX2; FETCH; STO"},
      {"PUT(\"AB\");", "STR \"AB\"; CALLP 1"},
      {"PUTINT(@A(I));", "ADGB 0; LDGB 22; IDX2; CALLP 3"},
      {"PUT(@SA(I));", "ADGB 26; LDGB 22; IDXN 21; CALLP 1"},
  };
  std::vector<CodeCase> table;
  // The statement serves as label and source at once, so a failing row names the very text that
  // was compiled.
  for (const auto& c : cases) table.push_back({c.statement, Main(decls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Operands, CallsChooseTheirOpcodeByTheCalleesLevel) {
  // Numbers follow the declarations: P 1, Q 2, R 3, T 4, F 5, G 6. R's body calls an enclosing
  // procedure, its own inner one, itself and the main procedure, so that one listing shows the
  // three opcodes side by side.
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
  // A level-2 callee gets CALL2 from wherever it is called, even from the main body, where it is
  // also one level further in. Otherwise a callee declared directly inside the caller gets CALLI,
  // and itself or the main procedure gets CALL. Predefined routines go through CALLP. Actuals are
  // pushed from left to right, so with two parameters the first lies at -18. A function ends in
  // RETV without the implicit RET, which is why its row does not use Proc.
  ExpectCode({
      {"main body", source, 1,
       Proc("CALL2 2; CALLP 5; LIT1; LIT2; CALL2 5; CALLP 3; CALL2 6; CALL2 6; LIT3; CALL2 5; ADD; "
            "CALLP 3")},
      {"level 2 calls its inner procedure", source, 2, Proc("CALLI 3")},
      {"level 3: level-2 callee, inner callee, itself, the main procedure", source, 3,
       Proc("CALL2 2; CALLI 4; CALL 3; CALL 1")},
      {"function with parameters", source, 5, "LDL -18; RETV; END"},
  });
}

// A STRING parameter's slot holds the address of the caller's string.
TEST(Operands, StringParameterIsReachedThroughTheAddressItHolds) {
  // Q takes S in the default mode and R as out. Q also assigns to S, so that the listing shows the
  // parameter as a target as well as an operand.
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
  // Both modes load the slot with LDL -16 and use it directly as the string's address, so S := "A"
  // in Q copies into the caller's T. S and @S give the same code inside Q, and the caller pushes
  // ADGB 0 for T as well as for @T.
  ExpectCode({
      {"in mode", source, 2,
       Proc("LDL -16; STR \"A\"; SCOPY; LDL -16; CALLP 1; ADLB 0; LDL -16; LEN; STO; LDL -16; "
            "CALLP 1; ADGB 0; LDL -16; SCOPY")},
      {"out mode", source, 3, Proc("LDL -16; CALLP 1; LDL -16; ADGB 0; SCOPY")},
      {"caller", source, 1, Proc("ADGB 0; CALL2 2; ADGB 0; CALL2 3")},
  });
}

// A non-scalar dictionary type other than STRING: its in parameter is an
// array whose slot holds the caller's address.
TEST(Operands, NonScalarInParameterOfAnotherTypeIsReachedThroughItsAddress) {
  std::string dictionary = testing_support::ShippedDictionary();
  // The new type must stand before the end marker. The check guards the insert: with npos as its
  // position std::string::insert would throw, and the test would end in an exception instead of a
  // readable failure.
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
  // This test needs its own dictionary, so it hands Compile a whole input instead of only a
  // source, and repeats the status check that ExpectCode would have made.
  CompileResult result = Compile(input);
  ASSERT_EQ(result.status, 0) << result.console;
  // Both statements begin with LDL -16, the address held in the slot, where a local array would
  // have had its own address pushed by ADL or ADLB.
  EXPECT_EQ(Listing(CodeOf(result, 2)), Proc(
      "LDL -16; LIT1; IDX2; FETCH; CALLP 3; LDL -16; LIT2; IDXN 20; LIT3; STO"));
}

TEST(Operands, WhatHasNoValueOrNoAddressIsRefused) {
  // The declarations supply one of each kind of name that has no value or no address to give: a
  // constant, a procedure and a function, beside the variable X. Predefined names are tested next
  // to them, since they must be refused in the same way.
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
  // Three numbers tell the causes apart: 2 for a name that was never declared, 7 for a word after
  // the attribute mark that is no attribute, and 9 for a known name used where its kind does not
  // fit. A function is a good operand, yet it is refused after @ and as a target.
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
      {"an index that is not an integer",
       "procedure P is A : array(3) of INTEGER; begin A(1) := A('A'); end;", 9},
  });
}

// ---------------------------------------------------------------------------
// Operators

// X at 0, Y at 2, C at 4, B at 6, S at 8.
const char kOperatorDecls[] = "X, Y : INTEGER; C : CHARACTER; B : BOOLEAN; S : STRING(5);";

TEST(Operators, OperandsComeBeforeTheirOperator) {
  // Operands are pushed from left to right and the operator follows. A leading minus covers the
  // whole first term: -X * Y negates after MUL, but -X + Y negates before ADD. Unary plus and the
  // conversions INTEGER() and CHARACTER() emit nothing. Strings push addresses and use comparisons
  // of their own, such as SLT. BOOLEAN and INTEGER may be assigned to each other in both
  // directions.
  struct {
    const char* statement;
    std::string code;
  } cases[] = {
      {"X := X - Y;", "ADGB 0; LDGB 0; LDGB 2; SUB; STO"},
      {"X := -X * Y;", "ADGB 0; LDGB 0; LDGB 2; MUL; NEG; STO"},
      {"X := -X + Y;", "ADGB 0; LDGB 0; NEG; LDGB 2; ADD; STO"},
      {"X := +X;", "ADGB 0; LDGB 0; STO"},
      {"B := not B;", "ADGB 6; LDGB 6; NOT; STO"},
      {"X := X / Y mod 3;", "ADGB 0; LDGB 0; LDGB 2; DIV; LIT3; MOD; STO"},
      {"X := X - (Y - 1);", "ADGB 0; LDGB 0; LDGB 2; LIT1; SUB; SUB; STO"},
      {"X := INTEGER(C);", "ADGB 0; LDGB 4; STO"},
      {"C := CHARACTER(X + 1);", "ADGB 4; LDGB 0; LIT1; ADD; STO"},
      {"C := C + 1;", "ADGB 4; LDGB 4; LIT1; ADD; STO"},
      {"C := 'A';", "ADGB 4; LITB 65; STO"},
      {"C := ' ';", "ADGB 4; LITB 32; STO"},
      {"C := 'A' - 55;", "ADGB 4; LITB 65; LITB 55; SUB; STO"},
      {"B := S < \"AB\";", "ADGB 6; ADGB 8; STR \"AB\"; SLT; STO"},
      {"B := S = S;", "ADGB 6; ADGB 8; ADGB 8; SEQ; STO"},
      {"B := S >= S;", "ADGB 6; ADGB 8; ADGB 8; SGE; STO"},
      {"B := B = TRUE;", "ADGB 6; LDGB 6; LIT1; EQ; STO"},
      {"B := X /= Y;", "ADGB 6; LDGB 0; LDGB 2; NE; STO"},
      {"B := C > 'A';", "ADGB 6; LDGB 4; LITB 65; GT; STO"},
      {"B := X <= 1 and B;", "ADGB 6; LDGB 0; LIT1; LE; LDGB 6; AND; STO"},
      {"B := B and B and B;", "ADGB 6; LDGB 6; LDGB 6; AND; LDGB 6; AND; STO"},
      {"B := B or X < Y;", "ADGB 6; LDGB 6; LDGB 0; LDGB 2; LT; OR; STO"},
      {"X := B;", "ADGB 0; LDGB 6; STO"},
      {"B := X;", "ADGB 6; LDGB 0; STO"},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(kOperatorDecls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Operators, TypeRulesAndMixedLogicalOperatorsAreFatal) {
  // Error 9 marks operands or conditions of the wrong type. X := B compiles, yet an integer is no
  // condition and no logical operand. Error 10 marks different logical operators in one expression
  // without parentheses, and "and" beside "and then" already counts as different.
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
  // With A or else B, DUP keeps one copy of A as the possible result and NOT turns the other into
  // the test for JF, which jumps on false. If A is true, JF goes to 12, past the OR at 11, and STO
  // finds the copy of A. If A is false, B is loaded and OR combines the two.
  const std::string decls = "A, B, C, D : BOOLEAN;";
  // In A and then B and then C both jumps land on 18, behind the last AND. Parentheses start a
  // chain of their own: in (A or else B) and then C the inner jump stops at 12, where its result
  // is duplicated for the outer test, whose jump goes to 19. Sending the inner jump to 19 would
  // skip C even when A is true.
  struct {
    const char* statement;
    std::string code;
  } cases[] = {
      {"D := A or else B;", "ADGB 6; LDGB 0; DUP; NOT; JF ->12; LDGB 2; OR; STO"},
      {"D := A and then B and then C;",
       "ADGB 6; LDGB 0; DUP; JF ->18; LDGB 2; AND; DUP; JF ->18; LDGB 4; AND; STO"},
      {"D := A and then (B or else C);",
       "ADGB 6; LDGB 0; DUP; JF ->19; LDGB 2; DUP; NOT; JF ->18; LDGB 4; OR; AND; STO"},
      {"D := (A or else B) and then C;",
       "ADGB 6; LDGB 0; DUP; NOT; JF ->12; LDGB 2; OR; DUP; JF ->19; LDGB 4; AND; STO"},
      {"if A and then B then null; end if;", "LDGB 0; DUP; JF ->9; LDGB 2; AND; JF ->12"},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.statement, Main(decls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

// ---------------------------------------------------------------------------
// Statements

TEST(Statements, LoopsJumpBackAndExitsLeaveTheInnermostLoop) {
  // The listed targets are code positions. ADL, LDL, INCL, JF and JMP take three bytes, LDGB two,
  // and LIT1, LE, NOT and STO one. An exit jumps to the position behind the back jump of its own
  // loop; in the nested case the inner one goes to 6, where the outer loop goes on with its exit
  // when.
  struct {
    // A for loop stores the start value once and jumps back to 5, the test, so the end bound is
    // evaluated again on each pass: with 1 .. N, LDGB 2 lies inside the loop. "exit when B" needs
    // a NOT because JF jumps on false. A reverse loop takes its start value first and tests with
    // GE before DECL.
    const char* what;
    const char* decls;
    const char* statements;
    std::string code;
  } cases[] = {
      {"plain loop of null", "", "loop null; end loop;", "JMP ->0"},
      {"while loop with an empty body", "B : BOOLEAN;", "while B loop end loop;",
       "LDGB 0; JF ->8; JMP ->0"},
      {"reverse for", "", "for I in reverse 10 .. 1 loop null; end loop;",
       "ADL 0; LIT10; STO; LDL 0; LIT1; GE; JF ->19; DECL 0; JMP ->5"},
      {"for at top level reads its variable through LDGB", "X, N : INTEGER;",
       "for I in 1 .. N loop X := I; end loop;",
       "ADL 4; LIT1; STO; LDL 4; LDGB 2; LE; JF ->25; ADGB 0; LDGB 4; STO; INCL 4; JMP ->5"},
      {"nested loops, inner exit and outer exit when", "B : BOOLEAN;",
       "loop loop exit; end loop; exit when B; end loop;",
       "JMP ->6; JMP ->0; LDGB 0; NOT; JF ->15; JMP ->0"},
      {"two exits of one loop", "B : BOOLEAN;", "loop exit when B; exit; end loop;",
       "LDGB 0; NOT; JF ->12; JMP ->12; JMP ->0"},
      {"exit of a for loop lands after its back jump", "", "for I in 1 .. 2 loop exit; end loop;",
       "ADL 0; LIT1; STO; LDL 0; LIT2; LE; JF ->22; JMP ->22; INCL 0; JMP ->5"},
      {"exit of a while loop inside a plain loop", "B : BOOLEAN;",
       "loop while B loop exit; end loop; end loop;",
       "LDGB 0; JF ->11; JMP ->11; JMP ->0; JMP ->0"},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.what, Main(c.decls, c.statements), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(Statements, ForLoopVariableIsLocalInsideASubprogram) {
  // In the main body a use of the loop variable was LDGB; inside Q the same use must be LDL0. The
  // loop's own steps keep the long ADL, LDL and INCL forms in both places.
  const std::string source =
      "procedure P is\n procedure Q is\n begin\n for I in 1 .. 3 loop PUTINT(I); end loop;\n"
      " end;\nbegin\n null;\nend;\n";
  CompileResult result = Compile(source);
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(Listing(CodeOf(result, 2)),
            Proc("ADL 0; LIT1; STO; LDL 0; LIT3; LE; JF ->22; LDL0; CALLP 3; INCL 0; JMP ->5"));
  // Q declares nothing, so the two local bytes are those of the loop variable, which the for
  // statement itself adds to the frame.
  EXPECT_EQ(LocalBytes(result, 2), 2);
}

TEST(Statements, IfBranchesJumpPastTheWholeStatement) {
  // A, B, C booleans at 0, 2, 4; X at 6.
  const std::string decls = "A, B, C : BOOLEAN; X : INTEGER;";
  // The last branch has nothing to skip and gets no closing jump: without an else, the JF of the
  // third condition goes straight to the end at 33. In the nested row the inner if closes its own
  // jump at 33, where the outer JMP to 40 stands; mixing the two chains would send one of them to
  // the wrong end.
  struct {
    const char* what;
    const char* statement;
    std::string code;
  } cases[] = {
      {"two elsifs and an else",
       "if A then X := 1; elsif B then X := 2; elsif C then X := 3; else X := 4; end if;",
       "LDGB 0; JF ->12; ADGB 6; LIT1; STO; JMP ->40; LDGB 2; JF ->24; ADGB 6; LIT2; STO; "
       "JMP ->40; LDGB 4; JF ->36; ADGB 6; LIT3; STO; JMP ->40; ADGB 6; LIT4; STO"},
      {"two elsifs without an else",
       "if A then X := 1; elsif B then X := 2; elsif C then X := 3; end if;",
       "LDGB 0; JF ->12; ADGB 6; LIT1; STO; JMP ->33; LDGB 2; JF ->24; ADGB 6; LIT2; STO; "
       "JMP ->33; LDGB 4; JF ->33; ADGB 6; LIT3; STO"},
      {"a single branch", "if A then X := 1; end if;", "LDGB 0; JF ->9; ADGB 6; LIT1; STO"},
      {"a nested if inside an elsif keeps the outer chain",
       "if A then X := 1; elsif B then if C then X := 2; else X := 3; end if; else X := 4; end if;",
       "LDGB 0; JF ->12; ADGB 6; LIT1; STO; JMP ->40; LDGB 2; JF ->36; LDGB 4; JF ->29; ADGB 6; "
       "LIT2; STO; JMP ->33; ADGB 6; LIT3; STO; JMP ->40; ADGB 6; LIT4; STO"},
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
  // The main and procedure rows therefore end in "RET; RET; END". The function's return leaves its
  // value on the stack for RETV and has no implicit RET behind it.
  ExpectCode({
      {"main", source, 1, Proc("ADGB 0; LIT1; STO; ADGB 0; LIT2; STO; CALL2 2; RET")},
      {"procedure return", source, 2, Proc("RET")},
      {"function return with a value", source, 3, "LDGB 0; LIT5; ADD; RETV; END"},
  });
}

// X at 0; the block's Y goes to 4, and after the block the for variable is at 2 again.
TEST(Statements, BlockVariablesStartTwoBytesAboveAndTheFrameIsRestored) {
  // X fills bytes 0 and 1, so the frame ends at 2 and the block's variables start at 2 + 2 = 4.
  // When the block ends, the frame falls back to 2, and the for variable takes that place.
  CompileResult result = Compile(Main("X : INTEGER;",
                                      "declare Y : INTEGER; begin Y := 1; end;\n"
                                      "for I in 1 .. 1 loop null; end loop;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(Listing(CodeOf(result, 1)),
            Proc("ADGB 4; LIT1; STO; ADL 2; LIT1; STO; LDL 2; LIT1; LE; JF ->23; INCL 2; JMP ->9"));
  // The frame size is the highest point reached, not the one at the end: Y ends at 6, while the
  // later loop variable ends at 4. Reserving less would leave Y outside the frame.
  EXPECT_EQ(LocalBytes(result, 1), 6);

  // A block without declarations reserves nothing, and nested blocks stack up.
  result = Compile(Main("X : INTEGER;", "begin X := 1; end;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(Listing(CodeOf(result, 1)), Proc("ADGB 0; LIT1; STO"));
  EXPECT_EQ(LocalBytes(result, 1), 2);
  result = Compile(Main("", "declare A : INTEGER; begin declare B : INTEGER; begin B := A; end; end;"));
  ASSERT_EQ(result.status, 0) << result.console;
  // A starts at 0 + 2 = 2 and ends at 4; the inner block skips two bytes more, so B lies at 6 and
  // the frame needs 8 bytes.
  EXPECT_EQ(Listing(CodeOf(result, 1)), Proc("ADGB 6; LDGB 2; STO"));
  EXPECT_EQ(LocalBytes(result, 1), 8);
}

TEST(Statements, MissingSemicolonIsReportedAndTheNextStatementCompiles) {
  // Unlike the missing tokens of the next test, a missing semicolon is not asked for: the compile
  // goes on with the token already read, and the code is the same as if the semicolon were there.
  // The line break puts the next statement on a new line, the place where the omission is noticed.
  struct {
    const char* what;
    const char* statements;
    std::string code;
  } cases[] = {
      {"after an assignment", "X := 1\nX := 2;", "ADGB 0; LIT1; STO; ADGB 0; LIT2; STO"},
      {"after end loop", "loop exit; end loop\nX := 2;", "JMP ->6; JMP ->0; ADGB 0; LIT2; STO"},
      {"after end case", "case X is when others => null; end case\nX := 2;",
       "LDGB 0; CASE 32767 -32767 ->13; JMP ->15; JMP ->9; ADGB 0; LIT2; STO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ExpectCode cannot serve here, because it wants an empty error list and these sources must
    // give exactly one 13 with status 0.
    CompileResult result = Compile(Main("X : INTEGER;", c.statements));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Errors(result.console), std::vector<int>{13});
    EXPECT_NE(result.console.find("19 expected"), std::string::npos) << result.console;
    EXPECT_EQ(Listing(CodeOf(result, 1)), Proc(c.code));
  }
}

// A missing token is asked for; the typed reply replaces the rest of the line.
TEST(Statements, MissingTokensAreAskedForAndTheCorrectedLineCompiles) {
  const std::string decls = "X : INTEGER;\nprocedure Q is\nbegin\nnull;\nend;";
  // The reply takes the place of the refused token and all that follows it on its line. "X := ;"
  // answered with "X;" compiles as X := X, and in the for statement the reply drops "= 2", leaving
  // the bounds 1 and 2. A reply therefore has to repeat the rest of the statement, not only the
  // missing token.
  struct {
    const char* what;
    const char* statement;
    const char* reply;
    const char* expected;
    std::string code;
  } cases[] = {
      {"a call without actuals needs the semicolon right after it", "Q X := 1;", "(5);", "3 expected",
       "LIT5; CALL2 2"},
      {"a missing operand is asked for as a name", "X := ;", "X;", "16 expected", "ADGB 0; LDGB 0; STO"},
      {"a relation is no for bound", "for I in 1 .. 2 = 2 loop null; end loop;", "loop null; end loop;",
       "42 expected", "ADL 2; LIT1; STO; LDL 2; LIT2; LE; JF ->19; INCL 2; JMP ->5"},
      {"a range is no choice", "case X is when 1 .. 3 => null; end case;", "=> null; end case;",
       "21 expected", "LDGB 0; CASE 1 1 ->13; JMP ->17; JMP ->17; when 1 ->9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reply ends with a newline because it is read as a line of input. The count of replies
    // read, checked below, shows that one answer was enough and that the compiler did not ask
    // again.
    CompileResult result = Compile(Main(decls, c.statement), std::string(c.reply) + "\n");
    EXPECT_EQ(result.status, 0) << result.console;
    EXPECT_EQ(Errors(result.console), std::vector<int>{4});
    EXPECT_NE(result.console.find(c.expected), std::string::npos) << result.console;
    EXPECT_EQ(result.repliesRead, 1);
    EXPECT_EQ(Listing(CodeOf(result, 1)), Proc(c.code));
  }
}

TEST(Statements, ExitOutsideLoopsAndBadStatementsAreFatal) {
  // An exit is refused with 14 whenever no loop is open at that point; a loop that has already
  // ended does not count. The last two rows show that a declare block takes variables but no
  // subprograms, whichever keyword begins them.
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
  // The source is written out with its line breaks instead of going through Main, because the
  // expected line number depends on them: the inner procedure keyword opens the fourth line.
  CompileResult result = Compile("procedure P is\nbegin\ndeclare\nprocedure Q is begin null; end;\nbegin null; end;\nend;\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.console.find("*** Error 3 in line 4"), std::string::npos) << result.console;
}

// ---------------------------------------------------------------------------
// The case statement

// X at 0, Y at 2, C at 4, B at 6; K is -5.
const char kCaseDecls[] = "X, Y : INTEGER; C : CHARACTER; B : BOOLEAN; K : constant := -5;";

// The code after CASE is laid out as alternatives, default jump, then one word for each value from
// the lowest to the highest choice. CASE carries those two bounds and an address one byte past the
// opcode of the default jump. For choices 1, 2 and 4 without others that jump is at 30, CASE
// points to 31, the table runs from 33 to 40, and the statement ends at 41.
TEST(CaseStatement, DispatchAlternativesDefaultAndTable) {
  // A value between the bounds that no choice names, like 3 there, gets the address of the default
  // jump. That jump leads to the others part, or to the end if there is none. With others alone,
  // the low bound 32767 stays above the high bound -32767, so no value is in range and the table
  // is empty. When a value is named twice, the first alternative keeps it.
  struct {
    const char* what;
    const char* statement;
    std::string code;
  } cases[] = {
      {"choices 1, 2, 4 and others",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 4 => Y := 4; when others => Y := 0; "
       "end case;",
       "LDGB 0; CASE 1 4 ->38; ADGB 2; LIT1; STO; JMP ->48; ADGB 2; LIT2; STO; JMP ->48; ADGB 2; "
       "LIT4; STO; JMP ->48; ADGB 2; LIT0; STO; JMP ->48; JMP ->30; when 1 ->9; when 2 ->16; "
       "when 3 ->37; when 4 ->23"},
      {"choices 1, 2, 4 without others",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 4 => Y := 4; end case;",
       "LDGB 0; CASE 1 4 ->31; ADGB 2; LIT1; STO; JMP ->41; ADGB 2; LIT2; STO; JMP ->41; ADGB 2; "
       "LIT4; STO; JMP ->41; JMP ->41; when 1 ->9; when 2 ->16; when 3 ->30; when 4 ->23"},
      {"only others", "case X is when others => Y := 0; end case;",
       "LDGB 0; CASE 32767 -32767 ->17; ADGB 2; LIT0; STO; JMP ->19; JMP ->9"},
      {"a value in alternatives 1 and 3 leads to the first; 3 ! 1 both to the third",
       "case X is when 1 => Y := 1; when 2 => Y := 2; when 3 ! 1 => Y := 3; end case;",
       "LDGB 0; CASE 1 3 ->31; ADGB 2; LIT1; STO; JMP ->39; ADGB 2; LIT2; STO; JMP ->39; ADGB 2; "
       "LIT3; STO; JMP ->39; JMP ->39; when 1 ->9; when 2 ->16; when 3 ->23"},
      {"nested case builds its table after its own alternatives",
       "case X is when 1 => case Y is when 2 => null; end case; when others => null; end case;",
       "LDGB 0; CASE 1 1 ->33; LDGB 2; CASE 2 2 ->22; JMP ->26; JMP ->26; when 2 ->18; JMP ->37; "
       "JMP ->37; JMP ->29; when 1 ->9"},
      {"an if with else inside the second alternative keeps the case chain",
       "case X is when 1 => null; when 2 => if B then null; else null; end if; end case;",
       "LDGB 0; CASE 1 2 ->24; JMP ->30; LDGB 6; JF ->20; JMP ->20; JMP ->30; JMP ->30; "
       "when 1 ->9; when 2 ->12"},
      {"'A' and 'Z' give 26 words", "case C is when 'A' => null; when 'Z' => null; end case;",
       "LDGB 4; CASE 65 90 ->16; JMP ->70; JMP ->70; JMP ->70; when 65 ->9; when 66 ->15; "
       "when 67 ->15; when 68 ->15; when 69 ->15; when 70 ->15; when 71 ->15; when 72 ->15; "
       "when 73 ->15; when 74 ->15; when 75 ->15; when 76 ->15; when 77 ->15; when 78 ->15; "
       "when 79 ->15; when 80 ->15; when 81 ->15; when 82 ->15; when 83 ->15; when 84 ->15; "
       "when 85 ->15; when 86 ->15; when 87 ->15; when 88 ->15; when 89 ->15; when 90 ->12"},
      {"a constant of -5 with 5 gives 11 words", "case X is when K => null; when 5 => null; end case;",
       "LDGB 0; CASE -5 5 ->16; JMP ->40; JMP ->40; JMP ->40; when -5 ->9; when -4 ->15; "
       "when -3 ->15; when -2 ->15; when -1 ->15; when 0 ->15; when 1 ->15; when 2 ->15; "
       "when 3 ->15; when 4 ->15; when 5 ->12"},
  };
  std::vector<CodeCase> table;
  for (const auto& c : cases) table.push_back({c.what, Main(kCaseDecls, c.statement), 1, Proc(c.code)});
  ExpectCode(table);
}

TEST(CaseStatement, SelectorsChoicesAndWidthAreChecked) {
  // Choices are literals or named constants, and a minus sign is refused with 5; a negative choice
  // has to come from a constant such as K. Error 15 is about the width between the lowest and
  // highest choice, not their number: 0 and 32767 are only two choices but ask for 32768 words.
  ExpectFatal({
      {"boolean selector", Main(kCaseDecls, "case B is when 1 => null; end case;"), 9},
      {"string selector", Main("S : STRING(3);", "case S is when 1 => null; end case;"), 9},
      {"negative literal choice", Main(kCaseDecls, "case X is when -1 => null; end case;"), 5},
      {"boolean constant choice", Main(kCaseDecls, "case X is when TRUE => null; end case;"), 5},
      {"string choice", Main(kCaseDecls, "case X is when \"A\" => null; end case;"), 5},
      {"undeclared choice", Main(kCaseDecls, "case X is when Z => null; end case;"), 2},
      {"a table wider than the code area", Main(kCaseDecls,
       "case X is when 0 => null; when 32767 => null; end case;"), 15},
      {"a range from -5 to 32767", Main(kCaseDecls,
       "case X is when 1 => null; when K # 32767 => null; end case;"), 15},
  });
}

// The main code starts at file offset 1920 and may end at 32767. With choices
// 0 and N the case ends at code position 20 + 2N, then 43 and 15 follow.
TEST(CaseStatement, WidestTableThatFitsCompilesAndOneMoreIsRefused) {
  // With N = 15413 the two empty alternatives and the default jump fill 9 to 17, and the table of
  // N + 1 words starts at 18, so it ends at 18 + 2 * 15414 = 30846. The two closing bytes make
  // 30848, and 1920 + 30848 = 32768, so the last byte lies at offset 32767.
  CompileResult result = Compile(Main(kCaseDecls,
      "case X is when 0 => null; when 15413 => null; end case;"));
  ASSERT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(Word(result.object, 0), 32768);
  Bytes code = CodeOf(result, 1);
  ASSERT_EQ(code.size(), 20u + 2 * 15413 + 2);
  // Words are stored low byte first: 0x35, 0x3C is 0x3C35 = 15413, the high bound. The last word
  // is a distance counted from the byte behind it: 9 + 7 = 16, one past the default jump's opcode
  // at 15.
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 9), Bytes({57, 0, 39, 0, 0, 0x35, 0x3C, 7, 0}));

  // One more choice value adds one table word, two bytes, and the code would end at offset 32769.
  // The next lower N therefore marks the exact limit.
  result = Compile(Main(kCaseDecls, "case X is when 0 => null; when 15414 => null; end case;"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Errors(result.console), std::vector<int>{15});
}

// ---------------------------------------------------------------------------
// Depth: every nesting in the source ends in the full-table report.

std::string Repeat(const std::string& text, int times, int perLine) {
  std::string out;
  // Counting from 1 puts the break after each full group of perLine copies, which must not be
  // zero. With 2000 copies and 60 to a line there are 33 full lines, and the last 20 copies share
  // a line with whatever the caller appends.
  for (int i = 1; i <= times; ++i) {
    out += text;
    if (i % perLine == 0) out += "\n";
  }
  return out;
}

TEST(Depth, DeepNestingEndsInTheFullTableReport) {
  const std::string decls = "X : INTEGER; B : BOOLEAN; A : array(3) of INTEGER;\n"
                            "function F(N : INTEGER) return INTEGER is begin return N; end;";
  // None of the nestings is closed. The full-table report, 17, has to come before the end of the
  // source is reached, since any other report would change the error list. 2000 levels are far
  // more than the 501 words of either stack, even at one word a level. The copies per line keep
  // the repeated text to at most 240 characters a line.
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
      {"choices of one case", Main(decls, "case X is when " + Repeat("1 # ", 2000, 50) +
       "1 => null; end case;"), 17},
  });
}

// ---------------------------------------------------------------------------
// The stacks themselves

using testing_support::RecordingDiagnostics;

TEST(Stacks, BothHoldFiveHundredOneWordsAndReportBeyond) {
  RecordingDiagnostics diagnostics;
  common::WorkStack work{diagnostics};
  common::TypeStack types{diagnostics};
  // Pushing 0 to 500 fills both stacks exactly, and each value tells its own position, so the
  // checks below can recognise the two topmost entries.
  for (int i = 0; i < common::kWorkStackSize; ++i) {
    work.Push(static_cast<std::int16_t>(i));
    types.PushType(static_cast<common::Type>(i));
  }
  EXPECT_TRUE(diagnostics.reported.empty());
  EXPECT_EQ(common::Code(types.Top()), 500);
  EXPECT_EQ(common::Code(types.Below()), 499);
  // The push that finds the stack full must report and throw without changing anything: the Pop at
  // the end of the test still returns 500, the last value that went in.
  EXPECT_THROW(work.Push(0), common::FatalStop);
  EXPECT_THROW(types.PushType(common::typeString), common::FatalStop);
  EXPECT_EQ(diagnostics.reported, (std::vector<int>{17, 17}));
  EXPECT_EQ(work.Pop(), 500);
  EXPECT_EQ(work.Peek(0), 499);
}

// The status a call stops with, 0 when it returns.
int StopStatus(const std::function<void()>& call) {
  // Only FatalStop is turned into a status; another exception passes through and fails the test. A
  // stop whose status was 0 would look like a normal return, so this suits only checks for a
  // status other than 0.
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
  // Top and Drop need one entry and Below needs two, which is why Below is tried again with a
  // single type pushed. Each refusal adds one 17 to the recorded list.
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
  // Peek counts down from the top, starting at 0. With only the 7 on the stack, index 1 is the
  // first that lies below the bottom.
  EXPECT_EQ(StopStatus([&] { work.Peek(1); }), common::exitInternalError);
  EXPECT_EQ(diagnostics.internal, "a peek below the bottom of the work stack");
  // Internal errors are recorded apart from numbered reports, so the three 17s of the type stack
  // are still the whole list after both failures of the work stack.
  EXPECT_EQ(diagnostics.reported.size(), 3u);
}

}  // namespace
