// Every bundled example compiles cleanly to the object code in its golden
// listing (checked by hand), and runs to print what its comment says.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "disasm/disassembler.h"
#include "interp/machine.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kRoot = VANTRI_ROOT;

using Compiled = testing_support::CompileResult;

// Compiled from the project's root, where INCLUDE paths of the examples lead.
Compiled CompileExample(const std::string& name) {
  TempDir dir;
  return testing_support::CompileIn(kRoot, "examples/" + name + ".adb", dir.File(name + ".obj"));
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
  Compiled compiled = testing_support::CompileIn(kRoot, "examples/include.adb", dir.File("include.obj"));
  ASSERT_EQ(compiled.status, 0) << compiled.console;
  std::string withSource, plain, errors;
  {
    testing_support::InFolder root(kRoot);
    EXPECT_EQ(disasm::DisassembleFile(dir.File("include.obj"), withSource, errors, true), disasm::kClean);
    EXPECT_EQ(disasm::DisassembleFile(dir.File("include.obj"), plain, errors, false), disasm::kClean);
  }
  EXPECT_EQ(errors, "");
  EXPECT_EQ(withSource, ReadFile(kRoot + "/tests/data/examples/include.source.lst"));
  EXPECT_EQ(plain, ReadFile(kRoot + "/tests/data/examples/include.lst"));
}

// A source that cannot be read is noted once; its lines are shown by place only.
TEST(ExampleListing, SourceThatCannotBeReadIsNotedOnce) {
  TempDir dir;
  dir.Write("INTERP.DIC", ReadFile(kRoot + "/INTERP.DIC"));
  dir.Write("loops.adb", ReadFile(kRoot + "/examples/loops.adb"));
  Compiled compiled = testing_support::CompileIn(dir.Path(), "loops.adb", "loops.obj");
  ASSERT_EQ(compiled.status, 0) << compiled.console;
  std::filesystem::remove(dir.File("loops.adb"));
  std::string listing, errors;
  {
    testing_support::InFolder folder(dir.Path());
    EXPECT_EQ(disasm::DisassembleFile("loops.obj", listing, errors, true), disasm::kClean);
  }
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
