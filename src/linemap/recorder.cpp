#include "linemap/recorder.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace linemap {

namespace {

// The map's text through a fixed buffer, written out when full.
class MapOut {
 public:
  explicit MapOut(int fd) : fd_(fd) {}

  void Text(std::string_view text) {
    if (used_ + text.size() > sizeof buffer_) Drain();
    if (text.size() > sizeof buffer_) {
      WriteAll(text.data(), text.size());
      return;
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Number(long value, int base = 10) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    Text({digits, static_cast<std::size_t>(result.ptr - digits)});
  }
  // A number and the blank or line end after it.
  void Field(long value, char after) {
    Number(value);
    Text({&after, 1});
  }
  bool Finish() {
    Drain();
    return ok_;
  }

 private:
  void Drain() {
    WriteAll(buffer_, used_);
    used_ = 0;
  }
  void WriteAll(const char* data, std::size_t size) {
    while (ok_ && size > 0) {
      ssize_t n = ::write(fd_, data, size);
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

std::uint32_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = kChecksumStart;
  AddToChecksum(sum, bytes);
  return sum;
}

void AddToChecksum(std::uint32_t& sum, std::span<const std::uint8_t> bytes) {
  std::uint32_t h = sum;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  sum = h;
}

void Recorder::Reset() {
  namesUsed_ = fileCount_ = subprogramCount_ = enteredCount_ = rowCount_ = 0;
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

// A statement that emitted no code gives its place to what follows it.
void Recorder::AddRow(int address, int file, int line, Mark mark) {
  if (rowCount_ > 0) {
    Row& last = rows_[rowCount_ - 1];
    if (last.address == address && last.mark == Mark::Statement) --rowCount_;
  }
  if (rowCount_ == kMaxRows) {
    overflow_ = "more than 32768 lines with code";
    return;
  }
  rows_[rowCount_++] = {static_cast<std::int16_t>(address), static_cast<std::uint8_t>(file), mark, line};
}

bool Recorder::Write(int fd, long objectSize, std::uint32_t checksum, int codeLength) const {
  // Each subprogram's code runs to the next one's entry: the code area holds
  // the bodies one after another.
  int end[kMaxSubprograms + 1] = {};
  for (int i = 0; i < enteredCount_; ++i) {
    end[entered_[i]] = i + 1 < enteredCount_ ? subprograms_[entered_[i + 1]].start : codeLength;
  }
  MapOut out(fd);
  out.Text(kFirstLine);
  out.Text("\nobject ");
  out.Field(objectSize, ' ');
  out.Number(checksum, 16);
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
  for (int i = 0; i < rowCount_; ++i) {
    const Row& row = rows_[i];
    out.Field(row.address, ' ');
    out.Field(row.file, ' ');
    if (row.mark == Mark::Statement) {
      out.Field(row.line, '\n');
    } else {
      out.Field(row.line, ' ');
      out.Text(kMarkWords[static_cast<int>(row.mark)]);
      out.Text("\n");
    }
  }
  return out.Finish();
}

}  // namespace linemap
