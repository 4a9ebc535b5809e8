// The command lines of the three tools: the options every tool has, the
// usage errors, the inputs that vantri-run and vantri-dis refuse, devices
// and pipes as the tools' files, and compiles that race for one name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(CommandLine, NamesOptionsAndTheFirstFault) {
  const common::KnownOption own[] = {{"--steps", true}, {"--quiet", false}};
  using Options = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> names;
    Options options;
    bool help;
    bool version;
    std::string fault;
  };
  const Case cases[] = {
      {{"a", "b"}, {"a", "b"}, {}, false, false, ""},
      {{"-", "--", "--help", "-x"}, {"-", "--help", "-x"}, {}, false, false, ""},
      {{"a", "--help", "--bogus"}, {"a"}, {}, true, false, "t: unknown option --bogus (see t --help)"},
      {{"--version"}, {}, {}, false, true, ""},
      {{"--steps", "5", "a", "--steps=7", "--quiet"}, {"a"}, {{"--steps", "5"}, {"--steps", "7"}, {"--quiet", ""}},
       false, false, ""},
      {{"a", "--steps"}, {"a"}, {}, false, false, "t: --steps needs a value"},
      {{"--quiet=1", "-q", "--help=x"}, {}, {}, false, false, "t: unknown option --quiet=1 (see t --help)"},
  };
  for (const Case& c : cases) {
    const common::CommandLine line = common::ParseCommandLine("t", c.arguments, own);
    const std::string what = c.arguments.empty() ? "" : c.arguments[0];
    EXPECT_EQ(line.names, c.names) << what;
    EXPECT_EQ(line.options, c.options) << what;
    EXPECT_EQ(line.help, c.help) << what;
    EXPECT_EQ(line.version, c.version) << what;
    EXPECT_EQ(line.fault, c.fault) << what;
    EXPECT_EQ(line.lacksValue, c.fault.ends_with("needs a value") ? "--steps" : "") << what;
  }
}

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// The status of a tool that had not ended when its time was up, and was killed.
constexpr int kTimedOut = -2;

