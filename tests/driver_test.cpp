// The driver: whole runs with their console bytes, exit statuses and object
// files; and the dictionary loader, field by field and section by section.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/diagnostics.h"
#include "common/fatal.h"
#include "common/tokens.h"
#include "common/work_stack.h"
#include "driver/compiler.h"
#include "driver/dictionary.h"
#include "driver/error_texts.h"
#include "source/scanner.h"
#include "source/source_reader.h"
#include "symbols/symbol_table.h"
#include "test_support.h"

namespace {

using testing_support::Compile;
using testing_support::CompileInput;
using testing_support::CompileResult;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::Word;

const std::string kBannerLine = std::string(driver::kBanner) + "\r\n";

std::string AfterBanner(const std::string& console) {
  EXPECT_EQ(console.substr(0, kBannerLine.size()), kBannerLine);
  return console.substr(std::min(kBannerLine.size(), console.size()));
}

int LineCount(const std::string& text) {
  int n = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

struct RunResult {
  int status;
  std::string console;
};

// A run with explicit arguments and dictionary, the way main() makes it.
RunResult RunCompiler(const std::vector<std::string>& arguments, const std::string& dictionary) {
  common::StringOut console;
  common::StringReplies replies("");
  driver::Compiler compiler(console, replies);
  int status = compiler.Run(arguments, dictionary);
  return {status, console.Text()};
}

const char* const kSmallProgram = "procedure P is\nbegin\n  null;\nend;\n";

// ------------------------------------------------------------ whole runs

// The code ends inside block 16, which starts out blank.
TEST(Driver, SmallProgramFillsSixteenRecordsAndTheRestOfBlock16IsBlank) {
  CompileResult r = Compile(std::string("pragma LIST(OFF);\n") + kSmallProgram);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(r.object.size(), 16u * 128u);
  const std::vector<std::uint8_t> header = {0x82, 0x07, 16, 0, 1, 0, 0, 0, 0x59, 0x04};
  EXPECT_EQ(std::vector<std::uint8_t>(r.object.begin(), r.object.begin() + 10), header);
  EXPECT_EQ(std::vector<std::uint8_t>(r.object.begin() + 10, r.object.begin() + 128),
            std::vector<std::uint8_t>(118, 0));
  std::vector<std::uint8_t> block16(128, ' ');
  block16[0] = 43;
  block16[1] = 15;
  EXPECT_EQ(std::vector<std::uint8_t>(r.object.begin() + 1920, r.object.end()), block16);
  EXPECT_TRUE(r.console.ends_with("\r\nCompiled OK\r\n5 lines. 2 bytes.\r\n")) << r.console;
}

TEST(Driver, ExistingObjectFileIsReplaced) {
  CompileInput input;
  input.source = kSmallProgram;
  input.files["main.obj"] = std::string(40 * 128, 'X');
  CompileResult r = Compile(input);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(r.object.size(), 16u * 128u);
  EXPECT_EQ(Word(r.object, 0), 1922);
  for (std::size_t i = 135; i < 1920; ++i) ASSERT_EQ(r.object[i], 0) << "offset " << i;
  EXPECT_TRUE(r.strayFiles.empty()) << r.strayFiles[0];
}

// The whole console of a run: banner, echo, then a blank line and the two
// summary lines. Text after the final semicolon is neither read nor counted.
TEST(Driver, ConsoleIsBannerEchoAndSummary) {
  CompileResult r = Compile("procedure P is\nbegin\n  null;\nend; trailing text\nmore\nlines\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console, kBannerLine +
                           "procedure P is\r\nbegin\r\n  null;\r\nend; trailing text\r\n"
                           "\r\nCompiled OK\r\n4 lines. 2 bytes.\r\n");
}

TEST(Driver, WrongArgumentCountPrintsUsageAndExits2) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kSmallProgram);
  const std::string dictionary = dir.File("INTERP.DIC");
  const std::vector<std::vector<std::string>> argumentLists = {
      {}, {dir.File("main.adb")}, {dir.File("main.adb"), dir.File("main.obj"), dir.File("extra.obj")}};
  for (const auto& arguments : argumentLists) {
    RunResult r = RunCompiler(arguments, dictionary);
    EXPECT_EQ(r.status, 2) << arguments.size();
    EXPECT_EQ(AfterBanner(r.console), "Usage: Vantri {infile} {outfile}\r\n");
    EXPECT_FALSE(FileExists(dir.File("main.obj")));
    EXPECT_FALSE(FileExists(dir.File("extra.obj")));
  }
  // Without a dictionary the usage error still goes first, and so does an
  // unknown option.
  EXPECT_EQ(RunCompiler({}, dir.File("NONE.DIC")).status, 2);
  const RunResult option = RunCompiler({"--list", dir.File("main.adb"), dir.File("main.obj")}, dictionary);
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(AfterBanner(option.console), "vantri: unknown option --list (see vantri --help)\r\n");
  EXPECT_FALSE(FileExists(dir.File("main.obj")));
}

// --help and --version print their text alone, with no banner, anywhere.
TEST(Driver, HelpAndVersionNeedNoDictionary) {
  TempDir dir;
  const RunResult help = RunCompiler({"main.adb", "--help"}, dir.File("NONE.DIC"));
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.console.starts_with("Usage: vantri ")) << help.console;
  EXPECT_NE(help.console.find("VANTRI_DIC"), std::string::npos);
  const RunResult version = RunCompiler({"--version"}, dir.File("NONE.DIC"));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console, "vantri (Vantri) 1.0\n");
}

