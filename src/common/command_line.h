// The command lines of the three tools: names, the options every tool has
// (--help, --version), each tool's own, and "--", after which every
// argument is a name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

// An option a tool accepts beyond --help and --version.
struct KnownOption {
  std::string_view name;  // "--steps"
  bool takesValue;        // given as "--steps N" or "--steps=N"
};

struct CommandLine {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> options;  // the tool's own, with their values
  bool help = false;
  bool version = false;
  std::string fault;  // the first usage error, as one line
  std::string lacksValue;  // an option that takes a value, given last without one
};

// An argument that asks for an option: a leading '-' with more after it.
// A lone "-" is a name, as it is for the tools around.
inline bool IsOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

CommandLine ParseCommandLine(std::string_view tool, const std::vector<std::string>& arguments,
                             std::span<const KnownOption> own = {});

// "TOOL (Vantri) VERSION", the line that --version prints.
std::string VersionLine(std::string_view tool);

// What --help (`help`) or --version asks the tool to print, or nothing.
std::string HelpOrVersion(const CommandLine& line, std::string_view tool, std::string_view help);

}  // namespace common
