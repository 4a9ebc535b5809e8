// The variables of the line map: recorded as the declarations are parsed,
// written after the line table.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>

#include "common/write_all.h"
#include "linemap/decimal.h"
#include "linemap/recorder.h"

namespace linemap {

static_assert(kMaxVariables == 8192 && kVariableNameBytes == 32768 && kMaxScopes == 512);

// A spelling that does not fit is kept empty; the overflow says the map is lost.
void Recorder::NamesFull() { overflow_ = "the names of its variables take more than 32768 bytes"; }

void Recorder::VariablesFull() { overflow_ = "more than 8192 variables"; }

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

// The words of a row after its numbers, with the blank after each: the
// kind with its type's word, or the kind alone when the type is written as
// its number. One fixed copy of 32 bytes puts either in the row.
struct Words {
  char text[30];
  std::uint8_t length;
  bool typeNumber;
};

constexpr Words MakeWords(std::string_view kind, std::string_view type) {
  Words words{};
  std::size_t n = 0;
  for (char c : kind) words.text[n++] = c;
  words.text[n++] = ' ';
  for (char c : type) words.text[n++] = c;
  if (!type.empty()) words.text[n++] = ' ';
  words.length = static_cast<std::uint8_t>(n);
  words.typeNumber = type.empty();
  return words;
}

constexpr int kKinds = std::size(kVariableKindWords);
constexpr int kTypes = std::size(kTypeWords);

// By kind, then by type code; column kTypes serves every code from kTypes
// up. Eight columns, so that a row of the table is found by a shift.
struct WordTable {
  Words words[kKinds][8];
};
static_assert(kTypes < 8);

constexpr WordTable MakeWordTable() {
  WordTable table{};
  for (int kind = 0; kind < kKinds; ++kind) {
    for (int type = 0; type < kTypes; ++type) {
      table.words[kind][type] = MakeWords(kVariableKindWords[kind], kTypeWords[type]);
    }
    table.words[kind][kTypes] = MakeWords(kVariableKindWords[kind], "");
  }
  return table;
}

constexpr WordTable kWords = MakeWordTable();

// Every number from -999 to 999 with the blank after it, its length in the
// last byte: nearly every number of a row is one of them, and one copy of
// eight bytes writes it.
constexpr int kSmallest = -999;
constexpr int kFieldCount = 1999;

struct FieldTable {
  char fields[kFieldCount][8];
};

constexpr FieldTable MakeFieldTable() {
  FieldTable table{};
  for (int i = 0; i < kFieldCount; ++i) {
    char* field = table.fields[i];
    const int value = kSmallest + i;
    int n = 0;
    if (value < 0) field[n++] = '-';
    const int magnitude = value < 0 ? -value : value;
    const int digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3;
    for (int d = digits - 1, v = magnitude; d >= 0; --d, v /= 10) field[n + d] = static_cast<char>('0' + v % 10);
    n += digits;
    field[n++] = ' ';
    field[7] = static_cast<char>(n);
  }
  return table;
}

constexpr FieldTable kFields = MakeFieldTable();

// A size and an extra number below 32 each, as nearly every variable has
// them, with the blank after each: one copy of eight bytes writes both.
constexpr int kSmallPair = 32;

struct PairTable {
  char fields[kSmallPair][kSmallPair][8];
};

constexpr PairTable MakePairTable() {
  PairTable table{};
  for (int size = 0; size < kSmallPair; ++size) {
    for (int extra = 0; extra < kSmallPair; ++extra) {
      char* field = table.fields[size][extra];
      int n = 0;
      for (int value : {size, extra}) {
        if (value >= 10) field[n++] = static_cast<char>('0' + value / 10);
        field[n++] = static_cast<char>('0' + value % 10);
        field[n++] = ' ';
      }
      field[7] = static_cast<char>(n);
    }
  }
  return table;
}

constexpr PairTable kPairs = MakePairTable();

// Each row of the section is written straight into a fixed buffer, checked
// once for the row: a large program has thousands of variables, and this
// is on the compile's path. The writer keeps its place in the buffer itself
// between the checks.
class SectionOut {
 public:
  static constexpr std::size_t kLongestRow = 112;  // the fields besides the name, and the copies' slack

