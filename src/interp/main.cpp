// vantri-run [--steps N] [--trace] OBJECT: runs the main procedure of an
// object file, with standard input and output as the program's input and
// output. With the line map beside the object file, a run-time error names
// the source line and the calls that led there.
// vantri-run --debug [--input FILE] [--steps N] OBJECT runs it under the
// debugger, whose commands come from standard input.
// Exit status 0 at the normal end, 1 after a run-time error, 2 for a usage
// error or a file that cannot be read or is not an object file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "isa/object_reader.h"
#include "common/command_line.h"
#include "interp/debug_session.h"
#include "interp/input_buffer.h"
#include "interp/machine.h"
#include "interp/reference_machine.h"
#include "interp/trace.h"
#include "linemap/line_map.h"
#include "linemap/traceback.h"

namespace {

constexpr int kExitRuntimeError = 1;
constexpr int kExitRefused = 2;
constexpr const char* kUsage =
    "Usage: vantri-run [--steps N] [--trace] OBJECT\n"
    "       vantri-run --debug [--input FILE] [--steps N] OBJECT";
constexpr const char* kHelp =
    "Runs the main procedure of a Vantri object file. The program reads standard\n"
    "input and writes standard output. A run-time error is reported on standard\n"
    "error; with the line map OBJECT.map that the compiler wrote beside the\n"
    "object file, it names the source line and the calls that led there.\n"
    "\n"
    "  --steps N   stop with a run-time error after N instructions (no limit by default)\n"
    "  --trace     print each instruction executed on standard error\n"
    "  --debug     run under the debugger, with its commands on standard input\n"
    "              and everything it shows on standard output (see \"help\" there)\n"
    "  --input FILE  with --debug: the program's input (none by default)\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 when the main procedure ends normally, 1 after a run-time\n"
    "error, 2 for a usage error or a file that cannot be read or is not an\n"
    "object file.\n";

constexpr common::KnownOption kOptions[] = {
    {"--steps", true}, {"--trace", false}, {"--debug", false}, {"--input", true}};

// The report of a run-time error: in the program's terms with a map, else
// by subprogram number and code address.
void ReportError(const interp::Result& result, const linemap::LineMap* map) {
  if (map == nullptr) {
    std::cerr << "vantri-run: run-time error in subprogram " << result.subprogram
              << " at code address " << result.codeAddress << ": " << result.message << "\n";
    return;
  }
  std::vector<linemap::Frame> frames;
  for (const interp::ActiveFrame& frame : result.frames) frames.push_back({frame.subprogram, frame.codeAddress});
  std::cerr << linemap::ErrorReport(*map, "vantri-run", result.message, frames);
}

// Traced runs go through the reference machine, which alone tells of each instruction.
interp::Result RunTraced(const std::vector<std::uint8_t>& image, const linemap::LineMap* map,
                         std::optional<long long> steps, std::istream& input) {
  interp::ReferenceMachine machine;
  machine.Load(image);
  interp::TraceWriter trace(image, map, std::cerr);
  machine.SetTracer(&trace);
  return machine.Run(input, std::cout, steps);
}

// The program's input for a debugged run, opened again at each run: why
// it cannot be read, or empty.
std::string CheckInput(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  ::close(fd);
  return folder ? std::strerror(EISDIR) : "";
}

// The session's own messages and the program's output share standard output.
int Debug(const std::vector<std::uint8_t>& image, const linemap::LineMap* map, const std::string& mapProblem,
          const std::optional<std::string>& inputName, std::optional<long long> steps) {
  if (inputName) {
    const std::string unread = CheckInput(*inputName);
    if (!unread.empty()) {
      std::cerr << "vantri-run: cannot read " << *inputName << ": " << unread << "\n";
      return kExitRefused;
    }
  }
  interp::RunDebugSession(image, {map, mapProblem, inputName, steps}, std::cin, std::cout);
  return 0;
}

bool ParseSteps(std::string_view text, long long& steps) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, steps);
  return ec == std::errc() && ptr == end && steps > 0;
}

}  // namespace

int main(int argc, char** argv) {
  common::CommandLine line = common::ParseCommandLine("vantri-run", {argv + 1, argv + argc}, kOptions);
  const std::string help = std::string(kUsage) + "\n" + kHelp;
  if (const std::string answer = common::HelpOrVersion(line, "vantri-run", help); !answer.empty()) {
    std::cout << answer;
    return 0;
  }
  std::optional<long long> steps;  // a program runs until it ends unless --steps sets a limit
  bool trace = false;
  bool debug = false;
  std::optional<std::string> inputName;
  for (const auto& [name, value] : line.options) {
    if (name == "--trace") {
      trace = true;
    } else if (name == "--debug") {
      debug = true;
    } else if (name == "--input") {
      inputName = value;
    } else if (!ParseSteps(value, steps.emplace()) && line.fault.empty()) {
      line.fault = "vantri-run: --steps takes a number of instructions above 0, not \"" + value + "\"";
    }
  }
  if (line.fault.empty() && debug && trace) line.fault = "vantri-run: --debug and --trace do not go together";
  if (line.fault.empty() && inputName && !debug) line.fault = "vantri-run: --input goes with --debug";
  if (line.fault.empty() && line.names.size() != 1) {
    line.fault = "vantri-run: one object file expected, " + std::to_string(line.names.size()) + " given\n" + kUsage;
  }
  if (!line.fault.empty()) {
    std::cerr << line.fault << "\n";
    return kExitRefused;
  }
  const std::string& object = line.names[0];
  std::vector<std::uint8_t> image;
  const std::string unread = isa::ReadObjectFile(object, image);
  if (!unread.empty()) {
    std::cerr << "vantri-run: cannot read " << object << ": " << unread << "\n";
    return kExitRefused;
  }
  interp::Machine machine;
  const interp::Result loaded = machine.Load(image);
  if (loaded.status != interp::Status::Finished) {
    std::cerr << "vantri-run: " << object << " is not a Vantri object file: " << loaded.message << "\n";
    return kExitRefused;
  }
  linemap::LineMap map;
  std::string mapProblem;
  const bool mapFound = linemap::LoadBeside(object, image, map, mapProblem);
  const linemap::LineMap* lines = mapFound && mapProblem.empty() ? &map : nullptr;
  // A map that does not belong is said where it would have been used.
  if (trace && !mapProblem.empty()) std::cerr << "vantri-run: " << mapProblem << "\n";
  std::ios::sync_with_stdio(false);
  if (debug) return Debug(image, lines, mapFound ? mapProblem : "", inputName, steps);
  interp::InputBuffer buffer(STDIN_FILENO);
  std::istream input(&buffer);
  input.tie(&std::cout);  // a prompt is shown before the program waits for its answer
  const interp::Result result =
      trace ? RunTraced(image, lines, steps, input) : machine.Run(input, std::cout, steps);
  std::cout.flush();
  if (result.status == interp::Status::Finished) return 0;
  if (!trace && !mapProblem.empty()) std::cerr << "vantri-run: " << mapProblem << "\n";
  ReportError(result, lines);
  return kExitRuntimeError;
}
