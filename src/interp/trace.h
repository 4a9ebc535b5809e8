// vantri-run --trace: one line on standard error for every instruction the
// program executes, as it has run.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interp/reference_machine.h"
#include "linemap/line_map.h"

namespace interp {

// "   2     11  STO                             top 5       prog.adb:14":
// the subprogram, the code address in it, the instruction as vantri-dis
// writes it, the top of the stack once it has run ("-" when empty) and,
// with a line map, the source line its code belongs to.
class TraceWriter : public Tracer {
 public:
  // `map` may be null. The trace is held and written out in large pieces.
  TraceWriter(const std::vector<std::uint8_t>& image, const linemap::LineMap* map, std::ostream& out);
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void Executed(int subprogram, int codeAddress, std::optional<int> top) override;
  void Flush();

 private:
  std::vector<int> starts_;          // by subprogram number: its code address
  std::vector<std::string> texts_;   // by code address: the instruction there
  const linemap::LineMap* map_;
  std::ostream& out_;
  std::string pending_;
};

}  // namespace interp
