// libFuzzer target: one whole compilation, in-process, from one input cut
// at each "%%%%" into five parts:
//
//   dictionary %%%% source %%%% a.adb %%%% b.adb %%%% replies
//
// An empty dictionary part stands for the shipped INTERP.DIC, so most runs
// explore the language rather than the dictionary loader. The source is
// main.adb; it may INCLUDE "a.adb" and "b.adb"; the replies are the typed
// corrections, one per line. The run happens in a private folder made once
// per process and emptied before every run; the current directory is that
// folder only while the compiler runs, since libFuzzer reads and writes its
// own files by relative paths.
//
// Besides the sanitizers, every run checks the three ways a compilation may
// end: "Compiled OK" with a sound object file, a numbered error report, or a
// one-line refusal of a file, with no object file left behind; no run leaves
// a temporary file. A sound object file is the same on a second compilation,
// the disassembler finds no fault in it, the interpreter loads it, and with
// the shipped dictionary a short run never meets a byte that is not an
// instruction. The run writes the lines for editors too, one per report;
// the second compilation, without them, writes the same console.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/console.h"
#include "disasm/disassembler.h"
#include "driver/compiler.h"
#include "interp/machine.h"
#include "isa/object_format.h"
#include "linemap/line_map.h"

namespace {

constexpr std::string_view kSeparator = "%%%%";
constexpr const char* kObjectName = "main.obj";
constexpr const char* kMapName = "main.obj.map";
constexpr std::array<const char*, 4> kFileNames = {"INTERP.DIC", "main.adb", "a.adb", "b.adb"};
constexpr long long kRunSteps = 2000;

[[noreturn]] void Fail(const char* what, const std::string& console) {
  std::fprintf(stderr, "fuzz_compile: %s\n--- console ---\n%s\n---\n", what, console.c_str());
  std::abort();
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The private folder the compilations run in.
class Workspace {
 public:
  Workspace() {
    shippedDictionary_ = ReadWhole(VANTRI_DICTIONARY);
    if (shippedDictionary_.empty()) {
      std::fprintf(stderr, "fuzz_compile: cannot read %s\n", VANTRI_DICTIONARY);
      std::abort();
    }
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vantri-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz_compile: private folder");
      std::abort();
    }
    path_ = pattern;
    home_ = std::filesystem::current_path().string();
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Enters the folder and leaves it holding exactly the files of this input:
  // a part the input does not reach is a file that does not exist.
  void Enter(const std::vector<std::string_view>& parts) {
    ChangeTo(path_);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    Write(kFileNames[0], parts[0].empty() ? std::string_view(shippedDictionary_) : parts[0]);
    for (std::size_t i = 1; i < kFileNames.size() && i < parts.size(); ++i) Write(kFileNames[i], parts[i]);
  }

  void Leave() { ChangeTo(home_); }

 private:
  static void ChangeTo(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
      std::perror("fuzz_compile: chdir");
      std::abort();
    }
  }

  static void Write(const char* name, std::string_view text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  std::string path_;
  std::string home_;
  std::string shippedDictionary_;
};

std::vector<std::string_view> Split(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = input.find(kSeparator);
    if (at == std::string_view::npos || parts.size() == kFileNames.size()) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

int Word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// A finished object file: whole records up to HighBlock, the header's tag,
// CodeEnd inside the file, and code the disassembler finds no fault in.
void CheckObject(const std::string& object, const std::string& console) {
  if (object.size() < isa::kCodeAreaStart || object.size() % isa::kRecordSize != 0) {
    Fail("the object file is not whole records past the table", console);
  }
  if (Word(object, 8) != isa::kFormatTag) Fail("the header has no format tag", console);
  if (static_cast<std::size_t>(Word(object, 2)) * isa::kRecordSize != object.size()) {
    Fail("HighBlock does not give the file's size", console);
  }
  int codeEnd = Word(object, 0);
  if (codeEnd < isa::kCodeAreaStart || static_cast<std::size_t>(codeEnd) > object.size()) {
    Fail("CodeEnd is outside the file", console);
  }
  std::string listing;
  std::string faults;
  std::vector<std::uint8_t> image(object.begin(), object.end());
  if (disasm::Disassemble(image, listing, faults) != disasm::kClean) {
    std::fprintf(stderr, "--- faults ---\n%s", faults.c_str());
    Fail("the disassembler finds faults in a compiled object", console);
  }
}

// The line map beside it reads back as the map of that object file, unless
// the console says why there is none.
void CheckLineMap(const std::string& object, const std::string& console) {
  if (!std::filesystem::exists(kMapName)) {
    if (console.find("Vantri: no line map written: ") == std::string::npos) Fail("no line map and no word why", console);
    return;
  }
  linemap::LineMap map;
  std::vector<std::uint8_t> image(object.begin(), object.end());
  std::string problem = map.Load(ReadWhole(kMapName), image);
  if (!problem.empty()) {
    std::fprintf(stderr, "--- line map: %s\n", problem.c_str());
    Fail("the line map does not read back as its object's", console);
  }
}

void CheckRun(const std::string& object, bool shippedDictionary, const std::string& console) {
  std::vector<std::uint8_t> image(object.begin(), object.end());
  interp::Machine machine;
  interp::Result loaded = machine.Load(image);
  if (loaded.status != interp::Status::Finished) {
    std::fprintf(stderr, "--- refused: %s\n", loaded.message.c_str());
    Fail("the interpreter refuses a compiled object", console);
  }
  // Another dictionary may name routines the interpreter does not know.
  if (!shippedDictionary) return;
  std::istringstream input("1 2 3\nabc\n");
  std::ostringstream output;
  interp::Result ran = machine.Run(input, output, kRunSteps);
  if (ran.message.starts_with("bad opcode") || ran.message.starts_with("code address")) {
    std::fprintf(stderr, "--- run: subprogram %d at %d: %s\n", ran.subprogram, ran.codeAddress, ran.message.c_str());
    Fail("compiled code runs into a byte that is not an instruction", console);
  }
}

// With `editorLines`, the run also writes the lines for editors there; the
// second compilation of CheckEnding, without them, shows that they leave
// the console as it is.
int Compile(const std::vector<std::string_view>& parts, std::string& console, std::string* editorLines = nullptr) {
  common::StringOut out;
  common::StringOut errors;
  common::StringReplies replies(parts.size() > kFileNames.size() ? std::string(parts.back()) : std::string());
  int status;
  {
    driver::Compiler compiler(out, replies);
    if (editorLines != nullptr) compiler.SetErrorStream(errors, "gnu");
    status = compiler.Run({"main.adb", kObjectName});
  }
  console = out.Text();
  if (editorLines != nullptr) *editorLines = errors.Text();
  return status;
}

// The number of the report that ends the console, or 0: its heading, the
// source line and the star line, then perhaps the listing's repeat of the
// heading and the prompt for a reply that never came.
int FinalReport(const std::string& console) {
  std::vector<std::string_view> lines;
  for (std::size_t from = 0, end; (end = console.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(std::string_view(console).substr(from, end - from));
  }
  std::size_t n = lines.size();
  if (n > 0 && lines[n - 1] == "Reenter+ ") --n;
  if (n > 0 && lines[n - 1].starts_with("*** Error ")) --n;
  if (n < 3 || !lines[n - 1].ends_with('*') || lines[n - 1].find_first_not_of(' ') != lines[n - 1].size() - 1 ||
      !lines[n - 3].starts_with("*** Error ")) {
    return 0;
  }
  return std::atoi(std::string(lines[n - 3].substr(10)).c_str());
}

// Each line for editors has a file, a line from 1, the star's column and a
// number. Every report has its heading on the console (the echo may show
// more), and a run stopped by a report has that report's line last.
void CheckEditorLines(int status, const std::string& console, const std::string& editorLines) {
  static const std::regex kLine("(.+):([1-9][0-9]*):([1-9][0-9]*): (error|warning): ([0-9]+): (.+)");
  std::vector<int> written;
  std::istringstream lines(editorLines);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_match(line, parts, kLine) || std::stoi(parts[3]) > 256) {
      Fail("a line for editors is not FILE:LINE:COLUMN: SEVERITY: N: TEXT", console + "\n" + editorLines);
    }
    written.push_back(std::stoi(parts[5]));
  }
  std::size_t headings = 0;
  for (std::size_t at = console.find("*** Error "); at != std::string::npos; at = console.find("*** Error ", at + 1)) {
    ++headings;
  }
  if (written.size() > headings) Fail("a line for editors without a report", console + "\n" + editorLines);
  const int final = status == common::exitCompileError ? FinalReport(console) : 0;
  if (final != 0 && (written.empty() || written.back() != final)) {
    Fail("the report that stopped the run has no line for editors", console + "\n" + editorLines);
  }
}

// The object file and its line map are written under temporary names,
// which no run may leave behind.
void CheckNoTemporaryLeft(const std::string& console) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name == kObjectName || name == kMapName) continue;
    if (std::find(kFileNames.begin(), kFileNames.end(), name) != kFileNames.end()) continue;
    Fail("a run left a file that is neither an input nor the object file", console);
  }
}

