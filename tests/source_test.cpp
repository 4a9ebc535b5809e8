// Source input and scanning: text files, the scanner's tokens, the error
// reports with their correction prompt, the listing, echo and progress
// counts, INCLUDE nesting and the pragmas' effects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "common/text_file.h"
#include "common/tokens.h"
#include "common/work_stack.h"
#include "driver/diagnostics.h"
#include "driver/compiler.h"
#include "driver/dictionary.h"
#include "source/scanner.h"
#include "source/source_reader.h"
#include "symbols/symbol_table.h"
#include "test_support.h"

namespace {

using namespace common;
using testing_support::Compile;
using testing_support::CompileInput;
using testing_support::CompileResult;
using testing_support::TempDir;

const std::string kBanner = "Vantri 1.0, a compiler for a subset of Ada\r\n";
const std::string kHeader = "Vantri listing\r\n";

// The scanner and the diagnostics wired as a compilation wires them, over one
// source file in a private folder, with the keywords of the shipped dictionary.
struct Harness {
  explicit Harness(const std::string& source, const std::string& typed = "")
      : replies(typed),
        diagnostics(console, replies, reader, scanner),
        work(diagnostics),
        reader(console),
        scanner(reader, diagnostics),
        symbols(diagnostics, work),
        loader(reader, scanner, symbols) {
    dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
    dir.Write("main.adb", source);
    loader.LoadDictionary(dir.File("INTERP.DIC").c_str());
    reader.OpenSource(dir.File("main.adb"));
    reader.ReadLine();
  }

  // Runs `step`; returns the error number that stopped it, 0 when none did.
  template <typename Step>
  int Stopped(Step step) {
    try {
      step();
    } catch (const FatalStop&) {
      std::size_t at = console.Text().rfind("*** Error ");
      return at == std::string::npos ? -1 : std::stoi(console.Text().substr(at + 10));
    }
    return 0;
  }

  // One token as text: n<value>, id <text>, kw<code>, s"<text>", c<value>, t<code>.
  std::string Describe() const {
    Token t = scanner.CurToken;
    if (t == tkNumber) return "n" + std::to_string(scanner.TokenValue);
    if (t == tkIdent) return "id " + std::string(scanner.TokenText());
    if (t == tkString) return "s\"" + std::string(scanner.TokenText()) + "\"";
    if (t == tkChar) return "c" + std::to_string(scanner.TokenValue);
    if (t >= kwAnd && t <= kwWhile) return "kw" + std::to_string(t);
    return "t" + std::to_string(t);
  }

  // Every token up to the error that ends the scan (12 at the end of the source).
  std::string ScanAll() {
    std::string out;
    int error = Stopped([&] {
      for (int i = 0; i < 100; ++i) {
        scanner.NextToken();
        out += Describe() + " ";
      }
    });
    return out + "!" + std::to_string(error);
  }

