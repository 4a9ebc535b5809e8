// vantri-run --debug: the command-line front end of the debugger. Commands
// come one a line from `commands`, after the prompt "(vantri) "; everything
// the session shows, the program's own output among it, goes to `out`.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "linemap/line_map.h"

namespace interp {

struct DebugSetup {
  const linemap::LineMap* map = nullptr;  // null without a usable map
  std::string mapProblem;                 // why the map beside the object file was ignored, if it was
  std::optional<std::string> inputName;  // the program's input, read afresh by each run; none: empty
  std::optional<long long> stepLimit;
};

// Runs the session until "quit" or the end of `commands`.
void RunDebugSession(const std::vector<std::uint8_t>& image, const DebugSetup& setup, std::istream& commands,
                     std::ostream& out);

}  // namespace interp
