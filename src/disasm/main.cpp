// vantri-dis [--no-source] OBJECT: prints the listing of an object file on
// standard output and its faults on standard error.
#include <iostream>
#include <sstream>
#include <string>

#include "common/command_line.h"
#include "disasm/disassembler.h"

namespace {

constexpr const char* kUsage = "Usage: vantri-dis [--no-source] OBJECT";
constexpr const char* kHelp =
    "Lists a Vantri object file: its header, its procedure table and the code of\n"
    "every subprogram, on standard output; every fault found goes to standard\n"
    "error, one line each. With the line map OBJECT.map that the compiler wrote\n"
    "beside it, each subprogram is named and each source line is shown above\n"
    "the first instruction of its code.\n"
    "\n"
    "  --no-source  list the code alone, without the names and source lines\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the file is clean, 1 when it was listed but faults were\n"
    "found, 2 for a usage error or a file that cannot be read or is not an\n"
    "object file.\n";

// The false means the option takes no value. A second entry here would break the test of
// `line.options` in main, which reads any option as --no-source.
constexpr common::KnownOption kOptions[] = {{"--no-source", false}};

}  // namespace

int main(int argc, char** argv) {
  common::CommandLine line = common::ParseCommandLine("vantri-dis", {argv + 1, argv + argc}, kOptions);
  const std::string help = std::string(kUsage) + "\n" + kHelp;
  // Answered before the names are counted, so --help needs no OBJECT.
  if (const std::string answer = common::HelpOrVersion(line, "vantri-dis", help); !answer.empty()) {
    std::cout << answer;
    return 0;
  }
  // A fault from parsing is kept; the count is checked only without one. Two names give "one
  // object file expected, 2 given".
  if (line.fault.empty() && line.names.size() != 1) {
    line.fault = "vantri-dis: one object file expected, " + std::to_string(line.names.size()) + " given\n" + kUsage;
  }
  if (!line.fault.empty()) {
    std::cerr << line.fault << "\n";
    // Usage errors share status 2 with unreadable files.
    return disasm::kNotObjectFile;
  }
  std::string listing;
  std::string errors;
  const bool withSource = line.options.empty();
  // The checks above guarantee exactly one name, so `names[0]` exists.
  const int status = disasm::DisassembleFile(line.names[0], listing, errors, withSource);
  // Flushed first, so that the listing precedes the faults where both streams reach one terminal.
  std::cout << listing << std::flush;
  // The faults are the listing's; on standard error each names the tool.
  std::istringstream lines(errors);
  // Splits `errors` at its newlines to prefix each fault; an empty string prints nothing.
  for (std::string error; std::getline(lines, error);) std::cerr << "vantri-dis: " << error << "\n";
  return status;
}
