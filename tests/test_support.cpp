/*
 * Runs the compiler in-process on sources in a folder on disk and gathers status, console text and
 * object bytes into a CompileResult, which the remaining helpers pick apart. Compile builds a
 * throwaway folder with the source, dictionary and further files, while CompileIn works in a
 * folder the caller has filled. Both change the process-wide current folder during the run, so
 * compilations must not overlap in threads. Word is the base of the object readers, and CodeOf
 * cuts out one subprogram's bytes, which Listing can turn into text. Errors plays the same part
 * for the console, with FirstError and ExpectFatal built on it.
 */
#include "test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/console.h"
#include "driver/compiler.h"
#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string and holds the
  // folder's real name afterwards.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantri-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full access again first, since a folder whose permissions a test took away
  // could not be emptied. The error_code overloads report failure without throwing, which a
  // destructor must not do.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream out(File(name), std::ios::binary);
  out << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file; FileExists tells
// the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string ShippedDictionary() { return ReadFile(std::string(VANTRI_ROOT) + "/INTERP.DIC"); }

// The old folder is saved in the initializer, before the body changes it. Nested objects must go
// in reverse order of creation for each to restore the right folder.
InFolder::InFolder(const std::string& folder) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(folder);
}

InFolder::~InFolder() { std::filesystem::current_path(previous_); }

CompileResult CompileIn(const std::string& folder, const std::string& source, const std::string& object) {
  InFolder in(folder);
  common::StringOut console;
  common::StringReplies replies("");
  CompileResult result;
  {
    driver::Compiler compiler(console, replies);
    result.status = compiler.Run({source, object});
  }
  // The compiler is already destroyed here, but `in` is still alive, so a relative `object` name
  // resolves inside `folder`.
  result.console = console.Text();
  result.objectExists = FileExists(object);
  if (result.objectExists) {
    std::string bytes = ReadFile(object);
    result.object.assign(bytes.begin(), bytes.end());
  }
  return result;
}

CompileResult Compile(const CompileInput& input) {
  TempDir dir;
  dir.Write("main.adb", input.source);
  dir.Write("INTERP.DIC", input.dictionary.empty() ? ShippedDictionary() : input.dictionary);
  // Written last, so an entry named main.adb or INTERP.DIC replaces the file written above.
  for (const auto& [name, text] : input.files) dir.Write(name, text);
  std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.Path());
  common::StringOut console;
  common::StringReplies replies(input.replies);
  common::StringOut errors;
  CompileResult result;
  {
    driver::Compiler compiler(console, replies);
    compiler.SetErrorStream(errors, input.environmentFormat);
    std::vector<std::string> arguments = input.options;
    arguments.insert(arguments.end(), {"main.adb", "main.obj"});
    result.status = compiler.Run(arguments);
  }
  // From here on the files are reached through dir, because relative names no longer lead to the
  // private folder.
  std::filesystem::current_path(previous);
  result.console = console.Text();
  result.errors = errors.Text();
  result.repliesRead = replies.LinesRead();
  result.objectExists = FileExists(dir.File("main.obj"));
  // The iteration order is unspecified, so strayFiles has no dependable order.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name != "main.adb" && name != "INTERP.DIC" && name != "main.obj" && name != "main.obj.map" &&
        !input.files.contains(name)) {
      result.strayFiles.push_back(name);
    }
  }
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

// Gives -1 unless both bytes lie inside the object. Real words are 0 to 65535, so -1 is
// unambiguous: bytes 0x34 0x12 give 0x1234.
int Word(const std::vector<std::uint8_t>& object, int offset) {
  if (offset < 0 || offset + 1 >= static_cast<int>(object.size())) return -1;
  return object[offset] | (object[offset + 1] << 8);
}

std::vector<std::uint8_t> CodeOf(const CompileResult& result, int number) {
  const auto& object = result.object;
  int codeEnd = Word(object, 0);
  int count = Word(object, 4);
  // An empty object ends here too, as Word then gave -1 for codeEnd.
  if (codeEnd < 0 || number < 1 || number > count) return {};
  int start = Word(object, isa::ProcEntryOffset(number) + isa::kEntryCodeAddressAt);
  int end = codeEnd - isa::kCodeAreaStart;
  // Entries need not be in address order, so the end is the smallest start above this one. With
  // starts 40, 0 and 25 and 90 bytes of code, subprogram 2 ends at 25, 3 at 40 and 1 at 90.
  for (int k = 1; k <= count; ++k) {
    int other = Word(object, isa::ProcEntryOffset(k) + isa::kEntryCodeAddressAt);
    if (other > start && other < end) end = other;
  }
  if (isa::kCodeAreaStart + end > static_cast<int>(object.size())) return {};
  return {object.begin() + isa::kCodeAreaStart + start, object.begin() + isa::kCodeAreaStart + end};
}

std::vector<std::uint8_t> MainCode(const CompileResult& result) { return CodeOf(result, 1); }

int LocalBytes(const CompileResult& result, int number) {
  return Word(result.object, isa::ProcEntryOffset(number) + isa::kEntryLocalBytesAt);
}

