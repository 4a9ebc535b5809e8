// The command lines of the three tools: the options every tool has, the
// usage errors, and the inputs that vantri-run and vantri-dis refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
  }
}

struct Outcome {
  int status;
  std::string output;
  std::string errors;
};

// Runs `command` with `arguments` in `dir`, with no input.
Outcome RunTool(const TempDir& dir, const std::string& command, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(command.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.File("out.txt");
  const std::string err = dir.File("err.txt");
  const pid_t child = ::fork();
  if (child == 0) {
    const int files[] = {::open("/dev/null", O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                         ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int fd = 0; fd < 3; ++fd) ::dup2(files[fd], fd);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    ::execv(command.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, "", ""};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(out), ReadFile(err)};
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
      const std::string prefix = tool.name == std::string("vantri-run") ? "vantri-run: " : "";
      EXPECT_EQ(r.errors, prefix + "cannot read " + c.file + ": " + c.reason + "\n") << tool.name;
      EXPECT_EQ(r.output, "") << tool.name;
    }
  }
}

}  // namespace
