// The line map: what the compiler records for every example agrees with the
// code positions its listing prints; a map that no longer belongs to its
// object file is recognised; a map is written only beside a whole object
// file, and a source that outgrows the tables gets none.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "linemap/line_map.h"
#include "linemap/recorder.h"
#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::Word;

const std::string kRoot = VANTRI_ROOT;

using Compiled = testing_support::CompileResult;
using testing_support::CompileIn;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the listing shows for one source line: the subprogram and the code
// position at the time the line was read.
struct Listed {
  int proc;
  int pos;
};

// The file an INCLUDE reads, as the compiler finds it from the root: the
// name as given, else beside the including file.
std::string IncludedName(const std::string& name, const std::string& including) {
  if (std::filesystem::exists(std::filesystem::path(kRoot) / name)) return name;
  return (std::filesystem::path(including).parent_path() / name).string();
}

// The listing's lines by file name and line within that file. Lines of an
// included file follow its pragma, up to "* End of INCLUDE".
std::map<std::pair<std::string, int>, Listed> ParseListing(const std::string& console,
                                                            const std::string& mainName, int firstLine) {
  static const std::regex kListed(R"(^ *\d+ +(\d+) +(-?\d+) +-?\d+ (.*)\r$)");
  static const std::regex kInclude(R"re(pragma INCLUDE\("([^"]*)"\))re");
  std::vector<std::pair<std::string, int>> open{{mainName, firstLine - 1}};
  std::map<std::pair<std::string, int>, Listed> listed;
  for (const std::string& line : Lines(console)) {
    std::smatch m;
    if (line == "* End of INCLUDE\r") {
      open.pop_back();
    } else if (std::regex_match(line, m, kListed)) {
      ++open.back().second;
      listed[open.back()] = {std::stoi(m[1]), std::stoi(m[2])};
      std::string text = m[3];
      if (std::regex_search(text, m, kInclude)) open.emplace_back(IncludedName(m[1], open.back().first), 0);
    }
  }
  return listed;
}

// The last line before `line` that holds more than blanks and a comment.
std::string PreviousCodeLine(const std::vector<std::string>& source, int line) {
  for (int n = line - 1; n >= 1; --n) {
    std::string text = source[n - 1];
    text.erase(0, text.find_first_not_of(' '));
    if (!text.empty() && !text.starts_with("--")) return text;
  }
  return "";
}

class ExampleMap : public ::testing::TestWithParam<const char*> {};

// Each statement's code starts where the listing says the code stood when
// its line was read; only the jumps that close a loop or a case alternative
// are emitted after the next line has been read, so that line's position
// comes before them.
TEST_P(ExampleMap, AgreesWithTheListingLineByLine) {
  const std::string name = GetParam();
  TempDir dir;
  // The pragma takes the rest of the first line, a comment, so every line keeps its number.
  dir.Write(name + ".adb", "pragma LIST(ON); " + ReadFile(kRoot + "/examples/" + name + ".adb"));
  dir.Write("greeting.inc", ReadFile(kRoot + "/examples/greeting.inc"));  // found beside the including file
  const std::string sourceName = dir.File(name + ".adb");
  Compiled compiled = CompileIn(kRoot, sourceName, dir.File(name + ".obj"));
  ASSERT_EQ(compiled.status, 0) << compiled.console;

  linemap::LineMap map;
  ASSERT_EQ(map.Load(ReadFile(dir.File(name + ".obj.map")), compiled.object), "");
  ASSERT_EQ(map.Files().front(), sourceName);
  const auto listed = ParseListing(compiled.console, sourceName, 2);
  std::map<std::string, std::vector<std::string>> sources;
  for (const std::string& file : map.Files()) {
    sources[file] = Lines(ReadFile(std::filesystem::path(kRoot) / file));
  }

  const int procCount = Word(compiled.object, 4);
  ASSERT_EQ(static_cast<int>(map.Subprograms().size()), procCount);
  for (const linemap::SubprogramInfo& sub : map.Subprograms()) {
    EXPECT_EQ(sub.start, Word(compiled.object, 121 + 7 * sub.number)) << sub.name;
  }
  int entries = 0;
  for (const linemap::LineInfo& line : map.Lines()) {
    const std::string& file = map.Files()[line.file - 1];
    const std::string where = map.Where(line);
    const auto found = listed.find({file, line.line});
    ASSERT_NE(found, listed.end()) << where << " is not in the listing";
    const linemap::SubprogramInfo* sub = nullptr;
    for (const auto& s : map.Subprograms()) {
      if (line.address >= s.start && line.address < s.end) sub = &s;
    }
    ASSERT_NE(sub, nullptr) << where;
    const int pos = line.address - sub->start;
    const std::string text = sources[file][line.line - 1];
    if (line.mark == linemap::Mark::Entry) {
      ++entries;
      EXPECT_EQ(pos, 0) << where;
      EXPECT_TRUE(std::regex_search(text, std::regex("(procedure|function) " + sub->name + "\\b")))
          << where << ": " << text;
      continue;
    }
    EXPECT_EQ(found->second.proc, sub->number) << where;
    const std::string previous = PreviousCodeLine(sources[file], line.line);
    if (previous.starts_with("end loop") || previous.starts_with("when ")) {
      EXPECT_LE(found->second.pos, pos) << where;
    } else {
      EXPECT_EQ(found->second.pos, pos) << where;
    }
  }
  EXPECT_EQ(entries, procCount);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleMap,
                         ::testing::Values("hello", "loops", "cases", "nested", "strings",
                                           "recursion", "include"),
                         [](const auto& info) { return std::string(info.param); });

// The included file is named as the pragma gave it and counts its own lines.
TEST(LineMap, IncludedFileCountsItsOwnLines) {
  TempDir dir;
  Compiled compiled = CompileIn(kRoot, "examples/include.adb", dir.File("include.obj"));
  ASSERT_EQ(compiled.status, 0) << compiled.console;
  EXPECT_EQ(ReadFile(dir.File("include.obj.map")),
            "vantri line map 2\n"
            "object 2048 " + [&] {
              std::ostringstream hex;
              hex << std::hex << linemap::Checksum(compiled.object);
              return hex.str();
            }() + "\n"
            "files 2\n"
            "1 examples/include.adb\n"
            "2 examples/greeting.inc\n"
            "subprograms 2\n"
            "1 33 37 Include\n"
            "2 0 33 Greet\n"
            "lines 6\n"
            "0 2 2 entry\n"
            "0 2\n"
            "31 1 end\n"
            "2 0 1 entry\n"
            "0 3\n"
            "2 1 end\n"
            "variables 0\n");
}

// Every kind of variable, as declared: parameters at their offsets with
// their modes, a string parameter, objects, arrays and constants, and the
// objects of a block and a for loop seen only within their statements.
TEST(LineMap, VariablesAsDeclared) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb",
            "procedure Main is\n"
            "   Limit : constant := -5;\n"
            "   Count, Other_One : INTEGER;\n"
            "   Table : array (9) of BOOLEAN;\n"
            "   procedure Show(Text : STRING; Done : out CHARACTER) is\n"
            "      Line : STRING(20);\n"
            "   begin\n"
            "      Done := 'x';\n"
            "   end;\n"
            "begin\n"
            "   for I in 1 .. 2 loop\n"
            "      declare\n"
            "         Inner : CHARACTER;\n"
            "      begin\n"
            "         Count := I;\n"
            "      end;\n"
            "   end loop;\n"
            "end;\n");
  ASSERT_EQ(CompileIn(dir.Path(), "main.adb", "main.obj").status, 0);
  const std::string map = ReadFile(dir.File("main.obj.map"));
  EXPECT_EQ(map.substr(map.find("variables")),
            "variables 9\n"
            "1 0 0 -5 constant integer Limit\n"
            "1 0 2 0 object integer Count\n"
            "1 2 2 0 object integer Other_One\n"
            "1 4 2 9 array boolean Table\n"
            "2 -18 81 80 in string Text\n"
            "2 -16 2 0 out character Done\n"
            "2 0 21 20 object string Line\n"
            "1 24 2 0 object integer I 8 32\n"
            "1 28 2 0 object character Inner 21 26\n");
}

