#include "linemap/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/write_all.h"
#include "linemap/decimal.h"

namespace linemap {

namespace {

// The rows of most statements: a small step of code address, a line step
// of 0 to 3, the same file and no mark. Each is one copy of its whole text,
// line end included, its length in the last byte.
constexpr std::uint32_t kShortAddressSteps = 64;
constexpr std::uint32_t kShortLineSteps = 4;

struct ShortRowTable {
  char text[kShortAddressSteps][kShortLineSteps][8];
};

constexpr ShortRowTable MakeShortRowTable() {
  ShortRowTable table{};
  for (std::uint32_t step = 0; step < kShortAddressSteps; ++step) {
    for (std::uint32_t lines = 0; lines < kShortLineSteps; ++lines) {
      char* text = table.text[step][lines];
      int n = 0;
      if (step >= 10) text[n++] = static_cast<char>('0' + step / 10);
      text[n++] = static_cast<char>('0' + step % 10);
      text[n++] = ' ';
      text[n++] = static_cast<char>('0' + lines);
      text[n++] = '\n';
      text[7] = static_cast<char>(n);
    }
  }
  return table;
}

constexpr ShortRowTable kShortRows = MakeShortRowTable();

// The marks' words in eight bytes each, copied whole.
struct PaddedMarkWords {
  char words[std::size(kMarkWords)][8];
};

constexpr PaddedMarkWords MakePaddedMarkWords() {
  PaddedMarkWords table{};
  for (std::size_t mark = 0; mark < std::size(kMarkWords); ++mark) {
    if (kMarkWords[mark].size() > 8) throw "a mark's word takes more than eight bytes";
    for (std::size_t i = 0; i < kMarkWords[mark].size(); ++i) table.words[mark][i] = kMarkWords[mark][i];
  }
  return table;
}

constexpr PaddedMarkWords kPaddedMarks = MakePaddedMarkWords();

// The map's text through a fixed buffer, written out when full. Numbers
// are put straight into the buffer: the table has a row for nearly every
// source line, and this is on the compile's path.
class MapOut {
 public:
  static constexpr std::size_t kLongestRow = 48;

  explicit MapOut(int fd) : fd_(fd) {}

