#include "common/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace common {

namespace {
constexpr char kEndMark = 26;
}

void ThrowFileFailure(const std::string& action, const std::string& name) {
  throw FileFailure{"Vantri: cannot " + action + " " + name + ": " + std::strerror(errno)};
}

void TextFile::Open(const char* name) {
  Close();
  std::strncpy(name_, name, kMaxLine);
  fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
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

void TextFile::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) return;
  bool lastWasCr = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    char c = buffer_[pos_];
    if (c == kEndMark) {
      ended_ = true;
      break;
    }
    ++pos_;
    if (c == '\n') break;
    lastWasCr = c == '\r' && line.size() < kMaxLine;
    if (line.size() < kMaxLine) line.push_back(c);
  }
  if (lastWasCr) line.pop_back();
}

}  // namespace common