// Numbers of four digits and below -999 take another way into a row than
// the small ones, and so do a size and an extra number unless both are
// below 32; names are copied in pieces by their length (up to 3, 4 to 7, 8
// to 16, longer).
TEST(LineMap, VariablesWithLongNumbersAndNames) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb",
            "procedure Main is\n"
            "   Low : constant := -1000;\n"
            "   High : constant := 1234;\n"
            "   Big : array (999) of INTEGER;\n"
            "   A_Name_Longer_Than_Sixteen : BOOLEAN;\n"
            "   Up, Eight_Ch, Sixteen_Letters1 : CHARACTER;\n"
            "   Edge : array (31) of INTEGER;\n"
            "   Past : array (32) of INTEGER;\n"
            "   Text : STRING(31);\n"
            "begin\n"
            "   null;\n"
            "end;\n");
  ASSERT_EQ(CompileIn(dir.Path(), "main.adb", "main.obj").status, 0);
  const std::string map = ReadFile(dir.File("main.obj.map"));
  EXPECT_EQ(map.substr(map.find("variables")),
            "variables 10\n"
            "1 0 0 -1000 constant integer Low\n"
            "1 0 0 1234 constant integer High\n"
            "1 0 2 999 array integer Big\n"
            "1 2000 2 0 object boolean A_Name_Longer_Than_Sixteen\n"
            "1 2002 2 0 object character Up\n"
            "1 2004 2 0 object character Eight_Ch\n"
            "1 2006 2 0 object character Sixteen_Letters1\n"
            "1 2008 2 31 array integer Edge\n"
            "1 2072 2 32 array integer Past\n"
            "1 2138 32 31 object string Text\n");
}