  TempDir dir;
  StringOut console;
  StringReplies replies;
  driver::Diagnostics diagnostics;
  WorkStack work;
  source::SourceReader reader;
  source::Scanner scanner;
  symbols::SymbolTable symbols;
  driver::DictionaryLoader loader;
};

std::string Scan(const std::string& source) { return Harness(source).ScanAll(); }

// The console text after the banner.
std::string AfterBanner(const CompileResult& result) {
  EXPECT_EQ(result.console.substr(0, kBanner.size()), kBanner);
  return result.console.substr(std::min(kBanner.size(), result.console.size()));
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Summary(int lines, int bytes) {
  return "\r\nCompiled OK\r\n" + std::to_string(lines) + " lines. " + std::to_string(bytes) + " bytes.\r\n";
}

// ---------------------------------------------------------------- text files

std::vector<std::string> ReadLines(const std::string& bytes) {
  TempDir dir;
  dir.Write("f.txt", bytes);
  TextFile file;
  file.Open(dir.File("f.txt").c_str());
  std::vector<std::string> lines;
  std::string line;
  while (!file.AtEnd() && lines.size() < 10000) {
    file.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

TEST(TextFile, LineEndsCarriageReturnsAndEndMark) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\r", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"a\x1A" "b\nc\n", {"a"}},
      {"a\r\x1A", {"a"}},
      {"a\n\x1A" "b\n", {"a"}},
      {"\x1A" "a\n", {}},
      {std::string(255, 'x') + "\r\nb", {std::string(255, 'x'), "b"}},
      {std::string(254, 'x') + "\r\n", {std::string(254, 'x')}},
      {std::string(300, 'x') + "\ny", {std::string(255, 'x'), "y"}},
      {std::string(5000, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// The file is read in blocks; a CR LF and the end mark may fall on a block's edge.
TEST(TextFile, LineEndsAcrossReadBlocks) {
  std::string crLf;
  std::string mark;
  for (int i = 0; i < 2047; ++i) crLf += "a\n";
  mark = crLf + "a\n\x1A" "b\n";
  crLf += "b\r\nc";
  std::vector<std::string> lines = ReadLines(crLf);
  ASSERT_EQ(lines.size(), 2049u);
  EXPECT_EQ(lines[2047], "b");
  EXPECT_EQ(lines[2048], "c");
  EXPECT_EQ(ReadLines(mark).size(), 2048u);
}

// A line up to the bound is cut as any long line; one character more stops
// the reading with the line's number, counted over empty and short lines.
TEST(TextFile, LineLongerThanTheBoundIsAFailureNamingIt) {
  const std::string longest(common::kLongestLine - 1, 'x');
  EXPECT_EQ(ReadLines("a\n" + longest + "\r\nb"), (std::vector<std::string>{"a", std::string(255, 'x'), "b"}));
  try {
    ReadLines("a\n\n" + std::string(100, 'y') + "\n" + longest + "xy\nb\n");
    ADD_FAILURE() << "the long line was read";
  } catch (const common::FileFailure& failure) {
    EXPECT_TRUE(failure.message.ends_with(": line 4 is longer than 1048576 characters")) << failure.message;
    EXPECT_EQ(failure.status, common::exitFileFailure);
  }
}

// ---------------------------------------------------------------- source reader

// One source file read through a reader of its own; the console keeps the echo.
struct ReaderOver {
  explicit ReaderOver(const std::string& source) {
    dir.Write("s.adb", source);
    reader.OpenSource(dir.File("s.adb"));
  }
  TempDir dir;
  StringOut console;
  source::SourceReader reader{console};
};

// The blanks are skipped whole words at a time and then one by one; a line
// of blanks leaves the cursor on its marker.
TEST(SourceReader, CursorStandsAfterTheLeadingBlanks) {
  struct Case {
    std::string line;
    char cur;
    int pos;
  } cases[] = {
      {"X", 'X', 2},
      {"       X", 'X', 9},
      {"        X", 'X', 10},
      {std::string(17, ' ') + "X;", 'X', 19},
      {"12345678", '1', 2},
      {"  \t X", '\t', 4},
      {"   ", '\x03', 5},
      {"        ", '\x03', 10},
      {std::string(300, ' '), '\x03', 257},
  };
  std::string source;
  for (const Case& c : cases) source += c.line + "\n";
  ReaderOver r(source);
  std::string echo;
  for (const Case& c : cases) {
    r.reader.ReadLine();
    std::string kept = c.line.substr(0, kMaxLine);
    EXPECT_EQ(r.reader.LineBuf(), kept + "\x03") << testing::PrintToString(c.line);
    EXPECT_EQ(r.reader.CurChar, c.cur) << testing::PrintToString(c.line);
    EXPECT_EQ(r.reader.LinePos, c.pos) << testing::PrintToString(c.line);
    echo += kept + "\r\n";
  }
  EXPECT_EQ(r.console.Text(), echo);
}

// Lines of every length up to past the cut, with either line end and up to
// twenty blanks before their text, run across many blocks of the file and
// buffers of the console: each is read as written and echoed as kept, both
// through a small buffer, which takes most lines past its end, and through
// standard output's, which takes most in the same pass as the read.
TEST(SourceReader, EveryLineLengthAndEndIsReadAndEchoedAsWritten) {
  struct Expected {
    std::string kept;
    std::size_t blanks;
  };
  std::string source;
  std::string echo;
  std::vector<Expected> lines;
  for (std::size_t length = 0; length <= 300; ++length) {
    for (const char* end : {"\n", "\r\n"}) {
      const std::size_t blanks = std::min(length, length % 21);
      const std::string line = std::string(blanks, ' ') + std::string(length - blanks, static_cast<char>('a' + length % 26));
      source += line + end;
      const std::string kept = line.substr(0, kMaxLine);
      echo += kept + "\r\n";
      if (!kept.empty()) lines.push_back({kept, std::min(blanks, kept.size())});
    }
  }
  TempDir dir;
  dir.Write("s.adb", source);
  const std::string echoed = dir.File("echo.txt");
  for (bool standardOutput : {false, true}) {
    const int fd = ::open(echoed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    StringOut small;
    {
      FdOut large(fd);
      source::SourceReader reader(standardOutput ? static_cast<OutStream&>(large) : small);
      reader.OpenSource(dir.File("s.adb"));
      for (const Expected& line : lines) {
        reader.ReadLine();
        ASSERT_EQ(reader.LineBuf(), line.kept + "\x03");
        const char cur = line.blanks < line.kept.size() ? line.kept[line.blanks] : '\x03';
        ASSERT_EQ(reader.CurChar, cur) << line.kept;
        ASSERT_EQ(reader.LinePos, static_cast<int>(line.blanks) + 2) << line.kept;
      }
      reader.ReadLine();
      EXPECT_TRUE(reader.EndOfSource);
    }
    ::close(fd);
    EXPECT_EQ(standardOutput ? testing_support::ReadFile(echoed) : small.Text(), echo) << standardOutput;
  }
}

// At the end the current line stays, unless an empty line was read before it,
// also where the read that finds the end fills the block the line lies in:
// here a long line takes the first block whole and the end mark opens the next.
TEST(SourceReader, EndOfSourceKeepsTheLineOrTheEmptyLineBeforeIt) {
  struct Case {
    std::string source;
    std::string line;
    char cur;
    int pos;
    int lineNo;
  } cases[] = {
      {"  A\nB\n", "B\x03", 'B', 2, 3},
      {"  A\n\n", "", 'A', 4, 3},
      {std::string(4095, 'x') + "\n\x1A" + std::string(300, 'C'), std::string(255, 'x') + "\x03", 'x', 2, 2},
      {"  ab\x1A\nzz\n", "  ab\x03", 'a', 4, 2},  // a LF behind the mark, in the same block
  };
  for (const Case& c : cases) {
    ReaderOver r(c.source);
    for (int i = 0; i < 5 && !r.reader.EndOfSource; ++i) r.reader.ReadLine();
    EXPECT_TRUE(r.reader.EndOfSource);
    EXPECT_EQ(r.reader.LineBuf(), c.line);
    EXPECT_EQ(r.reader.CurChar, c.cur);
    EXPECT_EQ(r.reader.LinePos, c.pos);
    EXPECT_EQ(r.reader.LineNo, c.lineNo);
  }
}

// ---------------------------------------------------------------- scanner

struct ScanCase {
  const char* source;
  const char* tokens;  // as Harness::Describe gives them, then "!" and the error that ends the scan
};

void ExpectScans(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << testing::PrintToString(c.source);
}

TEST(Scanner, WordsAreCutToEightWithoutUnderscoresBeforeTheKeywordLookup) {
  ExpectScans({
      {"e_n_d END_ End end", "kw35 kw35 kw35 kw35 !12"},
      {"PROCEDURES procedur PROCEDU", "kw53 kw53 id PROCEDU !12"},
      {"ABCDEFGHIJ ABCDEFGHXY", "id ABCDEFGH id ABCDEFGH !12"},
      {"A_ a_1_b A1", "id A id A1B id A1 !12"},
      {"ABCDEFGH_IJ A_B_C_D_E_F_G_H_I a__b__", "id ABCDEFGH id ABCDEFGH id AB !12"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_Z+1", "id ABCDEFGH t7 n1 !12"},
      {"and while WHILEX ENDX Z Q", "kw27 kw58 id WHILEX id ENDX id Z id Q !12"},
      {"max MLength x`MAX", "kw43 kw44 id X t0 kw43 !12"},
      {"_A", "!1"},
  });
}

TEST(Scanner, NumericLiteralsAndBases) {
  ExpectScans({
      {"16#FF", "n255 !12"},
      {"16#ff", "n0 id FF !12"},
      {"16#FF#", "n255 !12"},
      {"2#1010#", "n10 !12"},
      {"2#1010", "n10 !12"},
      {"16##", "n0 !12"},
      {"1#2#3", "n2 n3 !12"},
      {"1#2", "n2 !12"},
      {"1 # 2", "n1 t15 n2 !12"},
      {"1!2", "n1 t15 n2 !12"},
      {"12AB 9AX", "n1311 n100 id X !12"},
      {"1A 1E5 3.5", "n20 n245 n3 t23 n5 !12"},
      {"32767 65535 65536 70000", "n32767 n-1 n0 n4464 !12"},
      // base 65534 is -2 in 16 bits: 15, -15, 45
      {"65534#FFF", "n45 !12"},
      {"40000#FFFF", "n6095 !12"},
  });
}

TEST(Scanner, CharacterAndStringLiterals) {
  ExpectScans({
      {"'a' 'A' ''' ' '", "c97 c65 c39 c32 !12"},
      {"'\xE9' '$'", "c233 c36 !12"},
      {"X ''", "id X !11"},
      {"X '", "id X !11"},
      {"X '\n'A'", "id X !11"},  // the next line's quote does not close it
      {"'a'\n'b'", "c97 c98 !12"},
      {"'ab'", "!11"},
      {"\"\" \"Ab c\"", "s\"\" s\"Ab c\" !12"},
      {"\"a\"\"b\"", "s\"a\" s\"b\" !12"},
      {"\"$%&?[~\"", "s\"$%&?[~\" !12"},
      {"\"abc", "!10"},
      {"\"abc\nd\"", "!10"},
  });
}

TEST(Scanner, SymbolsAndPairs) {
  ExpectScans({
      {"<> ** <= >= /= => := .. < > / = : . ; , ( ) @ + - ` # !",
       "t9 t11 t5 t5 t10 t12 t14 t21 t22 t24 t9 t11 t6 t13 t20 t23 t19 t18 t3 t4 t26 t7 t8 t0 t15 t15 !12"},
      {"A<=B", "id A t10 id B !12"},
      {"a:=-1;", "id A t22 t8 n1 t19 !12"},
  });
}

TEST(Scanner, CommentsBlankLinesAndLineEnds) {
  ExpectScans({
      {"a--b\nC", "id A id C !12"},
      {"A -- text ; \"\nB", "id A id B !12"},
      {"A\n\n   \n\t\t\n \t -- only a comment\nB", "id A id B !12"},
      {"A \x03 B\nC", "id A id C !12"},
      {"A\tB", "id A id B !12"},
      {"A\r\nB\r\n", "id A id B !12"},
      {"A\nB\x1A" "C\nD", "id A id B !12"},
      {"", "!12"},
      {"-- nothing but a comment", "!12"},
      {"A -- a comment on the last line", "id A !12"},
  });
}

// Between tokens the scanner keeps CurChar and LinePos in a cursor of its
// own, and StorePosition hands them back to the reader. Every token class,
// after every kind of gap, must leave the position on the character after
// the token, and the next scan must start there, whether it goes on from
// the kept cursor or from the reader.
TEST(Scanner, EveryTokenClassLeavesThePositionJustPastTheToken) {
  const std::vector<std::string> tokens = {
      "WORD", "end", "42", "16#FF#", "@", "*", "+", "=", "=>", "-", "<", "<=", ">", ">=", "/", "/=",
      ":", ":=", ";", "'a'", "')'", ")", "(", ",", "\"text\"", "\"\"", ".", "..", "#", "!", "`"};
  const std::vector<std::string> gaps = {" ", "   ", "\t", " \t ", " -- a comment\n", "\n\n  "};
  for (const std::string& token : tokens) {
    for (const std::string& gap : gaps) {
      for (bool storeBetween : {false, true}) {
        // The token twice, then a character that no token takes: the error stops the scan there.
        const std::string source = token + gap + token + "$";
        SCOPED_TRACE(testing::PrintToString(source) + (storeBetween ? ", stored between" : ""));
        Harness h(source);
        std::string first;
        for (int i = 0; i < 2; ++i) {
          ASSERT_EQ(h.Stopped([&] { h.scanner.NextToken(); }), 0);
          if (i == 0) first = h.Describe();
          EXPECT_EQ(h.Describe(), first);
          if (i == 0 && !storeBetween) continue;
          h.scanner.StorePosition();
          const std::string_view line = h.reader.LineBuf();
          const std::size_t end = i == 0 ? token.size() : line.rfind('$');
          ASSERT_LT(end, line.size());
          EXPECT_EQ(h.reader.CurChar, line[end]);
          EXPECT_EQ(h.reader.LinePos, static_cast<int>(end) + 2);
          // TokenStart is LinePos as it was with the token's first character current.
          EXPECT_EQ(h.scanner.TokenStart, static_cast<int>(end - token.size()) + 2);
        }
      }
    }
  }
}

TEST(Scanner, CharactersOutsideTheClassesAreError1) {
  for (const char* bad : {"$", "%", "&", "?", "[", "]", "{", "}", "~", "\f", "\x80", "\xFF", "_"}) {
    EXPECT_EQ(Scan(std::string("A ") + bad + " B"), "id A !1") << testing::PrintToString(bad);
  }
  // A zero in the line is a character like these, also where it starts a
  // line, though a cursor that no scan keeps stands on one too.
  EXPECT_EQ(Scan(std::string("A \0 B", 5)), "id A !1");
  EXPECT_EQ(Scan(std::string("A\n\0B", 4)), "id A !1");
  EXPECT_EQ(Scan(std::string("\0A", 2)), "!1");
}

// The marker must stay behind the 255 characters a long line keeps.
TEST(Scanner, LongLinesKeepTheirEndOfLine) {
  std::string full = std::string(254, ' ') + "A";  // A at position 255
  EXPECT_EQ(Scan("X\n" + full + "\nB"), "id X id A id B !12");
  std::string cut = "X" + std::string(253, ' ') + "AB$$$$";  // B at 256 and beyond are dropped
  EXPECT_EQ(Scan(cut + "\nC"), "id X id A id C !12");
}

// ---------------------------------------------------------------- reports and correction

// The report body: heading, the line as it stands, blanks up to the star's column.
std::string Report(int n, int lineNo, const std::string& line, int starColumn) {
  std::string heading = "*** Error " + std::to_string(n) + " in line " + std::to_string(lineNo) + "\r\n";
  return "\r\n" + heading + line + "\r\n" + std::string(static_cast<std::size_t>(starColumn - 1), ' ') + "*\r\n";
}

std::string Expected(int token) { return "\r\n" + std::to_string(token) + " expected\r\n"; }

// A scan begun after the source has ended, as the one after a pragma on the
// last line is, still takes what the position stands on (a run of blanks, a
// token, the line's end, a pass), and then reports the end from where that
// left it: the report's line and star show how far it went.
TEST(Report, ScanBegunAfterTheEndTakesItsTokenThenReportsTheEnd) {
  struct Case {
    const char* line;
    int tokens;  // scanned before the end is reached
    bool stored;  // the position handed back to the reader before that
    int lineNo;
    int starColumn;
  } cases[] = {
      {"AB  CD", 1, true, 2, 6},      // the blanks up to C
      {"AB  CD", 1, false, 2, 4},     // from the line's start again: AB
      {"AB;", 2, true, 3, 5},         // the line's end, read again
      {"AB\tCD", 1, true, 2, 5},      // the tab's pass
      {"AB('x')", 2, true, 2, 8},     // the character literal's pass
      {"AB:=16#F#", 2, true, 2, 11},  // the number
  };
  for (const Case& c : cases) {
    Harness h(c.line);
    for (int i = 0; i < c.tokens; ++i) h.scanner.NextToken();
    if (c.stored) h.scanner.StorePosition();
    h.reader.ReadLine();
    ASSERT_TRUE(h.reader.EndOfSource);
    std::size_t before = h.console.Text().size();
    EXPECT_EQ(h.Stopped([&] { h.scanner.NextToken(); }), 12) << c.line;
    EXPECT_EQ(h.console.Text().substr(before), Report(12, c.lineNo, std::string(c.line) + "\x03", c.starColumn))
        << c.line << (c.stored ? ", stored" : "");
  }
}

// The end met where a scan reads past a line's end or a comment: the report
// shows the last line read, with its marker, and the star where the scan
// left it; after empty lines it shows an empty line.
TEST(Report, EndReachedPastALineShowsWhereThatLineWasLeft) {
  struct Case {
    const char* source;
    const char* line;  // as the report shows it
    int lineNo;
    int starColumn;
  } cases[] = {
      {"A B", "A B\x03", 2, 5},
      {"A  -- a comment", "A  -- a comment\x03", 2, 6},
      {"X := 'c'", "X := 'c'\x03", 2, 10},
      {"A\n   \n", "   \x03", 3, 5},
      {"A\n\n\n", "", 4, 3},
  };
  for (const Case& c : cases) {
    Harness h(c.source);
    EXPECT_EQ(h.Stopped([&] {
      for (;;) h.scanner.NextToken();
    }), 12) << c.source;
    const std::string& text = h.console.Text();
    EXPECT_EQ(text.substr(text.rfind("\r\n*** Error")), Report(12, c.lineNo, c.line, c.starColumn))
        << testing::PrintToString(c.source);
  }
}

TEST(Report, StarStandsInColumnLinePosAndListingRepeatsTheHeading) {
  struct Case {
    int linePos;
    bool listing;
    int starColumn;
  } cases[] = {{7, false, 7}, {2, false, 2}, {1, false, 1}, {0, false, 1}, {5, true, 5}};
  for (const Case& c : cases) {
    Harness h("A\n");
    h.scanner.NextToken();  // a cursor kept in the line before, which the new line drops
    h.reader.SetLineBuf("X := $;\x03");
    h.reader.LinePos = static_cast<std::int16_t>(c.linePos);
    h.reader.LineNo = 42;
    h.reader.ListingOn = c.listing;
    std::size_t before = h.console.Text().size();
    h.diagnostics.ShowErrorLine(9);
    std::string want = Report(9, 42, "X := $;\x03", c.starColumn) + (c.listing ? "*** Error 9 in line 42\r\n" : "");
    EXPECT_EQ(h.console.Text().substr(before), want) << "LinePos " << c.linePos;
  }
}

TEST(Report, ExpectedTokenLineComesFirst) {
  Harness h("A\n");
  h.reader.SetLineBuf("B\x03");
  h.reader.LinePos = 3;
  h.reader.LineNo = 2;
  h.scanner.ExpectedToken = tkSemicolon;
  std::size_t before = h.console.Text().size();
  h.diagnostics.ReportExpected(common::Err::MissingSemicolon);
  EXPECT_EQ(h.console.Text().substr(before), "\r\n19 expected\r\n" + Report(13, 2, "B\x03", 3));
}

TEST(Correction, RightTokenAlreadyCurrentAsksNothing) {
  Harness h("A B\n", ";\n");
  h.scanner.NextToken();
  h.scanner.ExpectedToken = tkIdent;
  std::size_t before = h.console.Text().size();
  h.diagnostics.ExpectToken();
  EXPECT_EQ(h.scanner.CurToken, tkIdent);
  EXPECT_EQ(h.scanner.TokenText(), "A");
  h.diagnostics.Accept();
  EXPECT_EQ(h.Describe(), "id B");
  EXPECT_EQ(h.console.Text().size(), before);
  EXPECT_EQ(h.replies.LinesRead(), 0);
}

// The wrong token B is the last on its line, so the kept part ends with the
// marker; the first reply lacks the semicolon too and is asked for again.
TEST(Correction, WrongReplyIsAskedAgainAndSplicesBehindTheMarker) {
  Harness h("A B\nZ\n", "C\n; D\n");
  std::size_t before = h.console.Text().size();
  h.scanner.NextToken();
  h.scanner.NextToken();
  h.scanner.ExpectedToken = tkSemicolon;
  h.diagnostics.Accept();
  EXPECT_EQ(h.console.Text().substr(before), Expected(19) + Report(4, 1, "A B\x03", 5) + "Reenter+ " +
                                                 Expected(19) + Report(4, 1, "A B\x03" "C\x03", 7) + "Reenter+ ");
  EXPECT_EQ(h.reader.LineBuf(), "A B\x03" "C\x03" "; D\x03");
  EXPECT_EQ(h.replies.LinesRead(), 2);
  EXPECT_GE(h.console.Flushes(), 2);
  EXPECT_EQ(h.Describe(), "id D");
  EXPECT_EQ(h.ScanAll(), "id Z !12");
}

TEST(Correction, EmptyReplyDropsTheRestOfTheLine) {
  Harness h("A B C\n; E\n", "\n");
  h.scanner.NextToken();
  h.scanner.NextToken();
  h.scanner.ExpectedToken = tkSemicolon;
  std::size_t before = h.console.Text().size();
  h.diagnostics.ExpectToken();
  EXPECT_EQ(h.console.Text().substr(before),
            Expected(19) + Report(4, 1, "A B C\x03", 5) + "Reenter+ " + "; E\r\n");
  EXPECT_EQ(h.scanner.CurToken, tkSemicolon);
  EXPECT_EQ(h.ScanAll(), "id E !12");
}

// With the input at its end nobody can answer: the run stops at that
// prompt, after a line break, as after a fatal error. A last reply without
// its line end is still a reply.
TEST(Correction, EndOfInputAtThePromptStopsTheRun) {
  struct Case {
    const char* typed;
    int prompts;
    bool stops;
    const char* rest;  // the tokens after the semicolon, when the run goes on
  } cases[] = {{"", 1, true, ""},
               {"C\n", 2, true, ""},
               {"C", 2, true, ""},
               {"; E", 1, false, "id E id D !12"},
               {"\n; E", 2, false, "id E !12"}};
  for (const Case& c : cases) {
    Harness h("A B C\nD\n", c.typed);
    h.scanner.NextToken();
    h.scanner.NextToken();
    h.scanner.ExpectedToken = tkSemicolon;
    int status = 0;
    try {
      h.diagnostics.ExpectToken();
    } catch (const FatalStop& stop) {
      status = stop.status;
    }
    EXPECT_EQ(status, c.stops ? exitCompileError : 0) << '"' << c.typed << '"';
    EXPECT_EQ(Count(h.console.Text(), "Reenter+ "), c.prompts) << '"' << c.typed << '"';
    EXPECT_EQ(h.console.Text().ends_with("Reenter+ \r\n"), c.stops) << '"' << c.typed << '"';
    if (!c.stops) {
      EXPECT_EQ(h.ScanAll(), c.rest) << '"' << c.typed << '"';
    }
  }
}

// The console's input: lines without their CR LF or LF, the last one without
// a line end too; only when not even a line end is left is the input at its end.
TEST(Replies, LastLineWithoutItsEndIsALineAndThenTheInputEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string typed = "one\r\n\ntwo";
  ASSERT_EQ(::write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(ends[1]);
  FdReplies replies(ends[0]);
  std::string line;
  std::vector<std::string> lines;
  while (replies.ReadLine(line)) lines.push_back(line);
  ::close(ends[0]);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two"}));
  EXPECT_FALSE(replies.ReadLine(line));
}

// The console's output: a line and its break go into the buffer together
// where they fit, and through the buffer's end in order where they do not,
// with the buffer filled up to its last byte and beyond, by text and by lines.
TEST(Console, LinesAcrossTheBufferEndKeepEveryByteInOrder) {
  TempDir dir;
  const std::string path = dir.File("console.txt");
  for (std::size_t filled : {8189u, 8190u, 8191u, 8192u, 8193u}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string text(filled, 'a');
    {
      FdOut out(fd);  // flushes as it is destroyed
      out.Write(text);
      out.WriteLine("xy");
      out.WriteLine();
      out.WriteNumber(-42);
      out.WriteLine(std::string(255, 'b'));
    }
    ::close(fd);
    EXPECT_EQ(testing_support::ReadFile(path), text + "xy\r\n\r\n-42" + std::string(255, 'b') + "\r\n") << filled;
  }
}

TEST(Correction, LongSplicedLineKeepsItsMarker) {
  Harness h("A B\n", "; " + std::string(300, 'C') + "\n");
  h.scanner.NextToken();
  h.scanner.NextToken();
  h.scanner.ExpectedToken = tkSemicolon;
  h.diagnostics.ExpectToken();
  ASSERT_EQ(h.reader.LineBuf().size(), 256u);
  EXPECT_EQ(h.reader.LineBuf().back(), '\x03');
  EXPECT_EQ(h.ScanAll(), "id CCCCCCCC !12");
}

// ---------------------------------------------------------------- whole compilations

// "n lines. " of the summary, or -1 when the run did not end normally.
int SummaryLines(const CompileResult& result) {
  std::size_t at = result.console.rfind("\r\nCompiled OK\r\n");
  return at == std::string::npos ? -1 : std::stoi(result.console.substr(at + 15));
}

std::string Lines(int from, int to, const std::string& text) {
  std::string out;
  for (int i = from; i <= to; ++i) out += text + std::to_string(i) + "\n";
  return out;
}

void ExpectStoppedWithout(const CompileResult& result, int status) {
  EXPECT_EQ(result.status, status);
  EXPECT_FALSE(result.objectExists);
  EXPECT_EQ(SummaryLines(result), -1);
}

TEST(Compile, EmptySourceIsError12InLine1WithTheStarInColumn1) {
  CompileResult result = Compile("");
  EXPECT_EQ(AfterBanner(result), Report(12, 1, " ", 1));
  ExpectStoppedWithout(result, 1);
}

TEST(Compile, CorrectionSplicesTheReplyAndTheCompilationGoesOn) {
  std::string source = "procedure P is\nbegin\n  if TRUE loop NEWLINE;\n  end if;\nend;\n";
  CompileResult fixed = Compile(source, "then NEWLINE;\n");
  EXPECT_EQ(AfterBanner(fixed), "procedure P is\r\nbegin\r\n  if TRUE loop NEWLINE;\r\n" + Expected(kwThen) +
                                    Report(4, 3, "  if TRUE loop NEWLINE;\x03", 16) + "Reenter+ " +
                                    "  end if;\r\nend;\r\n" + Summary(5, testing_support::Word(fixed.object, 0) - 1920));
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(fixed.repliesRead, 1);
  CompileResult reference = Compile("procedure P is\nbegin\n  if TRUE then NEWLINE;\n  end if;\nend;\n");
  EXPECT_EQ(testing_support::MainCode(fixed), testing_support::MainCode(reference));
}

// Each empty reply drops a line until the source ends.
TEST(Compile, UnterminatedConstructWithEmptyRepliesEndsWithError12) {
  CompileResult result = Compile("procedure P is\nbegin\n  if TRUE loop\n  NEWLINE;\n  NEWLINE;\n", "\n\n\n");
  EXPECT_EQ(Count(result.console, "Reenter+ "), 3);
  EXPECT_EQ(result.console.substr(result.console.rfind("\r\n*** Error")).substr(0, 24), "\r\n*** Error 12 in line 6");
  ExpectStoppedWithout(result, 1);
}

// A batch run has no one to correct the source: the first prompt ends it,
// and no object is built from text that nobody wrote.
TEST(Compile, MissingTokenWithoutInputStopsAtThePrompt) {
  const char* const sources[] = {
      "procedure P is\n  X : INTEGER := 5;\nbegin\n  PUTINT(X);\nend;\n",
      "procedure P is\nbegin\n  if TRUE loop\n  NEWLINE;\n  end if;\nend;\n",
  };
  for (const char* source : sources) {
    CompileResult result = Compile(source);
    EXPECT_EQ(Count(result.console, "Reenter+ "), 1) << source;
    EXPECT_TRUE(result.console.ends_with("*\r\nReenter+ \r\n")) << result.console;
    ExpectStoppedWithout(result, 1);
  }
}

TEST(Listing, LineFormatAndPragmaEffectsFromTheNextLine) {
  std::string comment = "-- " + std::string(60, 'c');
  CompileResult result = Compile("pragma CRT(OFF);\npragma LIST(ON);\n" + comment +
                                 "\nprocedure P is\nbegin\n  NEWLINE;\n  pragma LIST(OFF);\nend;\n");
  std::string listing = "    3    0      0      0 " + comment.substr(0, 54) + "\r\n" +
                        "    4    0      0      0 procedure P is\r\n" +
                        "    5    1      0    -14 begin\r\n" +
                        "    6    1      0      0   NEWLINE;\r\n";
  std::string text = AfterBanner(result);
  EXPECT_EQ(text.substr(0, 18 + kHeader.size() + listing.size()), "pragma CRT(OFF);\r\n" + kHeader + listing);
  // the LIST OFF line is still listed, the line after it no more
  std::string tail = text.substr(18 + kHeader.size() + listing.size());
  EXPECT_EQ(tail.substr(0, 4), "    ");
  EXPECT_EQ(tail.substr(4, 22), "7    1      2      0  ");
  EXPECT_EQ(tail.substr(tail.find("pragma")), "pragma LIST(OFF);\r\n" + Summary(8, 4));
}

TEST(Listing, WithTheEchoEachLineIsWrittenTwice) {
  CompileResult result = Compile("pragma LIST(ON);\nprocedure P is\nbegin NEWLINE; end;\n");
  EXPECT_EQ(AfterBanner(result), "pragma LIST(ON);\r\n" + kHeader + "    2    0      0      0 procedure P is\r\n" +
                                     "procedure P is\r\n" + "    3    1      0    -14 begin NEWLINE; end;\r\n" +
                                     "begin NEWLINE; end;\r\n" + Summary(3, 4));
}

// Line 60 lies in the included file; its listing line is followed by the
// new page, then by its echo.
TEST(Listing, PageBreakAtLine60AlsoInsideAnIncludedFile) {
  CompileInput input;
  input.source = "pragma LIST(ON);\npragma INCLUDE(\"many.inc\");\nprocedure P is\nbegin NEWLINE; end;\n";
  input.files["many.inc"] = Lines(3, 70, "-- line ");
  CompileResult result = Compile(input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Count(result.console, "\f"), 1);
  std::string page = "   60    0      0      0 -- line 60\r\n\f" + kHeader + "\r\n-- line 60\r\n";
  EXPECT_NE(result.console.find(page), std::string::npos);
  std::string end = "-- line 70\r\n* End of INCLUDE\r\n   71    0      0      0 procedure P is\r\n";
  EXPECT_NE(result.console.find(end), std::string::npos);
  EXPECT_EQ(SummaryLines(result), 72);
}

TEST(Listing, ProgressCountsAt63And127WithTheEchoOff) {
  std::string body;
  for (int i = 2; i <= 130; ++i) body += i % 2 ? "-- comment\n" : "\n";
  CompileResult result = Compile("pragma CRT(OFF);\n" + body + "procedure P is begin NEWLINE; end;\n");
  EXPECT_EQ(AfterBanner(result), "pragma CRT(OFF);\r\n63...\r\n127...\r\n" + Summary(131, 4));
}

// The end of the included file is marked only with the listing on, and the
// end of the main source never.
TEST(Include, EndOfIncludeOnlyWithTheListing) {
  for (bool listing : {false, true}) {
    CompileInput input;
    input.source = std::string(listing ? "pragma LIST(ON);\n" : "") +
                   "procedure P is\nbegin\n  pragma INCLUDE(\"t.inc\");\n";
    input.files["t.inc"] = "NEWLINE;\n";
    CompileResult result = Compile(input);
    EXPECT_EQ(Count(result.console, "* End of INCLUDE"), listing ? 1 : 0);
    EXPECT_NE(result.console.find("\r\n*** Error 12 in line"), std::string::npos);
    ExpectStoppedWithout(result, 1);
  }
}

TEST(Include, ThreeFilesNestAndAFourthIsBadFileNumber5) {
  CompileInput input;
  input.source = "procedure P is\nbegin\n  pragma INCLUDE(\"a.inc\");\nend;\n";
  input.files["a.inc"] = "NEWLINE;\npragma INCLUDE(\"b.inc\");\nNEWLINE;\n";
  input.files["b.inc"] = "NEWLINE;\n";
  CompileResult nested = Compile(input);
  EXPECT_EQ(nested.status, 0);
  EXPECT_EQ(SummaryLines(nested), 8);
  CompileResult reference = Compile("procedure P is\nbegin\n  NEWLINE; NEWLINE; NEWLINE;\nend;\n");
  EXPECT_EQ(testing_support::MainCode(nested), testing_support::MainCode(reference));

  input.files["b.inc"] = "NEWLINE;\npragma INCLUDE(\"c.inc\");\n";
  input.files["c.inc"] = "NEWLINE;\n";
  CompileResult tooDeep = Compile(input);
  std::string text = AfterBanner(tooDeep);
  std::string last = "pragma INCLUDE(\"c.inc\");\r\nBad file number :5\r\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(text.find("*** Error"), std::string::npos);
  ExpectStoppedWithout(tooDeep, 1);
}

TEST(Include, TheSameFileTwiceIsReadFromItsStartEachTime) {
  CompileInput input;
  input.source = "procedure P is\nbegin\n  pragma INCLUDE(\"s.inc\");\n  PUTINT(1);\n  pragma INCLUDE(\"s.inc\");\nend;\n";
  input.files["s.inc"] = "NEWLINE;\nPUTINT(2);\n";
  CompileResult twice = Compile(input);
  EXPECT_EQ(SummaryLines(twice), 10);
  EXPECT_EQ(Count(twice.console, "PUTINT(2);\r\n"), 2);
  CompileResult reference =
      Compile("procedure P is\nbegin\n  NEWLINE; PUTINT(2); PUTINT(1); NEWLINE; PUTINT(2);\nend;\n");
  EXPECT_EQ(testing_support::MainCode(twice), testing_support::MainCode(reference));
}

// An included name leads from the current folder first; where nothing is
// there, from the folder of the file that holds the pragma, at every depth.
TEST(Include, NameFromTheCurrentFolderElseFromTheIncludingFilesFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each holds a comment line naming itself
    const char* shown;               // the comment echoed from the included file
    int status;
  };
  const Case cases[] = {
      {"beside the including file", {"prog/part.inc"}, "-- prog/part.inc", 0},
      {"the current folder wins", {"part.inc", "prog/part.inc"}, "-- part.inc", 0},
      {"nested, beside each includer", {"prog/lib/deep.inc", "prog/lib/leaf.inc"}, "-- prog/lib/leaf.inc", 0},
      {"nowhere: named as given", {}, "Vantri: cannot open part.inc: No such file or directory", 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("prog/lib"));
    dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
    const bool nested = c.files.size() == 2 && c.files[0] == "prog/lib/deep.inc";
    dir.Write("prog/main.adb", std::string("procedure P is\nbegin\n  pragma INCLUDE(\"") +
                                   (nested ? "lib/deep.inc" : "part.inc") + "\");\nend;\n");
    for (const std::string& file : c.files) {
      const std::string include = file.ends_with("deep.inc") ? "pragma INCLUDE(\"leaf.inc\");\n" : "";
      dir.Write(file, "-- " + file + "\n" + include + "NEWLINE;\n");
    }
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.Path());
    StringOut console;
    StringReplies replies("");
    const int status = driver::Compiler(console, replies).Run({"prog/main.adb", "main.obj"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(status, c.status) << c.what << ": " << console.Text();
    EXPECT_NE(console.Text().find(std::string(c.shown) + "\r\n"), std::string::npos) << c.what << ": " << console.Text();
  }
}

TEST(Pragma, EffectsOfArgumentsAndOfWhatFollowsOnTheLine) {
  struct Case {
    const char* pragma;
    bool echoAfter;
    bool header;
  } cases[] = {
      {"pragma CRT(OFF); pragma LIST(ON);", false, false},
      {"pragma CRT(1);", false, false},
      {"pragma CRT(\"ON\");", true, false},
      {"pragma Crt(Off);", false, false},
      {"pragma LIST(1);", true, false},
      {"pragma LIST(ONE);", true, false},
      {"pragma l_i_s_t(o_n);", true, true},
      {"pragma FOO(BAR); $$$ never scanned", true, false},
      {"pragma CRT(OFF);\npragma C_R_T(on);", true, false},
  };
  for (const Case& c : cases) {
    CompileResult result = Compile(std::string(c.pragma) + "\nprocedure P is\nbegin NEWLINE; end;\n");
    EXPECT_EQ(result.status, 0) << c.pragma;
    EXPECT_EQ(Count(result.console, "\r\nprocedure P is\r\n"), c.echoAfter ? 1 : 0) << c.pragma;
    EXPECT_EQ(Count(result.console, kHeader), c.header ? 1 : 0) << c.pragma;
  }
}

TEST(Pragma, IncludeWithoutAStringIsError9) {
  for (const char* argument : {"NAME", "1", "'a'"}) {
    CompileResult result = Compile(std::string("pragma INCLUDE(") + argument + ");\nprocedure P is begin NEWLINE; end;\n");
    EXPECT_NE(result.console.find("\r\n*** Error 9 in line 1\r\n"), std::string::npos) << argument;
    ExpectStoppedWithout(result, 1);
  }
}

TEST(Compile, ForeignLineEndsAndTheEndMark) {
  CompileResult crLf = Compile("procedure P is\r\nbegin\r\n  NEWLINE;\r\nend;\r");
  EXPECT_EQ(AfterBanner(crLf), "procedure P is\r\nbegin\r\n  NEWLINE;\r\nend;\r\n" + Summary(4, 4));

  CompileResult cut = Compile("procedure P is\nbegin\n  NEWLINE;\x1A" "end;\n");
  EXPECT_NE(cut.console.find("  NEWLINE;\r\n\r\n*** Error 12 in line 4\r\n"), std::string::npos);
  ExpectStoppedWithout(cut, 1);

  CompileInput input;
  input.source = "procedure P is\nbegin\n  pragma INCLUDE(\"z.inc\");\nend;\n";
  input.files["z.inc"] = "NEWLINE;\x1A$$$ not read\n$$$\n";
  CompileResult included = Compile(input);
  EXPECT_EQ(included.status, 0);
  EXPECT_EQ(SummaryLines(included), 5);
}

// A line keeps 255 characters and its end: the echo shows them, the listing 54.
TEST(Compile, LongLinesAreCutTo255) {
  std::string line = "  NEWLINE;" + std::string(245, ' ');
  CompileResult result = Compile("procedure P is\nbegin\n" + line + "$$$ dropped\nend;\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.console.find("\r\n" + line + "\r\nend;"), std::string::npos);
}

}  // namespace