// Starts `command` with `arguments` in `dir`, with no input, its output and
// errors going to files named after `label`; `environment` adds NAME=VALUE
// entries, each replacing the one of that name.
pid_t StartTool(const TempDir& dir, const std::string& command, const std::vector<std::string>& arguments,
                const std::string& label, const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv = {const_cast<char*>(command.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    bool replaced = false;
    for (const std::string& added : environment) replaced = replaced || added.starts_with(std::string(name) + "=");
    if (!replaced) envp.push_back(*entry);
  }
  envp.push_back(nullptr);
  const std::string out = dir.File(label + ".out");
  const std::string err = dir.File(label + ".err");
  const pid_t child = ::fork();
  if (child == 0) {
    const int files[] = {::open("/dev/null", O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int fd = 0; fd < 3; ++fd) ::dup2(files[fd], fd);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    ::execve(command.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

// Waits for the tool started under `label` for at most `seconds`, so that a
// tool that blocks or loops fails its test instead of holding up the suite.
Outcome FinishTool(const TempDir& dir, pid_t child, const std::string& label, int seconds) {
  int status = 0;
  pid_t ended = child > 0 ? ::waitpid(child, &status, WNOHANG) : -1;
  for (int waited = 0; ended == 0; waited += 10) {
    if (waited >= seconds * 1000) {
      ::kill(child, SIGKILL);
      ended = ::waitpid(child, &status, 0);
    } else {
      ::usleep(10000);
      ended = ::waitpid(child, &status, WNOHANG);
    }
  }
  if (ended != child) return {-1, "", ""};
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return {killed ? kTimedOut : code, ReadFile(dir.File(label + ".out")), ReadFile(dir.File(label + ".err"))};
}

Outcome RunTool(const TempDir& dir, const std::string& command, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}, int seconds = 60) {
  return FinishTool(dir, StartTool(dir, command, arguments, "run", environment), "run", seconds);
}

struct Tool {
  const char* name;
  std::string path;
};

const Tool kTools[] = {{"vantri", VANTRI_BINARY}, {"vantri-run", VANTRI_RUN}, {"vantri-dis", VANTRI_DIS}};

TEST(Commands, HelpVersionAndUnknownOptionsAnywhere) {
  TempDir dir;  // no dictionary here
  for (const Tool& tool : kTools) {
    const std::string name = tool.name;
    const Outcome help = RunTool(dir, tool.path, {"--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_TRUE(help.output.starts_with("Usage: " + name + " ")) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << name;
    EXPECT_EQ(help.errors, "") << name;
    const Outcome version = RunTool(dir, tool.path, {"--version"});
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.output, name + " (Vantri) 1.0\n");
    const Outcome unknown = RunTool(dir, tool.path, {"--bogus", "x.obj"});
    EXPECT_EQ(unknown.status, 2) << name;
    const std::string line = name + ": unknown option --bogus (see " + name + " --help)";
    EXPECT_NE((unknown.output + unknown.errors).find(line), std::string::npos) << unknown.output << unknown.errors;
  }
}

// The compiler's own options as a process sees them: --explain on standard
// output with no dictionary, the editors' lines on standard error, asked
// for by the environment.
TEST(Commands, ExplainAndTheEditorsLinesOfTheCompiler) {
  TempDir dir;
  const Outcome explain = RunTool(dir, VANTRI_BINARY, {"--explain", "13"});
  EXPECT_EQ(explain.status, 0);
  EXPECT_TRUE(explain.output.starts_with("## Error 13: missing semicolon\n\n")) << explain.output;
  EXPECT_EQ(explain.errors, "");
  const Outcome unknown = RunTool(dir, VANTRI_BINARY, {"--explain", "18"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.output, "");
  EXPECT_EQ(unknown.errors, "vantri: --explain takes an error number: 1 to 17, not 18\n");
  dir.Write("bad.adb", "procedure P is\nbegin\n   Count := 1;\nend;\n");
  ::setenv("VANTRI_DIAGNOSTICS", "gnu", 1);
  const Outcome compiled = RunTool(dir, VANTRI_BINARY, {"bad.adb", "bad.obj"});
  ::unsetenv("VANTRI_DIAGNOSTICS");
  EXPECT_EQ(compiled.status, 1);
  EXPECT_NE(compiled.output.find("*** Error 2 in line 3\r\n"), std::string::npos) << compiled.output;
  EXPECT_EQ(compiled.errors, "bad.adb:3:10: error: 2: undeclared identifier\n");
}

// One line with the reason and status 2, without reading an endless input
// or an oversized file to its end.
TEST(Commands, InputsThatCannotBeReadAreRefusedWithTheReason) {
  TempDir dir;
  dir.Write("locked.obj", std::string(16 * 128, '\0'));
  ::chmod(dir.File("locked.obj").c_str(), 0);
  const bool permissionsHold = ::access(dir.File("locked.obj").c_str(), R_OK) != 0;
  const int huge = ::open(dir.File("huge.obj").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::ftruncate(huge, 16 << 20), 0);
  ::close(huge);
  struct Case {
    std::string file;
    std::string reason;
  };
  const std::string tooLong = "longer than any object file (8388480 bytes)";
  const Case cases[] = {
      {dir.File("missing.obj"), "No such file or directory"},
      {dir.Path(), "Is a directory"},
      {"/dev/zero", tooLong},
      {dir.File("huge.obj"), tooLong},
      {dir.File("locked.obj"), "Permission denied"},
  };
  for (const Tool& tool : {kTools[1], kTools[2]}) {
    for (const Case& c : cases) {
      if (c.reason == "Permission denied" && !permissionsHold) continue;  // root reads it anyway
      const Outcome r = RunTool(dir, tool.path, {c.file});
      EXPECT_EQ(r.status, 2) << tool.name << " " << c.file;
      EXPECT_EQ(r.errors, std::string(tool.name) + ": cannot read " + c.file + ": " + c.reason + "\n");
      EXPECT_EQ(r.output, "") << tool.name;
    }
  }
}

// What vantri-run and vantri-dis write on standard error, each line begins
// with the tool's name, as gcc's do; only the usage and the calls of a
// run-time error's trace follow below a line that names the tool.
TEST(Commands, EveryMessageOfTheToolsBeginsWithItsName) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("p.adb", "procedure P is\n   X : INTEGER;\nbegin\n   X := 0;\n   X := 1 / X;\nend;\n");
  dir.Write("q.adb", "procedure Q is\nbegin\n   null;\nend;\n");
  ASSERT_EQ(RunTool(dir, VANTRI_BINARY, {"p.adb", "p.obj"}).status, 0);
  ASSERT_EQ(RunTool(dir, VANTRI_BINARY, {"q.adb", "q.obj"}).status, 0);
  dir.Write("stale.obj", ReadFile(dir.File("p.obj")));
  dir.Write("stale.obj.map", ReadFile(dir.File("q.obj.map")));
  std::string object = ReadFile(dir.File("q.obj"));
  object[8] = 0;  // the format tag
  dir.Write("tagged.obj", object);
  dir.Write("junk.obj", "not an object file");
  ::unlink(dir.File("p.adb").c_str());  // vantri-dis notes the missing source
  const std::vector<std::vector<std::string>> commands = {
      {}, {"p.obj", "q.obj"}, {"--bogus", "p.obj"}, {"missing.obj"}, {"junk.obj"}, {"stale.obj"},
      {"tagged.obj"}, {"p.obj"},
  };
  for (const Tool& tool : {kTools[1], kTools[2]}) {
    for (const std::vector<std::string>& arguments : commands) {
      const Outcome r = RunTool(dir, tool.path, arguments);
      const std::string shown = std::string(tool.name) + " " + (arguments.empty() ? "" : arguments[0]);
      EXPECT_NE(r.errors, "") << shown;
      std::istringstream lines(r.errors);
      bool first = true;
      for (std::string line; std::getline(lines, line); first = false) {
        const bool named = line.starts_with(std::string(tool.name) + ": ");
        const bool follows = !first && (line.starts_with("  ") || line.starts_with("Usage: "));
        EXPECT_TRUE(named || follows) << shown << ": " << line;
      }
    }
  }
  EXPECT_EQ(RunTool(dir, VANTRI_RUN, {"--steps", "0", "p.obj"}).errors,
            "vantri-run: --steps takes a number of instructions above 0, not \"0\"\n");
  EXPECT_EQ(RunTool(dir, VANTRI_DIS, {}).errors,
            "vantri-dis: one object file expected, 0 given\nUsage: vantri-dis [--no-source] OBJECT\n");
}

// A program that asks before it reads: the question reaches a pipe before
// vantri-run waits for the answer, not only when the run ends.
TEST(Commands, RunShowsItsPromptBeforeItWaitsForInput) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("ask.adb", "procedure Ask is\n   N : INTEGER;\nbegin\n   PUT(\"Number? \");\n   N := GETINT;\n"
                       "   PUTINT(N * 2);\n   NEWLINE;\nend;\n");
  ASSERT_EQ(RunTool(dir, VANTRI_BINARY, {"ask.adb", "ask.obj"}).status, 0);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string object = dir.File("ask.obj");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execl(VANTRI_RUN, VANTRI_RUN, object.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string shown;
  char buffer[64];
  for (int waited = 0; shown != "Number? " && waited < 500; ++waited) {  // five seconds at most
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 10) == 1) {
      const ssize_t count = ::read(out[0], buffer, sizeof buffer);
      if (count <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(count));
    }
  }
  EXPECT_EQ(shown, "Number? ");
  ASSERT_EQ(::write(in[1], "21\n", 3), 3);
  ::close(in[1]);
  for (ssize_t count; (count = ::read(out[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, count);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(shown, "Number? 42\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A main procedure of `statements` additions: a few code bytes each.
std::string Counting(int statements) {
  std::string source = "procedure P is\n X : INTEGER;\nbegin\n";
  for (int i = 0; i < statements; ++i) source += " X := X mod 121 + 1000;\n";
  return source + "end;\n";
}

// The hang came past the object's eighteenth record: the device took
// no record at an offset. Any object, up to the largest that fits, now goes
// to a device whole, and a full device fails as before.
TEST(Devices, ObjectFileOfEverySizeGoesToADeviceWhole) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  std::vector<std::string> sources = {"small.adb", "twenty.adb", "large.adb"};
  dir.Write("small.adb", Counting(1));     // 16 records
  dir.Write("twenty.adb", Counting(43));   // 20 records
  dir.Write("large.adb", Counting(2000));  // far beyond
  // The largest generated program whose code still fits, where python3 is at hand.
  if (std::system("python3 -c '' 2>/dev/null") == 0) {
    const std::string largest = "cd '" + dir.Path() + "' && python3 '" VANTRI_ROOT "/bench/gen.py' --max --compiler '" +
                                VANTRI_BINARY "' -o max.adb >/dev/null 2>&1";
    ASSERT_EQ(std::system(largest.c_str()), 0);
    sources.push_back("max.adb");
  }
  for (const std::string& source : sources) {
    for (const char* device : {"/dev/null", "/dev/zero"}) {
      const Outcome r = RunTool(dir, VANTRI_BINARY, {source, device}, {}, 20);
      EXPECT_EQ(r.status, 0) << source << " " << device;
      EXPECT_NE(r.output.find("\r\nCompiled OK\r\n"), std::string::npos) << source << " " << device;
    }
    const Outcome full = RunTool(dir, VANTRI_BINARY, {source, "/dev/full"}, {}, 20);
    EXPECT_EQ(full.status, 3) << source;
    EXPECT_TRUE(full.output.ends_with("\r\nVantri: cannot write /dev/full: No space left on device\r\n")) << source;
  }
  EXPECT_FALSE(testing_support::FileExists("/dev/null.map"));
}

// Compiles of two sources to one object file at once. Each compile writes
// the map of its own bytes, so whichever object file stays, its map is the
// one that its source's own compile writes, or one that both readers refuse
// as made for another object file: never another compile's rows believed.
TEST(Races, ConcurrentCompilesToOneNameLeaveNoWrongMapBelieved) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  const std::string a = Counting(2500);
  std::string b = "-- 1\n-- 2\n-- 3\n" + a;
  b.replace(b.find("mod 121"), 7, "mod 122");  // the same size, other bytes
  dir.Write("a.adb", a);
  dir.Write("b.adb", b);
  struct Compiled {
    std::string object;
    std::string map;
  };
  std::map<std::string, Compiled> alone;
  for (const char* name : {"a", "b"}) {
    const std::string object = std::string(name) + ".obj";
    ASSERT_EQ(RunTool(dir, VANTRI_BINARY, {std::string(name) + ".adb", object}).status, 0);
    alone[name] = {ReadFile(dir.File(object)), ReadFile(dir.File(object + ".map"))};
  }
  ASSERT_NE(alone["a"].object, alone["b"].object);
  const std::string stale = "line map same.obj.map ignored: it was made for another object file\n";
  for (int round = 0; round < 10; ++round) {
    std::vector<pid_t> compiles;
    for (int i = 0; i < 8; ++i) {
      compiles.push_back(StartTool(dir, VANTRI_BINARY, {i % 2 == 0 ? "a.adb" : "b.adb", "same.obj"},
                                   "compile" + std::to_string(i)));
    }
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(FinishTool(dir, compiles[i], "compile" + std::to_string(i), 60).status, 0) << round;
    }
    const std::string object = ReadFile(dir.File("same.obj"));
    const std::string map = ReadFile(dir.File("same.obj.map"));
    const char* winner = object == alone["a"].object ? "a" : "b";
    ASSERT_EQ(object, alone[winner].object) << round << ": the object file is of neither compile";
    if (map == alone[winner].map) continue;
    EXPECT_EQ(map, alone[winner == std::string("a") ? "b" : "a"].map) << round;
    EXPECT_NE(RunTool(dir, VANTRI_DIS, {"same.obj"}).errors.find(stale), std::string::npos) << round;
    EXPECT_NE(RunTool(dir, VANTRI_RUN, {"--steps", "1", "same.obj"}).errors.find("vantri-run: " + stale),
              std::string::npos) << round;
  }
}

// An endless input, or a line or dictionary longer than any real one, ends
// the compile with one line, in time.
TEST(EndlessInputs, SourceLineAndDictionaryHaveABound) {
  TempDir dir;
  dir.Write("long.adb", "procedure P is\nbegin\n" + std::string((1 << 20) + 1, ' ') + "\nend;\n");
  std::string header = "Header\n";
  while (header.size() <= (1 << 20)) header += "72,101,97,100,101,114\n";
  dir.Write("header.dic", header);
  const std::string dictionary = "VANTRI_DIC=" + dir.File("INTERP.DIC");
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("p.adb", Counting(1));
  std::filesystem::create_directory(dir.File("elsewhere"));
  struct Case {
    std::vector<std::string> arguments;
    std::string dictionary;  // VANTRI_DIC, used where the folder has no INTERP.DIC
    int status;
    std::string last;
  };
  const std::string zeros = "Vantri: cannot read /dev/zero: line 1 is longer than 1048576 characters\r\n";
  const Case cases[] = {
      {{"/dev/zero", "p.obj"}, dictionary, 3, zeros},
      {{"long.adb", "p.obj"}, dictionary, 3,
       "Vantri: cannot read " + dir.File("long.adb") + ": line 3 is longer than 1048576 characters\r\n"},
      {{"p.adb", "p.obj"}, "VANTRI_DIC=/dev/zero", 3, zeros},
      {{"p.adb", "p.obj"}, "VANTRI_DIC=" + dir.File("header.dic"), 1,
       "Vantri: " + dir.File("header.dic") + " refused: it is longer than any dictionary (1048576 bytes)\r\n"},
  };
  for (const Case& c : cases) {
    TempDir work;  // no INTERP.DIC of its own
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(a.starts_with("/") ? a : dir.File(a));
    const Outcome r = RunTool(work, VANTRI_BINARY, arguments, {c.dictionary}, 20);
    EXPECT_EQ(r.status, c.status) << c.arguments[0] << " " << c.dictionary;
    EXPECT_TRUE(r.output.ends_with(c.last)) << r.output.substr(r.output.size() - std::min<std::size_t>(300, r.output.size()));
  }
}

// A map, or a source that the map names, that is a pipe without a writer, a
// folder or a device is not read: neither tool waits, and the listing goes on
// without what it would have given.
TEST(Pipes, MapOrItsSourceThatIsNoRegularFileIsLeftAlone) {
  TempDir dir;
  dir.Write("INTERP.DIC", testing_support::ShippedDictionary());
  dir.Write("p.adb", Counting(3));
  ASSERT_EQ(RunTool(dir, VANTRI_BINARY, {"p.adb", "p.obj"}).status, 0);
  const std::string map = ReadFile(dir.File("p.obj.map"));
  using Make = void (*)(const std::string&);
  const std::pair<const char*, Make> kinds[] = {
      {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"device", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
  };
  const std::string ignored = "line map p.obj.map ignored: it is not a regular file\n";
  for (const auto& [kind, make] : kinds) {
    std::filesystem::remove(dir.File("p.obj.map"));
    make(dir.File("p.obj.map"));
    const Outcome listed = RunTool(dir, VANTRI_DIS, {"p.obj"}, {}, 5);
    EXPECT_EQ(listed.status, 0) << kind;
    EXPECT_EQ(listed.errors, "vantri-dis: " + ignored) << kind;
    EXPECT_EQ(RunTool(dir, VANTRI_RUN, {"p.obj"}, {}, 5).status, 0) << kind;
    const Outcome stopped = RunTool(dir, VANTRI_RUN, {"--steps", "1", "p.obj"}, {}, 5);
    EXPECT_EQ(stopped.status, 1) << kind;
    EXPECT_TRUE(stopped.errors.starts_with("vantri-run: " + ignored)) << kind << ": " << stopped.errors;
  }
  std::filesystem::remove(dir.File("p.obj.map"));
  dir.Write("p.obj.map", map);
  for (const auto& [kind, make] : kinds) {
    std::filesystem::remove(dir.File("p.adb"));
    make(dir.File("p.adb"));
    const Outcome listed = RunTool(dir, VANTRI_DIS, {"p.obj"}, {}, 5);
    EXPECT_EQ(listed.status, 0) << kind;
    EXPECT_EQ(listed.errors, "vantri-dis: source p.adb cannot be read: its lines are left out\n") << kind;
    EXPECT_NE(listed.output.find("p.adb:4\n"), std::string::npos) << kind << ": " << listed.output;
  }
  // An object file that is a pipe without a writer is read as empty.
  ASSERT_EQ(::mkfifo(dir.File("pipe.obj").c_str(), 0644), 0);
  for (const Tool& tool : {kTools[1], kTools[2]}) {
    EXPECT_EQ(RunTool(dir, tool.path, {"pipe.obj"}, {}, 5).status, 2) << tool.name;
  }
}

}  // namespace
