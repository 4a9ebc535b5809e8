/*
 * Sorts a tool's arguments into names, options and the help and version flags in one pass from
 * left to right. Parsing goes on past a usage error and keeps the first one in the result, so the
 * caller has to look at fault itself. HelpOrVersion then turns the flags into text, with help
 * winning over version.
 */
#include "common/command_line.h"

namespace common {

namespace {

const KnownOption* FindOption(std::span<const KnownOption> own, std::string_view name) {
  for (const KnownOption& option : own) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

CommandLine ParseCommandLine(std::string_view tool, const std::vector<std::string>& arguments,
                             std::span<const KnownOption> own) {
  CommandLine line;
  const auto fault = [&line](std::string text) {
    if (line.fault.empty()) line.fault = std::move(text);
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !IsOption(argument)) {
      line.names.push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without an equals sign this is the whole argument; "--steps=5" gives "--steps".
    const std::string name = argument.substr(0, equals);
    const KnownOption* option = FindOption(own, name);
    // The built-in options are compared with the whole argument, so "--help=x" does not count as
    // "--help".
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (option == nullptr || (!option->takesValue && equals != std::string::npos)) {
      fault(std::string(tool) + ": unknown option " + argument + " (see " + std::string(tool) + " --help)");
    } else if (!option->takesValue) {
      line.options.emplace_back(name, "");
    } else if (equals != std::string::npos) {
      line.options.emplace_back(name, argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      // The next argument is consumed whatever it looks like: in "--steps --help", "--help"
      // becomes the value.
      line.options.emplace_back(name, arguments[++i]);
    } else {
      // Set even when an earlier fault is the one kept.
      line.lacksValue = name;
      fault(std::string(tool) + ": " + name + " needs a value");
    }
  }
  return line;
}

std::string VersionLine(std::string_view tool) { return std::string(tool) + " (Vantri) " VANTRI_VERSION; }

std::string HelpOrVersion(const CommandLine& line, std::string_view tool, std::string_view help) {
  if (line.help) return std::string(help);
  if (line.version) return VersionLine(tool) + "\n";
  return {};
}

}  // namespace common
