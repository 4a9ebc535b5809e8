// Every bundled example compiles cleanly to the object code in its golden
// listing (checked by hand), and runs to print what its comment says.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "disasm/disassembler.h"
#include "driver/compiler.h"
#include "interp/machine.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kRoot = VANTRI_ROOT;

struct Compiled {
  int status;
  std::string console;
  std::vector<std::uint8_t> object;
};

// Compiled from the project's root, where INCLUDE paths of the examples lead.
Compiled CompileExample(const std::string& name) {
  TempDir dir;
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(kRoot);
  common::StringOut console;
  common::StringReplies replies("");
  driver::Compiler compiler(console, replies);
  int status = compiler.Run({"examples/" + name + ".adb", dir.File(name + ".obj")});
  std::filesystem::current_path(previous);
  std::string bytes = ReadFile(dir.File(name + ".obj"));
  return {status, console.Text(), {bytes.begin(), bytes.end()}};
}

class ExampleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleTest, CompilesToItsGoldenListing) {
  std::string name = GetParam();
  Compiled compiled = CompileExample(name);
  ASSERT_EQ(compiled.status, 0) << compiled.console;
  EXPECT_NE(compiled.console.find("\r\n\r\nCompiled OK\r\n"), std::string::npos);
  std::string listing;
  std::string errors;
  EXPECT_EQ(disasm::Disassemble(compiled.object, listing, errors), disasm::kClean) << errors;
  EXPECT_EQ(listing, ReadFile(kRoot + "/tests/data/examples/" + name + ".lst"));
}

TEST_P(ExampleTest, PrintsWhatItsCommentSays) {
  std::string name = GetParam();
  Compiled compiled = CompileExample(name);
  ASSERT_EQ(compiled.status, 0) << compiled.console;
  interp::Machine machine;
  ASSERT_EQ(machine.Load(compiled.object).status, interp::Status::Finished);
  std::istringstream input;
  std::ostringstream output;
  interp::Result result = machine.Run(input, output);
  EXPECT_EQ(result.status, interp::Status::Finished) << result.message;
  EXPECT_EQ(output.str(), testing_support::PromisedOutput(ReadFile(kRoot + "/examples/" + name + ".adb")));
}

// With its line map the listing names the subprograms and shows each source
// line above its code; without it, or when told to leave the source out, it
// is the plain listing.
TEST(ExampleListing, ShowsTheSourceLinesWhereTheMapPoints) {
  TempDir dir;
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(kRoot);
  common::StringOut console;
  common::StringReplies replies("");
  driver::Compiler compiler(console, replies);
  ASSERT_EQ(compiler.Run({"examples/include.adb", dir.File("include.obj")}), 0) << console.Text();
  std::string withSource, plain, errors;
  EXPECT_EQ(disasm::DisassembleFile(dir.File("include.obj"), withSource, errors, true), disasm::kClean);
  EXPECT_EQ(disasm::DisassembleFile(dir.File("include.obj"), plain, errors, false), disasm::kClean);
  std::filesystem::current_path(previous);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(withSource, ReadFile(kRoot + "/tests/data/examples/include.source.lst"));
  EXPECT_EQ(plain, ReadFile(kRoot + "/tests/data/examples/include.lst"));
}

// A source that cannot be read is noted once; its lines are shown by place only.
TEST(ExampleListing, SourceThatCannotBeReadIsNotedOnce) {
  TempDir dir;
  dir.Write("INTERP.DIC", ReadFile(kRoot + "/INTERP.DIC"));
  dir.Write("loops.adb", ReadFile(kRoot + "/examples/loops.adb"));
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.Path());
  common::StringOut console;
  common::StringReplies replies("");
  driver::Compiler compiler(console, replies);
  ASSERT_EQ(compiler.Run({"loops.adb", "loops.obj"}), 0) << console.Text();
  std::filesystem::remove("loops.adb");
  std::string listing, errors;
  EXPECT_EQ(disasm::DisassembleFile("loops.obj", listing, errors, true), disasm::kClean);
  std::filesystem::current_path(previous);
  EXPECT_EQ(errors, "source loops.adb cannot be read: its lines are left out\n");
  EXPECT_NE(listing.find("Subprogram 1 (Loops): code address 0, 141 bytes\nloops.adb:7\nloops.adb:10\n    0  "),
            std::string::npos)
      << listing;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest,
                         ::testing::Values("hello", "loops", "cases", "nested", "strings",
                                           "recursion", "include"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