// The places of the command: the current folder wins whenever the file is
// there, then VANTRI_DIC, then the installation beside the command, then,
// for the command in its build folder, the project's own.
TEST(DictionarySearch, FirstPlaceThatHoldsAFile) {
  TempDir dir;
  for (const char* folder : {"work", "prefix", "prefix/bin", "prefix/share", "prefix/share/vantri", "build"}) {
    std::filesystem::create_directory(dir.File(folder));
  }
  const std::string cwd = dir.File("work/INTERP.DIC");
  const std::string named = dir.File("named.dic");
  const std::string installed = dir.File("prefix/share/vantri/INTERP.DIC");
  const std::string project = dir.File("project.dic");
  const std::string command = dir.File("prefix/bin/vantri");
  struct Case {
    std::vector<std::string> present;
    const char* variable;
    std::string buildFolder;
    std::string found;  // empty: none
  };
  const Case cases[] = {
      {{cwd, named, installed, project}, named.c_str(), dir.File("prefix/bin"), "INTERP.DIC"},
      {{named, installed, project}, named.c_str(), dir.File("prefix/bin"), named},
      {{installed, project}, named.c_str(), dir.File("prefix/bin"), installed},
      {{installed}, "", dir.File("build"), installed},
      {{project}, nullptr, dir.File("prefix/bin"), project},
      {{project}, nullptr, dir.File("build"), ""},
      {{}, named.c_str(), dir.File("prefix/bin"), ""},
  };
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.File("work"));
  for (const Case& c : cases) {
    for (const std::string& file : {cwd, named, installed, project}) std::filesystem::remove(file);
    for (const std::string& file : c.present) std::ofstream(file) << "x";
    const driver::DictionarySearch search =
        driver::DictionarySearch::ForCommand(c.variable, command, c.buildFolder, project);
    const std::string* found = search.Found();
    EXPECT_EQ(found == nullptr ? "" : *found, c.found) << c.present.size();
  }
  std::filesystem::current_path(previous);
  const driver::DictionarySearch unset = driver::DictionarySearch::ForCommand(nullptr, command, "", project);
  EXPECT_EQ(unset.NotFound(),
            "Vantri: cannot find INTERP.DIC: looked for INTERP.DIC, VANTRI_DIC (not set), " + installed);
  const driver::DictionarySearch set =
      driver::DictionarySearch::ForCommand(named.c_str(), command, dir.File("prefix/bin"), project);
  EXPECT_EQ(set.NotFound(), "Vantri: cannot find INTERP.DIC: looked for INTERP.DIC, VANTRI_DIC=" + named + ", " +
                                installed + ", " + project);
}

// A missing dictionary stops before the argument count is looked at, a
// missing source before the object file is created.
TEST(Driver, FailedFileOperationPrintsOneLineNamingTheFileAndExits3) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kSmallProgram);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string dictionary;
    std::string named;
  };
  const std::string source = dir.File("main.adb");
  const std::string object = dir.File("main.obj");
  const std::string longName = dir.File(std::string(150, 'd') + "/" + std::string(150, 'e'));
  const Case cases[] = {
      {"missing dictionary", {source, object}, dir.File("NONE.DIC"), dir.File("NONE.DIC")},
      {"missing source", {dir.File("none.adb"), object}, dir.File("INTERP.DIC"), dir.File("none.adb")},
      {"object folder missing", {source, dir.File("nowhere/main.obj")}, dir.File("INTERP.DIC"),
       dir.File("nowhere/main.obj")},
      {"object is a folder", {source, dir.Path()}, dir.File("INTERP.DIC"), dir.Path()},
      {"long dictionary name", {source, object}, longName + ".dic", longName + ".dic"},
      {"long source name", {longName + ".adb", object}, dir.File("INTERP.DIC"), longName + ".adb"},
      {"long object name", {source, longName + ".obj"}, dir.File("INTERP.DIC"), longName + ".obj"},
  };
  for (const Case& c : cases) {
    RunResult r = RunCompiler(c.arguments, c.dictionary);
    EXPECT_EQ(r.status, 3) << c.what;
    std::string rest = AfterBanner(r.console);
    EXPECT_EQ(LineCount(rest), 1) << c.what << ": " << rest;
    EXPECT_TRUE(rest.ends_with("\r\n")) << c.what;
    EXPECT_NE(rest.find(c.named), std::string::npos) << c.what << ": " << rest;
    EXPECT_FALSE(FileExists(object)) << c.what;
    EXPECT_FALSE(FileExists(dir.File("nowhere"))) << c.what;
  }
  EXPECT_EQ(ReadFile(source), kSmallProgram);
}

TEST(Driver, FatalCompileErrorExits1AndRemovesTheObjectFile) {
  const char* const sources[] = {
      "procedure P is\nbegin\n  X := 1;\nend;\n",  // error 2: X is not declared
      "pragma LIST(OFF);\n",                       // error 12: the source ends too early
  };
  for (const char* source : sources) {
    CompileInput input;
    input.source = source;
    input.files["main.obj"] = "an older object file";
    CompileResult r = Compile(input);
    EXPECT_EQ(r.status, 1) << source;
    EXPECT_NE(r.console.find("*** Error "), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Compiled OK"), std::string::npos) << r.console;
    EXPECT_FALSE(r.objectExists) << source;
    EXPECT_TRUE(r.strayFiles.empty()) << r.strayFiles[0];
  }
}

// ------------------------------------------- the page of errors, --explain

// The section of docs/errors.md whose heading starts with `heading`, up to the next one.
std::string PageSection(const std::string& heading) {
  const std::string page = ReadFile(std::string(VANTRI_ROOT) + "/docs/errors.md");
  const std::size_t at = page.find("\n" + heading);
  if (at == std::string::npos) return "";
  std::string entry = page.substr(at + 1, page.find("\n## ", at + 1) - at);
  while (entry.ends_with("\n\n")) entry.pop_back();
  return entry;
}

std::string PageEntry(int n) { return PageSection("## Error " + std::to_string(n) + ": "); }

// Every number the compiler reports and every token it can want is on the
// page, and --explain prints the page's own entry, with no dictionary.
TEST(ErrorPage, EveryErrorAndTokenIsThereAndExplainPrintsItsEntry) {
  TempDir dir;
  for (int n = 1; n <= common::Number(common::Err::TableFull); ++n) {
    EXPECT_FALSE(driver::ErrorWords(n).empty()) << n;
    const RunResult r = RunCompiler({"--explain", std::to_string(n)}, dir.File("NONE.DIC"));
    EXPECT_EQ(r.status, 0) << n;
    // Error 4 names tokens by their codes: their table follows.
    const std::string tokens = n == 4 ? "\n" + PageSection("## Token codes\n") : "";
    EXPECT_EQ(r.console, PageEntry(n) + tokens) << n;
  }
  EXPECT_TRUE(PageEntry(4).starts_with("## Error 4: missing token\n"));
  EXPECT_EQ(driver::KnownErrorsText(), "1 to 17");
  for (common::Token code = common::tkTick; code <= common::kwWhile; ++code) {
    if (code == 1) continue;  // no token has code 1
    EXPECT_FALSE(driver::TokenWords(code).empty()) << code;
  }
  EXPECT_EQ(driver::TokenWords(common::kwProcedure), "procedure");
  EXPECT_EQ(driver::TokenWords(common::tkSemicolon), "semicolon");
}

TEST(ErrorPage, ExplainWithoutAKnownNumberIsAUsageError) {
  TempDir dir;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--explain"}, ""},
      {{"--explain", "99"}, ", not 99"},
      {{"--explain=0"}, ", not 0"},
      {{"x.adb", "--explain", "4x", "x.obj"}, ", not 4x"},
  };
  for (const auto& [arguments, after] : cases) {
    common::StringOut console;
    common::StringOut errors;
    common::StringReplies replies("");
    driver::Compiler compiler(console, replies);
    compiler.SetErrorStream(errors, nullptr);
    EXPECT_EQ(compiler.Run(arguments, dir.File("NONE.DIC")), 2) << arguments[0];
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(errors.Text(), "vantri: --explain takes an error number: 1 to 17" + after + "\n");
  }
}

