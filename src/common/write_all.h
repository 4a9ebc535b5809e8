// Writing a buffer whole to a file descriptor, as every writer of the tools
// does: a write cut short is continued and an interrupted one repeated.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace common {

// False when the file takes no more; errno then says why (ENOSPC when a
// write took nothing without an error).
inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace common