constexpr const char* kProgram = "procedure P is\nbegin\n   PUTINT(1);\nend;\n";
constexpr const char* kOtherProgram = "procedure Q is\nbegin\n   PUTINT(2);\n   NEWLINE;\nend;\n";

// What LoadBeside says of the map beside main.obj once `change` has been made.
std::string ProblemAfter(void (*change)(TempDir&)) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kProgram);
  CompileIn(dir.Path(), "main.adb", "main.obj");
  change(dir);
  const std::string bytes = ReadFile(dir.File("main.obj"));
  const std::vector<std::uint8_t> object(bytes.begin(), bytes.end());
  linemap::LineMap map;
  std::string problem;
  if (!linemap::LoadBeside(dir.File("main.obj"), object, map, problem)) return "no map";
  if (problem.empty()) return "";
  EXPECT_TRUE(map.Empty());
  return problem.substr(problem.find(" ignored: ") + 10);
}

void Edit(TempDir& dir, const std::string& from, const std::string& to) {
  std::string text = ReadFile(dir.File("main.obj.map"));
  text.replace(text.find(from), from.size(), to);
  dir.Write("main.obj.map", text);
}

TEST(LineMap, OneThatNoLongerBelongsIsRecognised) {
  struct Case {
    const char* what;
    void (*change)(TempDir&);
    const char* problem;
  };
  const Case cases[] = {
      {"as written", [](TempDir&) {}, ""},
      {"object recompiled from another source, map left behind",
       [](TempDir& dir) {
         const std::string map = ReadFile(dir.File("main.obj.map"));
         dir.Write("main.adb", kOtherProgram);
         CompileIn(dir.Path(), "main.adb", "main.obj");
         dir.Write("main.obj.map", map);
       },
       "it was made for another object file"},
      {"object edited",
       [](TempDir& dir) {
         std::string object = ReadFile(dir.File("main.obj"));
         object[1920] ^= 1;
         dir.Write("main.obj", object);
       },
       "it was made for another object file"},
      {"removed", [](TempDir& dir) { std::filesystem::remove(dir.File("main.obj.map")); }, "no map"},
      {"not a map", [](TempDir& dir) { dir.Write("main.obj.map", "PUTINT(1);\n"); }, "it is not a line map"},
      {"a huge file", [](TempDir& dir) { dir.Write("main.obj.map", std::string(5 << 20, '\n')); },
       "it is longer than any line map"},
      {"a folder", [](TempDir& dir) {
         std::filesystem::remove(dir.File("main.obj.map"));
         std::filesystem::create_directory(dir.File("main.obj.map"));
       },
       "it is not a regular file"},
      {"another version", [](TempDir& dir) { Edit(dir, "map 2", "map 3"); }, "it is of another version than 1 or 2"},
      {"the version without variables",
       [](TempDir& dir) {
         Edit(dir, "map 2", "map 1");
         Edit(dir, "variables 0\n", "");
       },
       ""},
      {"variables in the version without them", [](TempDir& dir) { Edit(dir, "map 2", "map 1"); },
       "line 11 is malformed"},
      {"a variable of no kind",
       [](TempDir& dir) { Edit(dir, "variables 0\n", "variables 1\n1 0 2 0 thing integer X\n"); },
       "line 12 is malformed"},
      {"a variable without a name",
       [](TempDir& dir) { Edit(dir, "variables 0\n", "variables 1\n1 0 2 0 object integer\n"); },
       "line 12 is malformed"},
      {"a variable of no subprogram",
       [](TempDir& dir) { Edit(dir, "variables 0\n", "variables 1\n2 0 2 0 object integer X\n"); },
       "line 12 is malformed"},
      {"a variable seen past the code",
       [](TempDir& dir) { Edit(dir, "variables 0\n", "variables 1\n1 0 2 0 object integer X 0 9\n"); },
       "its lines do not fit the object file"},
      {"the count of lines edited", [](TempDir& dir) { Edit(dir, "lines 3", "lines 4"); }, "line 11 is malformed"},
      {"a line cut short", [](TempDir& dir) { Edit(dir, "0 2\n", "0\n"); }, "line 9 is malformed"},
      {"a line before the first", [](TempDir& dir) { Edit(dir, "0 2\n", "0 -5\n"); }, "line 9 is malformed"},
      {"the last line cut off", [](TempDir& dir) { Edit(dir, "3 1 end\n", ""); }, "line 10 is malformed"},
      {"a line added", [](TempDir& dir) { Edit(dir, "3 1 end\n", "3 1 end\n1 0\n"); }, "line 11 is malformed"},
      {"an unknown file", [](TempDir& dir) { Edit(dir, "0 2\n", "0 2 2\n"); }, "its lines do not fit the object file"},
      {"a line past the code", [](TempDir& dir) { Edit(dir, "3 1 end", "9 1 end"); }, "its lines do not fit the object file"},
      {"a subprogram past the code", [](TempDir& dir) { Edit(dir, "1 0 5 P", "1 0 99 P"); }, "its lines do not fit the object file"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemAfter(c.change), c.problem) << c.what;
}

// A compile that fails leaves neither object nor map, nor the map of the
// object that was there before; a device gets no map beside it.
TEST(LineMap, WrittenOnlyBesideAWholeObjectFile) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kProgram);
  ASSERT_EQ(CompileIn(dir.Path(), "main.adb", "main.obj").status, 0);
  ASSERT_TRUE(FileExists(dir.File("main.obj.map")));
  dir.Write("main.adb", "procedure P is\nbegin\n   PUTINT(1)\n   X := ;\nend;\n");
  EXPECT_NE(CompileIn(dir.Path(), "main.adb", "main.obj").status, 0);
  EXPECT_FALSE(FileExists(dir.File("main.obj")));
  EXPECT_FALSE(FileExists(dir.File("main.obj.map")));

  dir.Write("main.adb", kProgram);
  Compiled toDevice = CompileIn(dir.Path(), "main.adb", "/dev/null");
  EXPECT_EQ(toDevice.status, 0);
  EXPECT_FALSE(FileExists("/dev/null.map"));
  EXPECT_EQ(toDevice.console.find("line map"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// More files than the table holds: the compile stands, the map is left out
// with one line, and the old map goes.
TEST(LineMap, SourceThatOutgrowsTheTablesGetsNoMap) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kProgram);
  ASSERT_EQ(CompileIn(dir.Path(), "main.adb", "main.obj").status, 0);
  std::string source = "procedure P is\n";
  for (int n = 1; n <= linemap::kMaxFiles; ++n) {
    const std::string name = "part" + std::to_string(n) + ".inc";
    dir.Write(name, "procedure Q" + std::to_string(n) + " is begin null; end;\n");
    source += "   pragma INCLUDE(\"" + name + "\");\n";
  }
  dir.Write("main.adb", source + "begin\n   PUTINT(1);\nend;\n");
  Compiled compiled = CompileIn(dir.Path(), "main.adb", "main.obj");
  EXPECT_EQ(compiled.status, 0);
  EXPECT_TRUE(compiled.console.ends_with(
      " bytes.\r\nVantri: no line map written: more than 32 source files\r\n"))
      << compiled.console;
  EXPECT_FALSE(FileExists(dir.File("main.obj.map")));
}