// ------------------------------------------------ the lines for editors

// Every report also as one line on standard error, by the file and the line
// within it, the star's column and the error in words; the console stays
// byte for byte as it is without the lines.
TEST(EditorLines, EveryReportAsOneLineWhereTheErrorIs) {
  const std::string kDeclarations = "   A : INTEGER;\n   B : INTEGER;\n   C : WRONG;\n";
  struct Case {
    const char* what;
    std::string source;
    std::map<std::string, std::string> files;
    std::string replies;
    int status;
    std::string lines;
  };
  const Case cases[] = {
      {"in the main file", "procedure P is\nbegin\n   Count := 1;\nend;\n", {}, "", 1,
       "main.adb:3:10: error: 2: undeclared identifier\n"},
      {"two warnings, and the compile goes on",
       "procedure P is\n   X : INTEGER;\n   X : INTEGER;\nbegin\n   X := 1\nend;\n", {}, "", 0,
       "main.adb:3:17: warning: 6: declared twice\nmain.adb:6:5: warning: 13: semicolon expected\n"},
      {"a missing token, corrected", "with Ada.Text_IO;\nprocedure P is\nbegin\n   null;\nend;\n", {}, "\n", 0,
       "main.adb:1:6: error: 4: procedure expected\n"},
      {"in an included file, by its own line",
       "procedure P is\n   pragma INCLUDE(\"decl.adb\");\nbegin\n   null;\nend;\n", {{"decl.adb", kDeclarations}}, "",
       1, "decl.adb:3:14: error: 2: undeclared identifier\n"},
      {"in the main file after an include",
       "procedure P is\n   pragma INCLUDE(\"decl.adb\");\nbegin\n   Y := 1;\nend;\n",
       {{"decl.adb", "   A : INTEGER;\n   B : INTEGER;\n"}}, "", 1, "main.adb:4:6: error: 2: undeclared identifier\n"},
      {"on the line of the INCLUDE, before the file's first line",
       "procedure P is\n   pragma INCLUDE(\"decl.adb\" X;\nbegin\n   null;\nend;\n", {{"decl.adb", kDeclarations}},
       "", 1, "main.adb:2:32: error: 4: right parenthesis expected\n"},
      {"at the end of the source, on its last line", "procedure P is\nbegin\n   null;\n", {}, "", 1,
       "main.adb:3:10: error: 12: unexpected end of source\n"},
      {"in an empty source, on its line 1", "", {}, "", 1, "main.adb:1:1: error: 12: unexpected end of source\n"},
  };
  // gcc's form, as the default error formats of Vim and Emacs read it.
  const std::regex gnu("([^:\n]+):([0-9]+):([0-9]+): (error|warning): [0-9]+: [^\n]+");
  for (const Case& c : cases) {
    CompileInput input;
    input.source = c.source;
    input.files = c.files;
    input.replies = c.replies;
    const CompileResult plain = Compile(input);
    EXPECT_EQ(plain.status, c.status) << c.what << "\n" << plain.console;
    EXPECT_EQ(plain.errors, "") << c.what;
    input.options = {"--diagnostics=gnu"};
    const CompileResult option = Compile(input);
    input.options = {};
    input.environmentFormat = "gnu";
    const CompileResult environment = Compile(input);
    for (const CompileResult* r : {&option, &environment}) {
      EXPECT_EQ(r->status, c.status) << c.what;
      EXPECT_EQ(r->console, plain.console) << c.what;
      EXPECT_EQ(r->errors, c.lines) << c.what;
      std::istringstream lines(r->errors);
      for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, gnu)) << line;
    }
  }
}

// The command line wins over the environment; a format that is neither gnu
// nor none is a usage error.
TEST(EditorLines, FormatChosenByTheCommandLineOverTheEnvironment) {
  CompileInput input;
  input.source = "procedure P is\nbegin\n   Count := 1;\nend;\n";
  input.options = {"--diagnostics=none"};
  input.environmentFormat = "gnu";
  EXPECT_EQ(Compile(input).errors, "");
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--diagnostics=json"}, "vantri: --diagnostics takes gnu or none, not \"json\""},
      {{}, "vantri: VANTRI_DIAGNOSTICS takes gnu or none, not \"GNU\""},
  };
  input.environmentFormat = "GNU";
  for (const auto& [options, message] : refused) {
    input.options = options;
    const CompileResult r = Compile(input);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(AfterBanner(r.console), std::string(message) + "\r\n");
    EXPECT_FALSE(r.objectExists);
  }
}

