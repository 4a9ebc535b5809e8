// The variables of the line map: recorded as the declarations are parsed,
// written after the line table.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "linemap/recorder.h"

namespace linemap {

static_assert(kMaxVariables == 8192 && kVariableNameBytes == 32768 && kMaxScopes == 512);

// A spelling that does not fit is kept empty; the overflow already says the map is lost.
void Recorder::Spelling(std::string_view text) {
  if (spellingCount_ == spellingsTaken_) spellingCount_ = spellingsTaken_ = 0;
  if (spellingCount_ == kMaxSpellings) return;
  Name& name = spellings_[spellingCount_++];
  name = {};
  if (text.size() > static_cast<std::size_t>(kVariableNameBytes - variableNamesUsed_)) {
    overflow_ = "the names of its variables take more than 32768 bytes";
    return;
  }
  std::memcpy(variableNames_ + variableNamesUsed_, text.data(), text.size());
  name = {static_cast<std::uint16_t>(variableNamesUsed_), static_cast<std::uint16_t>(text.size())};
  variableNamesUsed_ += static_cast<int>(text.size());
}

void Recorder::Variable(int number, VariableKind kind, int type, int offset, int size, int extra) {
  if (variableCount_ == kMaxVariables) {
    overflow_ = "more than 8192 variables";
    return;
  }
  Recorded& variable = variables_[variableCount_++];
  variable.name = spellingsTaken_ < spellingCount_ ? spellings_[spellingsTaken_++] : Name{};
  variable.subprogram = static_cast<std::int16_t>(number);
  variable.from = scopeDepth_ == 0 ? -1 : scopes_[scopeDepth_ - 1].start;
  variable.to = -1;
  variable.offset = static_cast<std::int16_t>(offset);
  variable.size = static_cast<std::int16_t>(size);
  variable.extra = static_cast<std::int16_t>(extra);
  variable.kind = kind;
  variable.type = static_cast<std::uint8_t>(type);
}

void Recorder::PlaceParameters(int count, int firstOffset) {
  for (int i = std::max(0, variableCount_ - count); i < variableCount_; ++i) {
    variables_[i].offset = static_cast<std::int16_t>(firstOffset);
    firstOffset += 2;
  }
}

void Recorder::ScopeOpened(int address) {
  if (scopeDepth_ == kMaxScopes) {
    overflow_ = "blocks and loops nested deeper than 512";
    return;
  }
  scopes_[scopeDepth_++] = {static_cast<std::int16_t>(variableCount_), static_cast<std::int16_t>(address)};
}

// The variables of scopes inside this one were closed with theirs.
void Recorder::ScopeClosed(int address) {
  if (scopeDepth_ == 0) return;
  const Scope& scope = scopes_[--scopeDepth_];
  for (int i = scope.firstVariable; i < variableCount_; ++i) {
    if (variables_[i].to == -1) variables_[i].to = static_cast<std::int16_t>(address);
  }
}

namespace {

// The section's text through a fixed buffer, so that writing it allocates nothing.
class SectionOut {
 public:
  explicit SectionOut(int fd) : fd_(fd) {}

  void Text(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) Drain();
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void Number(int value, char after) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
    *end++ = after;
    Text({digits, static_cast<std::size_t>(end - digits)});
  }
  bool Finish() {
    Drain();
    return ok_;
  }

 private:
  void Drain() {
    const char* data = buffer_;
    std::size_t size = used_;
    used_ = 0;
    while (ok_ && size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        return;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
  bool ok_ = true;
  std::size_t used_ = 0;
  char buffer_[4096];
};

}  // namespace

bool Recorder::WriteVariables(int fd, const int* end) const {
  SectionOut out(fd);
  out.Text("variables ");
  out.Number(variableCount_, '\n');
  for (int i = 0; i < variableCount_; ++i) {
    const Recorded& v = variables_[i];
    const bool whole = v.from == -1;
    out.Number(v.subprogram, ' ');
    out.Number(whole ? subprograms_[v.subprogram].start : v.from, ' ');
    out.Number(whole ? end[v.subprogram] : v.to, ' ');
    out.Number(v.offset, ' ');
    out.Number(v.size, ' ');
    out.Number(v.extra, ' ');
    out.Text(kVariableKindWords[static_cast<int>(v.kind)]);
    out.Text(" ");
    if (v.type < std::size(kTypeWords) && !kTypeWords[v.type].empty()) {
      out.Text(kTypeWords[v.type]);
      out.Text(" ");
    } else {
      out.Number(v.type, ' ');
    }
    out.Text({variableNames_ + v.name.at, v.name.length});
    out.Text("\n");
  }
  return out.Finish();
}

}  // namespace linemap
