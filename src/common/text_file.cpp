#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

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
  lines_ = bytesRead_ = 0;
}

FileIdentity TextFile::Identity() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) ThrowFileFailure("read", name_);
  return {info.st_dev, info.st_ino};
}

void TextFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = stop_ = end_ = 0;
}

// The end mark is looked for once per block: lines are then taken only up
// to `stop_`, and reaching it when it lies inside the block ends the file.
bool TextFile::Fill() {
  if (ended_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileFailure("read", name_);
    if (n == 0) {
      ended_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    bytesRead_ += end_;
    std::memset(buffer_ + end_, 0, kSlack);
    const void* mark = std::memchr(buffer_, kEndMark, end_);
    stop_ = mark != nullptr ? static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_) : end_;
    return true;
  }
}

// Called when the block has no text left before its stop: the file ends at
// a mark, at its end, or at a mark that begins the next block.
bool TextFile::NothingLeft() {
  if (fd_ < 0 || ended_) return true;
  if (stop_ < end_ || !Fill() || stop_ == 0) ended_ = true;
  return ended_;
}

// A line that ends at the end mark, at the end of the file or in a later
// block: its pieces are gathered in `joined_`, as far as the line has room.
std::string_view TextFile::GatherLine(char end) {
  if (AtEnd()) {
    joined_[0] = end;
    return {joined_, 1};
  }
  std::size_t kept = 0;
  std::size_t taken = 0;  // characters of the line before its end, kept or not
  for (;;) {
    if (pos_ == stop_) {
      if (stop_ < end_) {
        ended_ = true;
        break;
      }
      if (!Fill()) break;
      continue;
    }
    const char* start = buffer_ + pos_;
    std::size_t n = stop_ - pos_;
    const void* lf = std::memchr(start, '\n', n);
    if (lf != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    std::size_t room = std::min(n, kMaxLine - kept);
    std::memcpy(joined_ + kept, start, room);
    kept += room;
    taken += n;
    pos_ += n;
    if (taken > kLongestLine) {
      throw FileFailure{"Vantri: cannot read " + name_ + ": line " + std::to_string(lines_ + 1) +
                        " is longer than " + std::to_string(kLongestLine) + " characters"};
    }
    if (lf != nullptr) {
      ++pos_;
      break;
    }
  }
  // A CR that ends the line is dropped when it was kept, that is when
  // nothing of the line was cut.
  if (taken == kept && kept > 0 && joined_[kept - 1] == '\r') --kept;
  joined_[kept] = end;
  ++lines_;
  return {joined_, kept + 1};
}

}  // namespace common