// The variables' tables: more variables than they hold, or longer names.
// Nested procedures of a thousand objects each keep the symbol table from filling.
TEST(LineMap, VariablesThatOutgrowTheTablesLeaveNoMap) {
  struct Case {
    int count;         // objects declared
    std::string tail;  // written after each one's number
    std::string said;
  };
  const Case cases[] = {
      {linemap::kMaxVariables + 1, "", "more than 8192 variables"},
      {linemap::kVariableNameBytes / 100 + 1, std::string(96, 'x'), "the names of its variables take more than 32768 bytes"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
    std::string source = "procedure P is\n";
    for (int n = 0; n < c.count; ++n) {
      if (n % 1000 == 0) source += (n == 0 ? "" : "begin null; end;\n") + std::string("procedure Q") + std::to_string(n) + " is\n";
      source += "   V" + std::to_string(1000 + n) + c.tail + " : BOOLEAN;\n";
    }
    dir.Write("main.adb", source + "begin null; end;\nbegin\n   null;\nend;\n");
    Compiled compiled = CompileIn(dir.Path(), "main.adb", "main.obj");
    EXPECT_EQ(compiled.status, 0) << c.said;
    EXPECT_TRUE(compiled.console.ends_with(" bytes.\r\nVantri: no line map written: " + c.said + "\r\n"))
        << compiled.console.substr(compiled.console.size() - 200);
    EXPECT_FALSE(FileExists(dir.File("main.obj.map")));
  }
}

}  // namespace