void CheckEnding(int status, const std::vector<std::string_view>& parts, const std::string& console) {
  CheckNoTemporaryLeft(console);
  bool objectLeft = std::filesystem::exists(kObjectName);
  switch (status) {
    case common::exitOk: {
      if (console.find("Compiled OK") == std::string::npos) Fail("status 0 without the summary", console);
      if (!objectLeft) Fail("status 0 without an object file", console);
      std::string object = ReadWhole(kObjectName);
      CheckObject(object, console);
      CheckLineMap(object, console);
      CheckRun(object, parts[0].empty(), console);
      std::string again;
      if (Compile(parts, again) != status || again != console || ReadWhole(kObjectName) != object) {
        Fail("a second compilation of the same input differs", console);
      }
      return;
    }
    case common::exitCompileError:
      if (console.find("*** Error ") == std::string::npos && console.find("Bad file number :") == std::string::npos &&
          console.find(" refused: ") == std::string::npos) {
        Fail("status 1 without a report", console);
      }
      break;
    case common::exitFileFailure:
      if (console.find("Vantri: cannot ") == std::string::npos) Fail("status 3 without a refusal", console);
      break;
    case common::exitInternalError: Fail("the compiler broke an invariant of its own", console);
    default: Fail("an exit status no run should have", console);
  }
  if (objectLeft) Fail("a failed run left its object file", console);
  if (std::filesystem::exists(kMapName)) Fail("a failed run left a line map", console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace workspace;
  std::vector<std::string_view> parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  workspace.Enter(parts);
  std::string console;
  std::string editorLines;
  int status = Compile(parts, console, &editorLines);
  CheckEditorLines(status, console, editorLines);
  CheckEnding(status, parts, console);
  workspace.Leave();
  return 0;
}
