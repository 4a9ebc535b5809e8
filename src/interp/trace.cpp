/*
 * Turns each executed instruction into one line of text. The constructor prepares the instruction
 * texts and each subprogram's code start; Executed joins them with the values of the run in
 * pending_, which Flush writes out and empties.
 */
#include "interp/trace.h"

#include "disasm/disassembler.h"
#include "isa/object_format.h"
#include "linemap/traceback.h"

namespace interp {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

void Column(std::string& line, const std::string& text, std::size_t width, bool right) {
  // Text wider than its column is kept whole and pushes the rest right.
  const std::size_t pad = text.size() < width ? width - text.size() : 0;
  if (right) line.append(pad, ' ');
  line += text;
  if (!right) line.append(pad, ' ');
}

}  // namespace

TraceWriter::TraceWriter(const std::vector<std::uint8_t>& image, const linemap::LineMap* map,
                         std::ostream& out)
    : texts_(disasm::InstructionTexts(image)), map_(map), out_(out) {
  const int count = image.size() > isa::kProcCountAt + 1
                        ? image[isa::kProcCountAt] | image[isa::kProcCountAt + 1] << 8
                        : 0;
  // Subprograms count from 1, so slot 0 is unused.
  starts_.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int n = 1; n <= count; ++n) {
    const int at = isa::ProcEntryOffset(n) + isa::kEntryCodeAddressAt;
    starts_[n] = image[at] | image[at + 1] << 8;
  }
}

// Writes the lines still short of kFlushAt.
TraceWriter::~TraceWriter() { Flush(); }

void TraceWriter::Executed(int subprogram, int codeAddress, std::optional<int> top) {
  // A start excludes kCodeAreaStart, so start 40 and codeAddress 11 pick text 51.
  const std::size_t address = static_cast<std::size_t>(starts_[subprogram] + codeAddress);
  std::string line;
  Column(line, std::to_string(subprogram), 4, true);
  Column(line, std::to_string(codeAddress), 6, true);
  line += "  ";
  Column(line, address < texts_.size() ? texts_[address] : "", 32, false);
  line += " top ";
  Column(line, top ? std::to_string(*top) : "-", 8, false);
  if (map_ != nullptr) line += linemap::SourcePlace(*map_, subprogram, codeAddress);
  // Drops the padding left when no source place follows.
  line.erase(line.find_last_not_of(' ') + 1);
  pending_ += line + '\n';
  if (pending_.size() >= kFlushAt) Flush();
}

void TraceWriter::Flush() {
  out_ << pending_ << std::flush;
  pending_.clear();
}

}  // namespace interp
