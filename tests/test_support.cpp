#include "test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/console.h"
#include "driver/compiler.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantri-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string ShippedDictionary() { return ReadFile(std::string(VANTRI_ROOT) + "/INTERP.DIC"); }

CompileResult Compile(const CompileInput& input) {
  TempDir dir;
  dir.Write("main.adb", input.source);
  dir.Write("INTERP.DIC", input.dictionary.empty() ? ShippedDictionary() : input.dictionary);
  for (const auto& [name, text] : input.files) dir.Write(name, text);
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.Path());
  common::StringOut console;
  common::StringReplies replies(input.replies);
  CompileResult result;
  {
    driver::Compiler compiler(console, replies);
    result.status = compiler.Run({"main.adb", "main.obj"});
  }
  std::filesystem::current_path(previous);
  result.console = console.Text();
  result.repliesRead = replies.LinesRead();
  result.objectExists = FileExists(dir.File("main.obj"));
  if (result.objectExists) {
    std::string bytes = ReadFile(dir.File("main.obj"));
    result.object.assign(bytes.begin(), bytes.end());
  }
  return result;
}

CompileResult Compile(const std::string& source, const std::string& replies) {
  CompileInput input;
  input.source = source;
  input.replies = replies;
  return Compile(input);
}

int Word(const std::vector<std::uint8_t>& object, int offset) {
  if (offset < 0 || offset + 1 >= static_cast<int>(object.size())) return -1;
  return object[offset] | (object[offset + 1] << 8);
}

std::vector<std::uint8_t> CodeOf(const CompileResult& result, int number) {
  const auto& object = result.object;
  int codeEnd = Word(object, 0);
  int count = Word(object, 4);
  if (codeEnd < 0 || number < 1 || number > count) return {};
  int start = Word(object, 121 + 7 * number);
  int end = codeEnd - 1920;
  for (int k = 1; k <= count; ++k) {
    int other = Word(object, 121 + 7 * k);
    if (other > start && other < end) end = other;
  }
  if (1920 + end > static_cast<int>(object.size())) return {};
  return {object.begin() + 1920 + start, object.begin() + 1920 + end};
}

std::vector<std::uint8_t> MainCode(const CompileResult& result) { return CodeOf(result, 1); }

}  // namespace testing_support