  void Text(std::string_view text) {
    while (!text.empty()) {
      Room(1);
      std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  // A number and the character after it.
  void Field(std::uint32_t value, char after) {
    Room(kLongestRow);
    char* at = buffer_ + used_;
    at = Small(at, value);
    *at++ = after;
    used_ = static_cast<std::size_t>(at - buffer_);
  }
  // The rows of the line table: the steps of code address and line from the
  // row before, the file where it changes, the mark's word if any. Most
  // rows are short ones of the table, and the buffer is checked once for a
  // run of rows.
  void Rows(const Recorder::Row* rows, int count) {
    constexpr int kRun = 64;
    static_assert(kRun * kLongestRow <= sizeof buffer_);
    int address = 0;
    int line = 0;
    int file = 0;
    for (int first = 0; first < count; first += kRun) {
      Room(kRun * kLongestRow);
      char* at = buffer_ + used_;
      for (const Recorder::Row* row = rows + first; row != rows + std::min(count, first + kRun); ++row) {
        const auto addressStep = static_cast<std::uint32_t>(row->address - address);  // never negative
        int lineStep = row->line - line;
        address = row->address;
        line = row->line;
        if (addressStep < kShortAddressSteps && static_cast<std::uint32_t>(lineStep) < kShortLineSteps &&
            row->file == file && row->mark == Mark::Statement) {
          const char* text = kShortRows.text[addressStep][lineStep];
          std::memcpy(at, text, 8);
          at += text[7];
          continue;
        }
        at = Small(at, addressStep);
        *at++ = ' ';
        if (lineStep < 0) {
          *at++ = '-';
          lineStep = -lineStep;
        }
        at = Small(at, static_cast<std::uint32_t>(lineStep));
        if (row->file != file) {
          *at++ = ' ';
          at = Small(at, row->file);
          file = row->file;
        }
        if (row->mark != Mark::Statement) {
          const int mark = static_cast<int>(row->mark);
          *at++ = ' ';
          std::memcpy(at, kPaddedMarks.words[mark], 8);
          at += kMarkWords[mark].size();
        }
        *at++ = '\n';
      }
      used_ = static_cast<std::size_t>(at - buffer_);
    }
  }
  void Hex(std::uint64_t value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    Text({digits, static_cast<std::size_t>(result.ptr - digits)});
  }
  // Makes room for `n` bytes.
  void Room(std::size_t n) {
    if (used_ + n > sizeof buffer_) Drain();
  }
  bool Finish() {
    Drain();
    return ok_;
  }

 private:
  // Below 1000 from a table of each number's digits, its length in the
  // fourth byte: four bytes are copied and the length kept. The steps of
  // nearly every row are there; on the largest program of the compile
  // benchmark, std::to_chars for every number costs 23 instructions more a
  // source line (the map's text about 300,000 instructions instead of 190,000).
  static char* Small(char* at, std::uint32_t value) { return Decimal(at, value); }

  void Drain() {
    if (ok_) ok_ = common::WriteAll(fd_, buffer_, used_);
    used_ = 0;
  }

  int fd_;
  bool ok_ = true;
  std::size_t used_ = 0;
  char buffer_[4096];
};

// Up to eight bytes as a little-endian word, missing bytes zero.
std::uint64_t LittleEndianWord(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little && n == 8) {
    std::memcpy(&word, bytes, 8);
    return word;
  }
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

}  // namespace

// Eight bytes at a time; the last word is padded with zeros. Whole records
// go four words to a step: the object file is read back on every compile.
std::uint64_t Checksum(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  std::uint64_t sum = 14695981039346656037u;
  std::size_t at = 0;
  for (; at + 32 <= bytes.size(); at += 32) {
    sum = (sum ^ LittleEndianWord(bytes.data() + at, 8)) * kPrime;
    sum = (sum ^ LittleEndianWord(bytes.data() + at + 8, 8)) * kPrime;
    sum = (sum ^ LittleEndianWord(bytes.data() + at + 16, 8)) * kPrime;
    sum = (sum ^ LittleEndianWord(bytes.data() + at + 24, 8)) * kPrime;
  }
  for (; at < bytes.size(); at += 8) {
    sum = (sum ^ LittleEndianWord(bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at))) * kPrime;
  }
  return sum;
}

// The overflow messages are literals, so that saying one allocates nothing.
static_assert(kMaxFiles == 32 && kNameBytes == 16384 && kMaxRows == 32768);

void Recorder::Reset() {
  namesUsed_ = fileCount_ = subprogramCount_ = enteredCount_ = rowCount_ = 0;
  variableNamesUsed_ = variableCount_ = spelled_ = scopeDepth_ = 0;
  overflow_ = {};
}

bool Recorder::StoreName(std::string_view text, Name& name) {
  if (text.size() > static_cast<std::size_t>(kNameBytes - namesUsed_)) {
    overflow_ = "the names of its files and subprograms take more than 16384 bytes";
    return false;
  }
  std::memcpy(names_ + namesUsed_, text.data(), text.size());
  name = {static_cast<std::uint16_t>(namesUsed_), static_cast<std::uint16_t>(text.size())};
  namesUsed_ += static_cast<int>(text.size());
  return true;
}

// A file included twice keeps the number it was given first.
int Recorder::FileOpened(std::string_view name) {
  for (int n = 1; n <= fileCount_; ++n) {
    if (NameText(files_[n]) == name) return n;
  }
  if (fileCount_ == kMaxFiles) {
    overflow_ = "more than 32 source files";
    return 0;
  }
  // A line end in a name would end its line of the map.
  if (name.find('\n') != std::string_view::npos) {
    overflow_ = "a source file name holds a line end";
    return 0;
  }
  if (!StoreName(name, files_[fileCount_ + 1])) return 0;
  return ++fileCount_;
}

void Recorder::Subprogram(int number, std::string_view name, int file, int line) {
  if (number < 1 || number > kMaxSubprograms) return;
  Declared& declared = subprograms_[number];
  if (!StoreName(name, declared.name)) declared.name = {};
  declared.file = static_cast<std::uint8_t>(file);
  declared.line = line;
  if (number > subprogramCount_) subprogramCount_ = number;
}

void Recorder::Entry(int number, int address) {
  if (number < 1 || number > subprogramCount_ || enteredCount_ == kMaxSubprograms) return;
  Declared& declared = subprograms_[number];
  declared.start = static_cast<std::int16_t>(address);
  entered_[enteredCount_++] = static_cast<std::int16_t>(number);
  AddRow(address, declared.file, declared.line, Mark::Entry);
}

void Recorder::RowsFull() { overflow_ = "more than 32768 statements"; }

bool Recorder::Write(int fd, long objectSize, std::uint64_t checksum, int codeLength) const {
  // Each subprogram's code runs to the next one's entry: the code area holds
  // the bodies one after another.
  int end[kMaxSubprograms + 1] = {};
  for (int i = 0; i < enteredCount_; ++i) {
    end[entered_[i]] = i + 1 < enteredCount_ ? subprograms_[entered_[i + 1]].start : codeLength;
  }
  MapOut out(fd);
  out.Text(kFirstLine);
  out.Text("\nobject ");
  out.Field(static_cast<std::uint32_t>(objectSize), ' ');
  out.Hex(checksum);
  out.Text("\nfiles ");
  out.Field(fileCount_, '\n');
  for (int n = 1; n <= fileCount_; ++n) {
    out.Field(n, ' ');
    out.Text(NameText(files_[n]));
    out.Text("\n");
  }
  out.Text("subprograms ");
  out.Field(subprogramCount_, '\n');
  for (int n = 1; n <= subprogramCount_; ++n) {
    const Declared& declared = subprograms_[n];
    out.Field(n, ' ');
    out.Field(declared.start, ' ');
    out.Field(end[n], ' ');
    out.Text(NameText(declared.name));
    out.Text("\n");
  }
  out.Text("lines ");
  out.Field(rowCount_, '\n');
  out.Rows(rows_, rowCount_);
  return out.Finish() && WriteVariables(fd);
}

}  // namespace linemap
