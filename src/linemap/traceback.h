// The report of a run-time error in the program's own terms: the source
// line where it stopped, then each active call from the innermost outward.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "linemap/line_map.h"

namespace linemap {

// An active call: its subprogram and the code address it is at, counted
// from the subprogram's start (for a caller, the address of its call).
struct Frame {
  int subprogram = 0;
  int codeAddress = 0;
};

// Deep recursion would fill the screen: the innermost and outermost calls
// are shown, and the ones between counted.
inline constexpr int kInnermostShown = 15;
inline constexpr int kOutermostShown = 5;

// "tool: prog.adb:12: message", then "  in FIB at prog.adb:12" and
// "  called from MAIN at prog.adb:20" for `frames`, innermost first; each
// line ends with a line feed.
std::string ErrorReport(const LineMap& map, std::string_view tool, std::string_view message,
                        std::span<const Frame> frames);

// "prog.adb:12" for code `codeAddress` bytes into subprogram `number`, or
// an empty string when the map does not say.
std::string SourcePlace(const LineMap& map, int number, int codeAddress);

}  // namespace linemap