// An INCLUDE of the earlier file under the object file's name is refused as
// it is opened, like an object file named as the source, and the file stays.
TEST(Driver, IncludedFileNamedAsTheObjectFileIsRefusedAndKept) {
  const std::string declarations = "  X : INTEGER;\n";
  struct Case {
    const char* include;
    const char* body;
  };
  const Case cases[] = {{"main.obj", "X := 1;"}, {"main.obj", "null;"}, {"./main.obj", "null;"}};
  for (const Case& c : cases) {
    CompileInput input;
    input.source = std::string("procedure P is\npragma INCLUDE(\"") + c.include + "\");\nbegin " + c.body + " end;\n";
    input.files["main.obj"] = declarations;
    CompileResult r = Compile(input);
    EXPECT_EQ(r.status, 3) << r.console;
    EXPECT_TRUE(r.console.ends_with(std::string("\r\nVantri: cannot create main.obj: it is the file ") + c.include +
                                    "\r\n"))
        << r.console;
    EXPECT_EQ(std::string(r.object.begin(), r.object.end()), declarations) << c.include << " " << c.body;
    EXPECT_TRUE(r.strayFiles.empty()) << r.strayFiles[0];
  }
}

// A symbolic link as the object file is written through: its target is
// replaced and the link stays; a failed run removes the target, and the next
// run makes it again. The earlier file's permissions carry over.
TEST(Driver, SymbolicLinkAsObjectFileIsWrittenThroughAndStays) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kSmallProgram);
  dir.Write("bad.adb", "procedure P is\nbegin\n  X := 1;\nend;\n");
  std::filesystem::create_directory(dir.File("real"));
  dir.Write("real/target.obj", "the earlier object");
  ASSERT_EQ(::chmod(dir.File("real/target.obj").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real/target.obj", dir.File("link.obj").c_str()), 0);
  const auto isLink = [&] {
    struct stat info;
    return ::lstat(dir.File("link.obj").c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  };
  const auto run = [&](const char* source) {
    return RunCompiler({dir.File(source), dir.File("link.obj")}, dir.File("INTERP.DIC")).status;
  };
  const auto realFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("real"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_EQ(run("main.adb"), 0);
  EXPECT_TRUE(isLink());
  EXPECT_EQ(ReadFile(dir.File("real/target.obj")).size(), 16u * 128u);
  struct stat info;
  ASSERT_EQ(::stat(dir.File("real/target.obj").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(realFiles(), std::vector<std::string>{"target.obj"});

  EXPECT_EQ(run("bad.adb"), 1);
  EXPECT_TRUE(isLink());
  EXPECT_TRUE(realFiles().empty());

  EXPECT_EQ(run("main.adb"), 0);
  EXPECT_TRUE(isLink());
  EXPECT_EQ(ReadFile(dir.File("real/target.obj")).size(), 16u * 128u);
  ASSERT_EQ(::stat(dir.File("real/target.obj").c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
}

// A device takes the object file as it is written: no temporary, no rename.
TEST(Driver, DeviceAsObjectFileIsWrittenDirectly) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kSmallProgram);
  RunResult r = RunCompiler({dir.File("main.adb"), "/dev/null"}, dir.File("INTERP.DIC"));
  EXPECT_EQ(r.status, 0) << r.console;
  struct stat info;
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vantri-")) << entry.path();
  }
}

// Only a regular file that the run made is removed: a device or a pipe named
// as the object file (vantri bad.adb /dev/null) stays where it is.
TEST(Driver, StoppedRunLeavesAnObjectThatIsNoRegularFileInPlace) {
  const char* const sources[] = {
      "procedure P is\nbegin\n  X := 1;\nend;\n",  // error 2, before anything is written
      kSmallProgram,                               // a pipe cannot be written at a position
  };
  for (const char* source : sources) {
    TempDir dir;
    dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
    dir.Write("main.adb", source);
    ASSERT_EQ(::mkfifo(dir.File("pipe.obj").c_str(), 0644), 0);
    RunResult r = RunCompiler({dir.File("main.adb"), dir.File("pipe.obj")}, dir.File("INTERP.DIC"));
    EXPECT_NE(r.status, 0) << r.console;
    struct stat info;
    ASSERT_EQ(::stat(dir.File("pipe.obj").c_str(), &info), 0) << source;
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

// A failed run removes the earlier object file, so a name that reaches the
// source or the dictionary by another path is refused before anything is written.
TEST(Driver, ObjectFileThatIsTheSourceOrTheDictionaryIsRefused) {
  TempDir dir;
  const std::string dictionaryText = testing_support::ShippedDictionary();
  dir.Write("INTERP.DIC", dictionaryText);
  dir.Write("main.adb", kSmallProgram);
  std::filesystem::create_directory(dir.File("sub"));
  ASSERT_EQ(::link(dir.File("main.adb").c_str(), dir.File("linked.obj").c_str()), 0);
  ASSERT_EQ(::symlink("main.adb", dir.File("symlink.obj").c_str()), 0);
  const std::string source = dir.File("main.adb");
  const std::string others[] = {source, dir.File("sub/../main.adb"), dir.File("linked.obj"),
                                dir.File("symlink.obj"), dir.File("INTERP.DIC")};
  for (const std::string& object : others) {
    RunResult r = RunCompiler({source, object}, dir.File("INTERP.DIC"));
    EXPECT_EQ(r.status, 3) << object;
    std::string rest = AfterBanner(r.console);
    EXPECT_EQ(LineCount(rest), 1) << rest;
    EXPECT_NE(rest.find(object), std::string::npos) << rest;
    EXPECT_EQ(ReadFile(source), kSmallProgram) << object;
    EXPECT_EQ(ReadFile(dir.File("INTERP.DIC")), dictionaryText) << object;
    EXPECT_TRUE(FileExists(object)) << object;
  }
  // Another file by the same name elsewhere is not the source.
  std::filesystem::copy_file(source, dir.File("sub/main.adb"));
  RunResult r = RunCompiler({source, dir.File("sub/main.adb")}, dir.File("INTERP.DIC"));
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(ReadFile(dir.File("sub/main.adb")).size(), 16u * 128u);
}

// The vantri command beside this test's build folder, empty when it is not built.
std::string VantriCommand() {
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::filesystem::path command = self.parent_path().parent_path() / "src" / "vantri";
  return std::filesystem::exists(command) ? command.string() : std::string();
}

// Starts the vantri command in `dir` with `arguments`; its console goes to
// console.txt there, or into a pipe whose reader has already gone. Its input
// is `input` when that is a descriptor, else the test's own. The ending
// signals reach it with their default actions, whatever the test inherited.
pid_t StartCommand(const TempDir& dir, const std::vector<std::string>& arguments, int input = -1,
                   bool closedPipe = false) {
  const std::string command = VantriCommand();
  const std::string consolePath = dir.File("console.txt");
  std::vector<char*> argv = {const_cast<char*>(command.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int ends[2] = {-1, ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if ((closedPipe && ::pipe(ends) != 0) || ::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    if (closedPipe) ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    ::execv(command.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

// The exit status, or 128 + the signal that ended it; -1 when the command
// did not end within a minute (it is killed then).
int WaitFor(pid_t child) {
  if (child < 0) return -1;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(child, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

int RunCommand(const TempDir& dir, const std::vector<std::string>& arguments, bool closedPipe = false) {
  return WaitFor(StartCommand(dir, arguments, -1, closedPipe));
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Waits up to ten seconds for `ready`.
template <typename Ready>
bool Within10Seconds(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(DriverCommand, ExitStatusesAndAConsoleThatIsNotAScreen) {
  if (VantriCommand().empty()) GTEST_SKIP() << "the vantri command is not built";
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("main.adb", kSmallProgram);
  dir.Write("bad.adb", "procedure P is\nbegin\n  X := 1;\nend;\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* shown;
  };
  const Case cases[] = {
      {{"main.adb", "main.obj"}, 0, "Compiled OK"},
      {{"bad.adb", "bad.obj"}, 1, "*** Error 2"},
      {{"main.adb"}, 2, "Usage: Vantri {infile} {outfile}"},
      {{"none.adb", "none.obj"}, 3, "none.adb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand(dir, c.arguments), c.status) << c.shown;
    std::string console = ReadFile(dir.File("console.txt"));
    EXPECT_EQ(console.substr(0, kBannerLine.size()), kBannerLine) << "no screen to clear";
    EXPECT_NE(console.find(c.shown), std::string::npos) << console;
  }
  EXPECT_TRUE(FileExists(dir.File("main.obj")));
  EXPECT_FALSE(FileExists(dir.File("bad.obj")));
}

// A console whose reader has gone away (vantri ... | head) loses its text; the
// run still completes its object file and reports through its exit status.
TEST(DriverCommand, ConsolePipeClosedByItsReaderStillCompletesTheRun) {
  if (VantriCommand().empty()) GTEST_SKIP() << "the vantri command is not built";
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  std::string source = "procedure P is\nbegin\n";
  for (int i = 0; i < 3000; ++i) source += "  null;\n";
  source += "end;\n";
  dir.Write("main.adb", source);
  EXPECT_EQ(RunCommand(dir, {"main.adb", "main.obj"}, true), 0);
  std::string object = ReadFile(dir.File("main.obj"));
  ASSERT_EQ(object.size(), 16u * 128u);
  EXPECT_EQ(Word(std::vector<std::uint8_t>(object.begin(), object.end()), 0), 1922);
}

// A compile blocked on its input, at an unanswered prompt or reading a
// source that a FIFO delivers slowly, is ended by a signal: the temporary
// object file goes, and the run ends as the signal ends any process.
TEST(DriverCommand, SignalDuringACompileRemovesTheTemporaryFile) {
  if (VantriCommand().empty()) GTEST_SKIP() << "the vantri command is not built";
  struct Case {
    int signal;
    bool fifoSource;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    int source = -1;
    if (c.fifoSource) {
      ASSERT_EQ(::mkfifo(dir.File("main.adb").c_str(), 0644), 0);
      source = ::open(dir.File("main.adb").c_str(), O_RDWR);  // a writer that never ends the source
      ASSERT_GE(source, 0);
      ASSERT_EQ(::write(source, "procedure P is\n", 15), 15);
    } else {
      dir.Write("main.adb", "procedure P is\nbegin\n  if TRUE loop\n  end if;\nend;\n");
    }
    pid_t child = StartCommand(dir, {"main.adb", "main.obj"}, input[0]);
    const bool blocked = Within10Seconds([&] {
      const std::vector<std::string> files = FilesIn(dir);
      return std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.starts_with(".vantri-"); }) &&
             (c.fifoSource || ReadFile(dir.File("console.txt")).ends_with("Reenter+ "));
    });
    EXPECT_TRUE(blocked) << "signal " << c.signal << ": " << ReadFile(dir.File("console.txt"));
    ::kill(child, c.signal);
    EXPECT_EQ(WaitFor(child), 128 + c.signal);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"INTERP.DIC", "console.txt", "main.adb"})) << c.signal;
    ::close(input[0]);
    ::close(input[1]);
    if (source >= 0) ::close(source);
  }
}

// ------------------------------------------------------ dictionary fields

TEST(DictionaryFields, ConvertField) {
  struct Case {
    const char* field;
    std::optional<std::int16_t> value;
  };
  const Case cases[] = {
      {"5", 5},           {" 5", 5},          {"   +7", 7},       {"5 ", std::nullopt},
      {"$1F", 31},        {"$1f", 31},        {"-$10", -16},      {"1F", std::nullopt},
      {"$", std::nullopt}, {"$G", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"-", std::nullopt}, {"- 5", std::nullopt}, {"+-1", std::nullopt}, {"1,2", std::nullopt},
      {"-1", -1},         {"70000", 4464},    {"65535", -1},      {"65536", 0},
      {"2147483647", -1}, {"-2147483648", 0}, {"$FFFFFFFF", -1},  {"$100000000", std::nullopt},
      {"99999999999", std::nullopt}, {"00000000000000000000012", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(driver::ConvertField(c.field), c.value) << '"' << c.field << '"';
}

TEST(DictionaryFields, NextFieldTakesOneFieldAndItsComma) {
  struct Case {
    const char* line;
    std::int16_t value;
    const char* rest;
  };
  const Case cases[] = {
      {"", 0, ""},         {",5", 0, "5"},      {",,", 0, ","},     {"5", 5, ""},
      {"5,6,7", 5, "6,7"}, {"x,6", 0, "6"},     {"abc", 0, ""},     {" 7 ,1", 0, "1"},
      {"70000,", 4464, ""}, {"-1", -1, ""},     {"$FF,", 255, ""},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(driver::NextField(line), c.value) << '"' << c.line << '"';
    EXPECT_EQ(line, c.rest) << '"' << c.line << '"';
  }
}

// ------------------------------------------------------ dictionary sections

using testing_support::RecordingDiagnostics;

// The sections of a dictionary file, with line 1 and the five ignored lines
// filled in.
struct DictionaryText {
  std::vector<std::string> header = {"65"};
  std::string headerEnd = "0";
  std::vector<std::string> index = Numbers();
  std::vector<std::string> identifiers = {"ONE,1,2,3,4,5,6,7"};
  std::string endLine = "*END*,";
  std::vector<std::string> keywords = {"AND", "BEGIN"};

  static std::vector<std::string> Numbers() {
    std::vector<std::string> lines;
    for (int i = 1; i <= source::kLetters; ++i) lines.push_back(std::to_string(i));
    return lines;
  }
  std::string Text() const {
    std::string text = "test dictionary\n";
    for (const std::string& line : header) text += line + "\n";
    text += headerEnd + "\n";
    for (int i = 1; i <= 5; ++i) text += "ignored line " + std::to_string(i) + "\n";
    for (const std::string& line : index) text += line + "\n";
    for (const std::string& line : identifiers) text += line + "\n";
    text += endLine + "\n";
    for (const std::string& line : keywords) text += line + "\n";
    return text;
  }
};

// The loader with the parts it fills, over a dictionary file in a private
// folder, read by its format alone.
struct Loaded {
  explicit Loaded(const std::string& text) {
    dir.Write("INTERP.DIC", text);
    loader.ReadDictionary(dir.File("INTERP.DIC").c_str());
  }
  explicit Loaded(const DictionaryText& text) : Loaded(text.Text()) {}

  std::vector<int> Header() const {
    std::vector<int> bytes;
    for (char c : reader.PrinterHeader) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
  }
  // The seven fields of the entry named `name`; empty when there is none.
  std::vector<int> Lookup(const std::string& name) {
    std::string padded = name;
    padded.resize(symbols::kNameLength, ' ');
    try {
      symbols.LookupSymbol(padded.c_str());
    } catch (const common::FatalStop&) {
      return {};
    }
    const symbols::Entry& e = symbols.CurEntry;
    return {common::Code(e.TypeCode), common::Code(e.Kind), common::Code(e.Mode), e.Value, e.Size, e.Address, e.Level};
  }
  // The token that `word` scans as.
  common::Token Scan(const std::string& word) {
    reader.SetLineBuf(word + "\x03");
    reader.LinePos = 1;
    scanner.NextChar();
    scanner.NextToken();
    return scanner.CurToken;
  }

  TempDir dir;
  common::StringOut console;
  RecordingDiagnostics diagnostics;
  common::WorkStack work{diagnostics};
  source::SourceReader reader{console};
  source::Scanner scanner{reader, diagnostics};
  symbols::SymbolTable symbols{diagnostics, work};
  driver::DictionaryLoader loader{reader, scanner, symbols};
};

TEST(DictionaryHeader, LinesOfDecimalBytes) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {{"27,64"}, {27, 64}},
      {{"27,64,"}, {27, 64, 0}},
      {{"27,64", "1,,2"}, {27, 64, 1, 0, 2}},
      {{}, {}},
      {{"256,70000,300"}, {0, 112, 44}},  // the low 8 bits of a 16-bit sum
      {{"A", "1x"}, {17, 82}},            // any character adds its code minus 48
  };
  for (const Case& c : cases) {
    DictionaryText text;
    text.header = c.lines;
    Loaded d(text);
    EXPECT_EQ(d.Header(), c.bytes) << (c.lines.empty() ? "" : c.lines[0]);
    EXPECT_EQ(d.scanner.LetterIndex[0], 1);
  }
}

TEST(DictionaryHeader, KeepsAtMost255Bytes) {
  DictionaryText text;
  text.header.assign(300, "7");
  Loaded d(text);
  EXPECT_EQ(d.Header(), std::vector<int>(255, 7));
}

// The section ends at the first line that compares at or below "0" as a
// string of unsigned characters. A line that begins with a comma is one of
// them, so an empty first field can only stand after another field.
TEST(DictionaryHeader, SectionEndsAtALineNotAbove0) {
  struct Case {
    std::string line;
    bool ends;
    std::vector<int> bytes;  // with the line "65" before it
  };
  const Case cases[] = {
      {"0", true, {65}},       {"", true, {65}},         {" ", true, {65}},
      {" 12", true, {65}},     {"*", true, {65}},        {"-1", true, {65}},
      {",", true, {65}},       {",1", true, {65}},       {".", true, {65}},
      {"/9", true, {65}},
      {"00", false, {65, 0}},  {"0,", false, {65, 0, 0}}, {"1", false, {65, 1}},
      {"\xC8", false, {65, 152}},
  };
  for (const Case& c : cases) {
    DictionaryText text;
    if (c.ends) {
      text.headerEnd = c.line;
    } else {
      text.header.push_back(c.line);
    }
    Loaded d(text);
    EXPECT_EQ(d.Header(), c.bytes) << '"' << c.line << '"';
    EXPECT_EQ(d.scanner.LetterIndex[0], 1) << '"' << c.line << '"';
    EXPECT_EQ(d.scanner.LetterIndex[25], 26) << '"' << c.line << '"';
  }
}

TEST(DictionaryLetterIndex, EachLineConvertsAsAWhole) {
  DictionaryText text;
  const std::vector<std::string> lines = {" 5", "5 ", "$1F", "", "x", "-1", "70000", "+3"};
  const std::int16_t expected[] = {5, 0, 31, 0, 0, -1, 4464, 3};
  std::copy(lines.begin(), lines.end(), text.index.begin());
  Loaded d(text);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(d.scanner.LetterIndex[i], expected[i]) << lines[i];
  EXPECT_EQ(d.scanner.LetterIndex[25], 26);
}

TEST(DictionaryIdentifiers, FieldsInOrderWithBytesCutTo8Bits) {
  DictionaryText text;
  text.identifiers = {
      "ALL,1,2,3,4,5,6,7",
      "ONE,1",  // the six missing fields are 0, the level too
      "BIG,70000,70000,70000,70000,70000,70000,70000",
      "NEG,-1,-1,-1,-1,-1,-1,-1",
      "EXTRA,1,2,3,4,5,6,7,8,9",
      "BAD,x,2,,4 ,$A,-$1",
      "LONGNAMEX,9",
      "*END*",  // no comma: an entry with a blank name
      "*END*X,8",
  };
  Loaded d(text);
  const struct {
    const char* name;
    std::vector<int> entry;
  } cases[] = {
      {"ALL", {1, 2, 3, 4, 5, 6, 7}},
      {"ONE", {1, 0, 0, 0, 0, 0, 0}},
      {"BIG", {112, 112, 112, 4464, 112, 4464, 112}},
      {"NEG", {255, 255, 255, -1, 255, -1, 255}},
      {"EXTRA", {1, 2, 3, 4, 5, 6, 7}},
      {"BAD", {0, 2, 0, 0, 10, -1, 0}},
      {"LONGNAME", {9, 0, 0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0, 0}},
      {"*END*X", {8, 0, 0, 0, 0, 0, 0}},
      {"*END*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(d.Lookup(c.name), c.entry) << c.name;
  EXPECT_EQ(d.symbols.ScopeTop, 1);
}

TEST(DictionaryIdentifiers, SpillPast15EntriesIntoSegment2) {
  DictionaryText text;
  text.identifiers.clear();
  for (int i = 1; i <= 20; ++i) text.identifiers.push_back("ID" + std::to_string(i) + ",1,5,0," + std::to_string(i));
  Loaded d(text);
  EXPECT_EQ(d.symbols.ScopeTop, 2);
  EXPECT_EQ(d.symbols.SegmentLength(1), 15 * symbols::kEntryLength);
  EXPECT_EQ(d.symbols.SegmentLength(2), 5 * symbols::kEntryLength);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(d.Lookup("ID" + std::to_string(i)), (std::vector<int>{1, 5, 0, i, 0, 0, 0}));
}

TEST(DictionaryKeywords, CutAndPaddedTo8AsWritten) {
  DictionaryText text;
  text.keywords = {"ABCDEFGHI", "IF", "while", " X", ""};
  Loaded d(text);
  const std::string* table = d.scanner.KeywordTable;
  EXPECT_EQ(table[0], " ");
  EXPECT_EQ(table[1], "ABCDEFGH");
  EXPECT_EQ(table[2], "IF      ");
  EXPECT_EQ(table[3], "while   ");
  EXPECT_EQ(table[4], " X      ");
  EXPECT_EQ(table[5], "        ");
  for (int i = 6; i <= 32; ++i) EXPECT_EQ(table[i], "") << i;
  EXPECT_EQ(table[33], " ");
}

TEST(DictionaryKeywords, ThirtyTwoLinesFillEntries1To32) {
  DictionaryText text;
  text.keywords.clear();
  for (int i = 1; i <= 32; ++i) text.keywords.push_back("KW" + std::to_string(i));
  Loaded d(text);
  EXPECT_EQ(d.scanner.KeywordTable[0], " ");
  for (int i = 1; i <= 32; ++i) {
    std::string expected = "KW" + std::to_string(i);
    expected.resize(8, ' ');
    EXPECT_EQ(d.scanner.KeywordTable[i], expected);
  }
  EXPECT_EQ(d.scanner.KeywordTable[33], " ");
}

TEST(DictionaryFile, CarriageReturnLineEndsReadLikeLineFeeds) {
  DictionaryText text;
  text.header = {"27,64,"};
  std::string crLf;
  for (char c : text.Text()) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Loaded d(crLf);
  EXPECT_EQ(d.Header(), (std::vector<int>{27, 64, 0}));
  EXPECT_EQ(d.scanner.LetterIndex[25], 26);
  EXPECT_EQ(d.Lookup("ONE"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(d.scanner.KeywordTable[2], "BEGIN   ");
}

// ------------------------------------------------------ the shipped dictionary

TEST(ShippedDictionary, FindsEveryKeywordAndNoNearMiss) {
  Loaded d(testing_support::ShippedDictionary());
  const char* const keywords[] = {"AND",    "ARRAY",   "BEGIN", "CASE",   "CONSTANT", "DECLARE", "ELSE",
                                  "ELSIF",  "END",     "EXIT",  "FOR",    "FUNCTION", "IF",      "IN",
                                  "IS",     "LOOP",    "MAX",   "MLENGTH", "MOD",     "NOT",     "NULL",
                                  "OF",     "OR",      "OTHERS", "OUT",   "PRAGMA",   "PROCEDURE", "RETURN",
                                  "REVERSE", "THEN",   "WHEN",  "WHILE"};
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(d.Scan(keywords[i]), 27 + i) << keywords[i];
    std::string lower = keywords[i];
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(d.Scan(lower), 27 + i) << lower;
  }
  const char* const nearMisses[] = {"ELS",  "ENDS", "MA",  "LOOPS", "A",     "AN",    "ANDS", "BEGINS",
                                    "ELSEIF", "I",  "IFS", "ISNT",  "MAXI",  "MLENGT", "NULLS", "O",
                                    "OUTS", "THE",  "WHILES", "XOR", "Z",    "ZZZZZZZZ", "CAS", "RETURNS"};
  for (const char* word : nearMisses) EXPECT_EQ(d.Scan(word), common::tkIdent) << word;
}

// A word is a keyword only where the search from its initial's LetterIndex
// entry, forward through the table while the entries sort before it, stops on
// it: a keyword out of order, behind an index entry past it, spelt in lower
// case or with a non-letter first is never found.
TEST(DictionaryKeywords, FoundOnlyWhereTheSearchFromLetterIndexStops) {
  DictionaryText text;
  text.keywords = {"AND", "BEGIN", "ABS", "CASE", "9LIVES", "lower", "ZED", "DO", "EXIT"};
  text.index = DictionaryText::Numbers();
  text.index[2] = "3";   // C: from ABS, past it to CASE
  text.index[3] = "99";  // D: outside the table, so no word of D is a keyword
  text.index[4] = "0";   // E: from entry 0, stopped by "lower" before EXIT
  text.index[25] = "7";  // Z: right on ZED
  Loaded d(text);
  struct Case {
    const char* word;
    common::Token token;
  };
  const Case cases[] = {
      {"AND", 27},     {"and", 27},          {"BEGIN", 28},       {"ABS", common::tkIdent},
      {"CASE", 30},    {"LOWER", common::tkIdent}, {"lower", common::tkIdent}, {"ZED", 33},
      {"DO", common::tkIdent}, {"EXIT", common::tkIdent}, {"B", common::tkIdent}, {"BEGINNER", common::tkIdent},
  };
  for (const Case& c : cases) EXPECT_EQ(d.Scan(c.word), c.token) << c.word;
}

// --------------------------------------------------- refused dictionaries

// `text` with its line number `line` replaced.
std::string WithLine(std::string text, int line, const std::string& replacement) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) start = text.find('\n', start) + 1;
  return text.replace(start, text.find('\n', start) - start, replacement);
}

TEST(DictionaryFile, MalformedDictionaryIsRefusedWithOneLineAndExit1) {
  const std::string shipped = testing_support::ShippedDictionary();
  std::string noEnd = shipped;
  noEnd.erase(noEnd.find("*END*,\n"), 7);
  std::string tooManyNames = shipped;
  std::string names;
  for (int i = 0; i < 1501; ++i) names += "N" + std::to_string(i) + ",1,5,0,0,2,0,0\n";
  tooManyNames.insert(tooManyNames.find("*END*,\n"), names);
  struct Case {
    const char* what;
    std::string dictionary;
    const char* fault;
  };
  const Case cases[] = {
      {"33 keywords", shipped + "XOR\n", "keywords"},
      {"no end line", noEnd, "*END*"},
      {"ends in the letter index", "title\n1\n0\n1\n2\n3\n4\n5\n1\n2\n", "*END*"},
      {"more names than the symbol table holds", tooManyNames, "predefined identifiers"},
      {"31 keywords", shipped.substr(0, shipped.rfind("WHILE\n")), "line 81: 31 keywords, not 32"},
      {"keywords out of order", WithLine(WithLine(shipped, 57, "ELSIF"), 58, "ELSE"),
       "line 58: the keyword \"ELSE\" does not sort after \"ELSIF\""},
      {"a keyword twice", WithLine(shipped, 58, "ELSE"), "line 58: the keyword \"ELSE\" does not sort after \"ELSE\""},
      {"letter index 99999", WithLine(shipped, 12, "99999"),
       "line 12: the letter index of D is \"99999\", not a number from 1 to 33"},
      {"letter index 0", WithLine(shipped, 9, "0"), "line 9: the letter index of A is \"0\""},
      {"letter index 34", WithLine(shipped, 34, "34"), "line 34: the letter index of Z is \"34\""},
      {"letter index not a number", WithLine(shipped, 20, "16 "), "line 20: the letter index of L is \"16 \""},
      {"TypeCode 3", WithLine(shipped, 35, "INTEGER,3,4,1,32767,2,0,0"),
       "line 35: \"INTEGER\" has TypeCode 3, not 0, 1, 2 or 4"},
      {"Kind 6", WithLine(shipped, 36, "CHARACTER,2,6,1,255,2,0,0"), "line 36: \"CHARACTE\" has Kind 6, not 0 to 5"},
      {"Mode 3", WithLine(shipped, 37, "BOOLEAN,4,4,3,1,2,0,0"), "line 37: \"BOOLEAN\" has Mode 3, not 0 to 2"},
      {"negative Size", WithLine(shipped, 38, "STRING,0,4,0,80,-1,0,0"), "line 38: \"STRING\" has Size -1, not 0 to 255"},
      {"Size 256", WithLine(shipped, 38, "STRING,0,4,0,80,256,0,0"), "line 38: \"STRING\" has Size 256"},
      {"Level 5", WithLine(shipped, 50, "ZLAST,1,5,0,0,2,0,5\n*END*,"), "line 50: \"ZLAST\" has Level 5, not 0"},
      {"the first fault of several", WithLine(WithLine(shipped, 52, "A"), 40, "FALSE,9"), "line 40: \"FALSE\" has TypeCode 9"},
  };
  for (const Case& c : cases) {
    CompileInput input;
    input.source = kSmallProgram;
    input.dictionary = c.dictionary;
    CompileResult r = Compile(input);
    EXPECT_EQ(r.status, 1) << c.what;
    std::string rest = AfterBanner(r.console);
    EXPECT_EQ(LineCount(rest), 1) << c.what << ": " << rest;
    EXPECT_NE(rest.find("INTERP.DIC"), std::string::npos) << rest;
    EXPECT_NE(rest.find(c.fault), std::string::npos) << rest;
    EXPECT_FALSE(r.objectExists) << c.what;
  }
}

}  // namespace
