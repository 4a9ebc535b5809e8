/*
 * Turns a stopped program's active calls into text by looking each frame up in the line map.
 * ErrorReport builds the whole report in one string: the place in its heading and in the call
 * lines comes from SourcePlace, and a frame the map cannot place still gets a line, with its code
 * address instead.
 */
#include "linemap/traceback.h"

namespace linemap {

namespace {

std::string NameOf(const LineMap& map, int number) {
  const SubprogramInfo* sub = map.Subprogram(number);
  return sub != nullptr ? sub->name : "subprogram " + std::to_string(number);
}

std::string FrameLine(const LineMap& map, std::string_view how, const Frame& frame) {
  std::string place = SourcePlace(map, frame.subprogram, frame.codeAddress);
  if (place.empty()) place = "code address " + std::to_string(frame.codeAddress);
  return std::string(how) + NameOf(map, frame.subprogram) + " at " + place + "\n";
}

}  // namespace

std::string SourcePlace(const LineMap& map, int number, int codeAddress) {
  const SubprogramInfo* sub = map.Subprogram(number);
  // The end is exclusive: with start 100 and end 140, offset 39 is the last one accepted.
  if (sub == nullptr || codeAddress < 0 || sub->start + codeAddress >= sub->end) return "";
  const LineInfo* line = map.LineAt(sub->start + codeAddress);
  return line != nullptr ? map.Where(*line) : "";
}

std::string ErrorReport(const LineMap& map, std::string_view tool, std::string_view message,
                        std::span<const Frame> frames) {
  std::string report(tool);
  if (!frames.empty()) {
    std::string place = SourcePlace(map, frames[0].subprogram, frames[0].codeAddress);
    if (!place.empty()) report += ": " + place;
  }
  report += ": " + std::string(message) + "\n";
  const int count = static_cast<int>(frames.size());
  const bool cut = count > kInnermostShown + kOutermostShown;
  for (int i = 0; i < count; ++i) {
    // With 30 frames, 0 to 14 are shown, then the line counting 10 left out; i moves on to 25, and
    // that frame is printed in this same pass.
    if (cut && i == kInnermostShown) {
      const int leftOut = count - kInnermostShown - kOutermostShown;
      report += "  ... " + std::to_string(leftOut) + " more calls left out\n";
      i = count - kOutermostShown;
    }
    report += FrameLine(map, i == 0 ? "  in " : "  called from ", frames[i]);
  }
  return report;
}

}  // namespace linemap