std::string Main(const std::string& declarations, const std::string& statements) {
  return "procedure P is\n" + declarations + "\nbegin\n" + statements + "\nend;\n";
}

std::vector<int> Errors(const std::string& console) {
  std::vector<int> numbers;
  const std::string mark = "*** Error ";
  // stoi stops at the first character that is not a digit, so "*** Error 37: x" gives 37; it
  // throws when no number follows the mark.
  for (auto at = console.find(mark); at != std::string::npos; at = console.find(mark, at + 1)) {
    numbers.push_back(std::stoi(console.substr(at + mark.size())));
  }
  return numbers;
}

int FirstError(const CompileResult& result) {
  const std::vector<int> numbers = Errors(result.console);
  return numbers.empty() ? 0 : numbers.front();
}

void ExpectFatal(const CompileResult& result, int error) {
  // The end of a long console is where the report is.
  const std::string& console = result.console;
  const std::string tail = console.size() > 400 ? console.substr(console.size() - 400) : console;
  EXPECT_EQ(result.status, 1) << tail;
  EXPECT_FALSE(result.objectExists);
  EXPECT_EQ(FirstError(result), error) << tail;
}

std::string PromisedOutput(const std::string& source) {
  std::istringstream lines(source);
  std::string line;
  // Reads through the marker line. Without a marker this uses up the source and the result is
  // empty.
  while (std::getline(lines, line) && line != "-- It prints:") {
  }
  std::string promised;
  while (std::getline(lines, line) && line.starts_with("-- ")) promised += line.substr(3) + "\n";
  return promised;
}

namespace {

// Lists `code` instruction by instruction; Listing's comment gives the form.
class CodeText {
 public:
  explicit CodeText(const std::vector<std::uint8_t>& code) : code_(code) {}

  std::string Text() {
    while (at_ < Size()) {
      const auto table = tables_.find(at_);
      if (table == tables_.end()) {
        Instruction();
      } else {
        const auto [low, high] = table->second;
        // low and high are copies, so they outlive the erased entry.
        tables_.erase(table);
        Table(low, high);
      }
    }
    return text_;
  }

 private:
  int Size() const { return static_cast<int>(code_.size()); }
  int Byte(int at) const { return at < Size() ? code_[at] : -1; }
  int Signed(int at) const { return static_cast<std::int16_t>(Byte(at) | Byte(at + 1) << 8); }
  std::string Target(int wordAt) const { return "->" + std::to_string(isa::JumpTarget(wordAt, Signed(wordAt))); }
  void Add(const std::string& text) { text_ += (text_.empty() ? "" : "; ") + text; }

  void Instruction() {
    const int code = Byte(at_);
    const isa::Operands operands = isa::InfoOf(code).operands;
    // An inline string is its opcode, a length byte and the characters: length 3 makes 5 bytes.
    const int size = operands == isa::Operands::InlineString ? 2 + Byte(at_ + 1) : 1 + isa::OperandBytes(operands);
    // Shows one byte as db and resumes at the next, so the listing always advances.
    if (operands == isa::Operands::Invalid || at_ + size > Size()) {
      Add("db " + std::to_string(code));
      ++at_;
      return;
    }
    std::string text = isa::Mnemonic(code);
    const int p = at_ + 1;
    switch (operands) {
      case isa::Operands::Byte: text += " " + std::to_string(Byte(p)); break;
      case isa::Operands::Word: text += " " + std::to_string(Signed(p)); break;
      case isa::Operands::ByteWord: text += " " + std::to_string(Byte(p)) + " " + std::to_string(Signed(p + 1)); break;
      case isa::Operands::Displacement: text += " " + Target(p); break;
      case isa::Operands::CaseDispatch:
        text += " " + std::to_string(Signed(p)) + " " + std::to_string(Signed(p + 2)) + " " + Target(p + 4);
        // The key is one below the printed table base: base 41 files the bounds under 40. Text
        // finds the table only when decoding lands exactly there.
        tables_[isa::JumpTarget(p + 4, Signed(p + 4)) - 1] = {Signed(p), Signed(p + 2)};
        break;
      case isa::Operands::InlineString:
        text += " \"" + std::string(code_.begin() + p + 1, code_.begin() + p + 1 + Byte(p)) + "\"";
        break;
      case isa::Operands::None:
      case isa::Operands::Invalid: break;
    }
    Add(text);
    at_ += size;
  }

  // The default jump, then one word per value from low to high.
  void Table(int low, int high) {
    // Decoding the default jump also moves at_ to the first table word.
    Instruction();
    // Bounds 3 to 5 take three words, 6 bytes; low above high takes none, and a table cut short
    // ends with the last whole word.
    for (int v = low; v <= high && at_ + 2 <= Size(); ++v, at_ += 2) {
      Add("when " + std::to_string(v) + " " + Target(at_));
    }
  }

  // Held by reference, so the vector must outlive this object.
  const std::vector<std::uint8_t>& code_;
  std::string text_;
  int at_ = 0;
  // The bounds of the case tables still to come, by their default jump's position.
  std::map<int, std::pair<int, int>> tables_;
};

}  // namespace

std::string Listing(const std::vector<std::uint8_t>& code) { return CodeText(code).Text(); }

}  // namespace testing_support
