#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace common {

namespace {
constexpr char kEndMark = 26;
}

void TextFile::Open(std::string_view name) {
  Close();
  name_ = name;
  fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ThrowFileFailure("open", name_);
  ended_ = false;
  pos_ = end_ = 0;
}

void TextFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextFile::Fill() {
  if (ended_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileFailure("read", name_);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool TextFile::AtEnd() {
  if (fd_ < 0 || ended_) return true;
  if (pos_ == end_ && !Fill()) return true;
  if (buffer_[pos_] == kEndMark) ended_ = true;
  return ended_;
}

// Takes the line a buffer-full at a time: memchr finds its end, and the
// characters up to it are appended at once, as far as the line has room.
void TextFile::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) return;
  std::size_t taken = 0;  // characters of the line before its end, kept or not
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    const char* start = buffer_ + pos_;
    std::size_t n = end_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', n));
    if (lf != nullptr) n = static_cast<std::size_t>(lf - start);
    const char* mark = static_cast<const char*>(std::memchr(start, kEndMark, n));
    if (mark != nullptr) n = static_cast<std::size_t>(mark - start);
    if (line.size() < kMaxLine) line.append(start, std::min(n, kMaxLine - line.size()));
    taken += n;
    pos_ += n;
    if (mark != nullptr) {
      ended_ = true;
      break;
    }
    if (lf != nullptr) {
      ++pos_;
      break;
    }
  }
  // A CR that ends the line is dropped when it was kept, that is when
  // nothing of the line was cut.
  if (taken == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace common
