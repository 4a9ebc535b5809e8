// The line map beside the object file: written once the object file is
// complete, into a temporary file renamed over the old map, so a map is never
// seen half-written. A map that cannot be made is said in one line and the
// old one removed; the compile itself stands.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/compiler.h"
#include "linemap/format.h"

namespace driver {

namespace {

// The size and checksum of the file as it now stands on disk.
bool ChecksumFile(const char* name, long& size, std::uint32_t& checksum) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t buffer[4096];
  checksum = linemap::kChecksumStart;
  size = 0;
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    linemap::AddToChecksum(checksum, {buffer, static_cast<std::size_t>(got)});
    size += got;
  }
  ::close(fd);
  return got == 0;
}

}  // namespace

void Compiler::WriteLineMap() {
  if (!removeObject_) return;  // a device or a pipe: nothing lies beside it
  const std::string mapName = linemap::MapName(objectFileName_);
  std::string problem(lines_.Overflow());
  long size = 0;
  std::uint32_t checksum = 0;
  if (problem.empty() && !ChecksumFile(objectFileName_.c_str(), size, checksum)) {
    problem = "cannot read " + objectFileName_ + ": " + std::strerror(errno);
  }
  if (problem.empty()) {
    std::string temporary = mapName + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    bool written = fd >= 0 && lines_.Write(fd, size, checksum, parser_.CodeEnd - isa::kCodeAreaStart);
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (written && ::rename(temporary.c_str(), mapName.c_str()) == 0) return;
    problem = "cannot write " + mapName + ": " + std::strerror(errno);
    if (fd >= 0) ::unlink(temporary.c_str());
  }
  ::unlink(mapName.c_str());
  console_.WriteLine("Vantri: no line map written: " + problem);
}

}  // namespace driver
