#include "common/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/write_all.h"

namespace common {

namespace {
// A reply keeps 255 characters, plus room for the CR that a CR LF line end leaves.
constexpr std::size_t kMaxReply = 255;
}  // namespace

void OutStream::WriteNumber(long value) {
  char digits[24];
  int n = 0;
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  Write(std::string_view(text, static_cast<std::size_t>(n)));
}

void FdOut::Write(std::string_view text) {
  if (text.empty()) return;
  if (text.size() <= static_cast<std::size_t>(end_ - put_)) {  // the usual case: it fits
    std::memcpy(put_, text.data(), text.size());
    put_ += text.size();
    return;
  }
  while (!text.empty()) {
    if (put_ == end_) Flush();
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(end_ - put_));
    std::memcpy(put_, text.data(), n);
    put_ += n;
    text.remove_prefix(n);
  }
}

// A console that cannot be written (a closed pipe) loses its text; the
// compilation itself still completes and reports through its exit status.
void FdOut::Flush() {
  common::WriteAll(fd_, buffer_, static_cast<std::size_t>(put_ - buffer_));
  put_ = buffer_;
}

bool FdReplies::Fill() {
  if (atEnd_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      atEnd_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool FdReplies::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    any = true;
    char c = buffer_[pos_++];
    if (c == '\n') break;
    if (line.size() <= kMaxReply) line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool StringReplies::ReadLine(std::string& line) {
  line.clear();
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  line.assign(text_, pos_, end - pos_);
  pos_ = end + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++read_;
  return true;
}

}  // namespace common
