#include "isa/object_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace isa {

namespace {

std::string TooLong() { return "longer than any object file (" + std::to_string(kLongestObjectFile) + " bytes)"; }

// Reads to the end of the file or to one byte past the longest object file.
std::string ReadAll(int fd, std::vector<std::uint8_t>& bytes) {
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const std::size_t room = kLongestObjectFile + 1 - bytes.size();
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, room));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return {};
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > kLongestObjectFile) return TooLong();
  }
}

}  // namespace

std::string ReadObjectFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // A pipe with no writer would hold the open for ever; once open, a pipe
  // is read as it comes, up to the longest object file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat info;
  std::string reason;
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > kLongestObjectFile) {
    reason = TooLong();
  } else {
    reason = ReadAll(fd, bytes);
  }
  ::close(fd);
  if (!reason.empty()) bytes.clear();
  return reason;
}

}  // namespace isa