  explicit SectionOut(int fd) : fd_(fd) {}

  char* Start() { return buffer_; }
  // Where the writer is, `at`, if `n` more bytes fit there; otherwise the
  // buffer is written out up to `at` and the writer starts again at its front.
  char* Room(char* at, std::size_t n) {
    if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - at) >= n) return at;
    Drain(at);
    return buffer_;
  }
  bool Finish(char* at) {
    Drain(at);
    return ok_;
  }

  // A number and a blank.
  static char* Number(char* at, int value) {
    const unsigned index = static_cast<unsigned>(value - kSmallest);
    if (index >= kFieldCount) return LargeNumber(at, value);
    const char* field = kFields.fields[index];
    std::memcpy(at, field, 8);
    return at + field[7];
  }
  // Out of the row's way, which then keeps its state in registers.
  [[gnu::noinline]] static char* LargeNumber(char* at, int value) {
    at = value > 0 ? Decimal(at, static_cast<std::uint32_t>(value)) : std::to_chars(at, at + 12, value).ptr;
    *at++ = ' ';
    return at;
  }
  static char* SizeAndExtra(char* at, int size, int extra) {
    if (static_cast<unsigned>(size) >= kSmallPair || static_cast<unsigned>(extra) >= kSmallPair) {
      return Number(Number(at, size), extra);
    }
    const char* fields = kPairs.fields[size][extra];
    std::memcpy(at, fields, 8);
    return at + fields[7];
  }
  static char* Word(char* at, std::string_view word) {
    for (char c : word) *at++ = c;
    return at;
  }
  // Sixteen bytes are copied whatever the length: the row's room and the
  // padding behind each source allow it, and it is one move.
  static char* Short(char* at, const char* text, std::size_t length) {
    std::memcpy(at, text, kShortest);
    if (length > kShortest) std::memcpy(at + kShortest, text + kShortest, length - kShortest);
    return at + length;
  }
  static char* Words(char* at, const linemap::Words& words) {
    std::memcpy(at, words.text, sizeof words.text);
    return at + words.length;
  }
  static constexpr std::size_t kShortest = 16;

 private:
  void Drain(const char* end) {
    if (ok_) ok_ = common::WriteAll(fd_, buffer_, static_cast<std::size_t>(end - buffer_));
  }

  int fd_;
  bool ok_ = true;
  char buffer_[8192];
};

}  // namespace

// A variable seen in the whole of its subprogram has no scope after its name.
bool Recorder::WriteVariables(int fd) const {
  SectionOut out(fd);
  char* at = out.Start();
  at = SectionOut::Word(at, "variables ");
  at = SectionOut::Number(at, variableCount_);
  at[-1] = '\n';
  for (const Recorded& v : std::span(variables_, static_cast<std::size_t>(variableCount_))) {
    at = out.Room(at, SectionOut::kLongestRow + v.name.length);
    at = SectionOut::Number(at, v.subprogram);
    at = SectionOut::Number(at, v.offset);
    at = SectionOut::SizeAndExtra(at, v.size, v.extra);
    const Words& words = kWords.words[static_cast<int>(v.kind)][std::min<int>(v.type, kTypes)];
    at = SectionOut::Words(at, words);
    if (words.typeNumber) at = SectionOut::Number(at, v.type);
    at = SectionOut::Short(at, variableNames_ + v.name.at, v.name.length);
    if (v.from != -1) {
      *at++ = ' ';
      at = SectionOut::Number(at, v.from);
      at = SectionOut::Number(at, v.to);
      --at;
    }
    *at++ = '\n';
  }
  return out.Finish(at);
}

}  // namespace linemap
