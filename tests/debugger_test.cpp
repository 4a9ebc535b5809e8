// vantri-run --debug as a learner drives it: scripted sessions, commands and
// program input from files, with their whole transcripts compared; a program
// under the debugger prints what its plain run prints; a map of the version
// without variables still steps by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kRoot = VANTRI_ROOT;
const std::string kData = std::string(VANTRI_TEST_DATA) + "/debug/";

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// Runs vantri-run with `arguments` in `folder` (by default `dir`, which
// keeps its output), standard input from `stdinFile`.
Outcome RunIn(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& stdinFile,
              const std::string& folder = "") {
  const std::string command = VANTRI_RUN;
  std::vector<char*> argv = {const_cast<char*>(command.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.File("out.txt");
  const std::string err = dir.File("err.txt");
  const pid_t child = ::fork();
  if (child == 0) {
    const int files[] = {::open(stdinFile.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int fd = 0; fd < 3; ++fd) ::dup2(files[fd], fd);
    if (::chdir((folder.empty() ? dir.Path() : folder).c_str()) != 0) ::_exit(126);
    ::execv(command.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, "", ""};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(out), ReadFile(err)};
}

// Compiles `source` (copied from `from`, with the files it includes) in `dir` as prog.obj.
void CompileThere(const TempDir& dir, const std::string& from, const std::string& source,
                  const std::vector<std::string>& included = {}) {
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  for (const std::string& name : included) dir.Write(name, ReadFile(from + name));
  dir.Write(source, ReadFile(from + source));
  ASSERT_EQ(testing_support::CompileIn(dir.Path(), source, "prog.obj").status, 0);
}

struct Session {
  const char* name;     // NAME.commands and NAME.transcript in tests/data/debug
  const char* program;  // tests/data/debug/PROGRAM, or an example
  const char* input;    // the program's input file, or none
};

// Break at a line and at a subprogram; step, next and finish across
// recursive calls, with the empty line repeating; print of every kind and
// type, out and string parameters, arrays of strings, a variable of the
// subprogram around and a block's object that hides another; an element by
// a variable's index; display; a backtrace cut in deep recursion; a
// run-time error with its frames still open; every bad input; and the
// commands by their abbreviations and prefixes.
TEST(Debugger, ScriptedSessions) {
  const Session sessions[] = {
      {"variables", "watch.adb", "three.input"},
      {"recursion", "examples/recursion.adb", nullptr},
      {"error", "watch.adb", "deep.input"},
      {"bad_input", "watch.adb", "three.input"},
      {"after_end", "examples/recursion.adb", nullptr},
      {"scopes", "kinds.adb", "newline.input"},
      {"abbreviations", "examples/recursion.adb", nullptr},
  };
  for (const Session& s : sessions) {
    TempDir dir;
    const std::string program = s.program;
    const bool example = program.starts_with("examples/");
    const std::string source = example ? program.substr(9) : program;
    CompileThere(dir, example ? kRoot + "/examples/" : kData, source);
    std::vector<std::string> arguments = {"--debug"};
    if (s.input != nullptr) arguments.insert(arguments.end(), {"--input", kData + s.input});
    arguments.push_back("prog.obj");
    const Outcome outcome = RunIn(dir, arguments, kData + s.name + ".commands");
    EXPECT_EQ(outcome.status, 0) << s.name;
    EXPECT_EQ(outcome.errors, "") << s.name;
    EXPECT_EQ(outcome.output, ReadFile(kData + s.name + ".transcript")) << s.name;
  }
}

// With only "run", a session shows the program's output and nothing of its own
// but the prompts and the end.
TEST(Debugger, PrintsWhatThePlainRunPrints) {
  const char* examples[] = {"hello", "loops", "cases", "nested", "strings", "recursion", "include"};
  for (const std::string name : examples) {
    TempDir dir;
    CompileThere(dir, kRoot + "/examples/", name + ".adb", name == "include" ? std::vector<std::string>{"greeting.inc"}
                                                                             : std::vector<std::string>{});
    dir.Write("run.commands", "run\n");
    const Outcome plain = RunIn(dir, {"prog.obj"}, "/dev/null");
    ASSERT_EQ(plain.status, 0) << name;
    const Outcome debugged = RunIn(dir, {"--debug", "prog.obj"}, dir.File("run.commands"));
    EXPECT_EQ(debugged.output, "(vantri) " + plain.output + "[program ended normally]\n(vantri) \n") << name;
  }
}

// The map of the earlier version has lines but no variables.
TEST(Debugger, MapWithoutVariablesStillStepsByLine) {
  TempDir dir;
  CompileThere(dir, kData, "watch.adb");
  std::string map = ReadFile(dir.File("prog.obj.map"));
  map.replace(0, map.find('\n'), "vantri line map 1");
  map.erase(map.find("variables "));
  dir.Write("prog.obj.map", map);
  dir.Write("session", "break 20\nrun\nnext\nnext\nprint I\ninfo locals\nquit\n");
  const Outcome outcome = RunIn(dir, {"--debug", "prog.obj"}, dir.File("session"));
  EXPECT_EQ(outcome.output,
            "The line map has no variable information: the program steps by line only.\n"
            "(vantri) Breakpoint 1 at watch.adb:20 in Fill.\n"
            "(vantri) Breakpoint 1, Fill\n"
            "watch.adb:20:       Step := 10;\n"
            "(vantri) watch.adb:21:       for I in 0 .. Count loop\n"
            "(vantri) watch.adb:22:          Put_One(I);\n"
            "(vantri) The line map has no variable information.\n"
            "(vantri) The line map has no variable information.\n"
            "(vantri) ");
}

// Without a map the run waits at its first instruction and goes on by
// instructions, subprograms named by number.
TEST(Debugger, WithoutAMapStepsByInstruction) {
  TempDir dir;
  CompileThere(dir, kData, "kinds.adb");
  std::filesystem::remove(dir.File("prog.obj.map"));
  dir.Write("session", "run\nsi\nsi\nbacktrace\nstack\nbreak 3\ncontinue\n");
  const Outcome outcome = RunIn(dir, {"--debug", "--input", kData + "newline.input", "prog.obj"}, dir.File("session"));
  EXPECT_EQ(outcome.output,
            "No line map: the program stops at its start and steps by instruction only.\n"
            "(vantri) subprogram 1\n"
            "    0  ADGB   0\n"
            "(vantri)     2  LIT0\n"
            "(vantri)     3  IDXN   9\n"
            "(vantri) #0  subprogram 1 at code address 3\n"
            "(vantri) Evaluation stack, bottom first: 2030 0\n"
            "(vantri) There is no line map: only stepi, continue and finish can go on.\n"
            "(vantri) threethree\n1\n[program ended normally]\n"
            "(vantri) \n");
}

// An interrupt stops a program that would run for ever, with its frames to
// look at, and the session goes on.
TEST(Debugger, InterruptStopsARunningProgram) {
  TempDir dir;
  dir.Write("spin.adb", "procedure Spin is\n   Count : INTEGER;\nbegin\n   Count := 0;\n   loop\n      Count := Count + 1;\n"
                        "   end loop;\nend;\n");
  CompileThere(dir, dir.Path() + "/", "spin.adb");
  int commands[2];
  ASSERT_EQ(::pipe(commands), 0);
  const std::string out = dir.File("out.txt");
  const std::string command = VANTRI_RUN;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(commands[1]);
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(commands[0], 0);
    ::dup2(output, 1);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    ::execl(command.c_str(), command.c_str(), "--debug", "prog.obj", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(commands[0]);
  auto send = [&](const std::string& text) { return ::write(commands[1], text.data(), text.size()); };
  send("run\n");
  ::usleep(300000);  // the run has long started
  ::kill(child, SIGINT);
  send("print Count\nbacktrace\nquit\n");
  ::close(commands[1]);
  int status = 0;
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 100) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the session did not end: " << ReadFile(out);
    }
    ::usleep(100000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string output = ReadFile(out);
  EXPECT_TRUE(output.starts_with("(vantri) Interrupted, Spin\nspin.adb:6:       Count := Count + 1;\n(vantri) Count = "))
      << output;
  EXPECT_TRUE(output.ends_with("\n(vantri) #0  Spin at spin.adb:6\n(vantri) ")) << output;
}

// The session of docs/debugger.md, typed as its prompts show: the output
// with each command after its prompt is the page's block.
TEST(Debugger, DocsSession) {
  const std::string page = ReadFile(kRoot + "/docs/debugger.md");
  const std::size_t start = page.find("```console\n") + 11;
  const std::string shown = page.substr(start, page.find("```\n", start) - start);
  const std::string prompt = "(vantri) ";
  std::vector<std::string> typed;
  std::string commands;
  for (std::size_t at = shown.find(prompt); at != std::string::npos; at = shown.find(prompt, at + 1)) {
    const std::size_t end = shown.find('\n', at);
    typed.push_back(shown.substr(at + prompt.size(), end - at - prompt.size()));
    commands += typed.back() + "\n";
  }
  TempDir dir;
  ASSERT_EQ(testing_support::CompileIn(kRoot, "examples/recursion.adb", dir.File("rec.obj")).status, 0);
  dir.Write("commands", commands);
  const Outcome outcome = RunIn(dir, {"--debug", dir.File("rec.obj")}, dir.File("commands"), kRoot);
  std::string transcript;
  std::size_t from = 0;
  for (const std::string& command : typed) {
    const std::size_t at = outcome.output.find(prompt, from);
    ASSERT_NE(at, std::string::npos) << transcript;
    transcript += outcome.output.substr(from, at - from) + prompt + command + "\n";
    from = at + prompt.size();
  }
  transcript += outcome.output.substr(from);
  EXPECT_EQ(transcript, shown);
}

}  // namespace
