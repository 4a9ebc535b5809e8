// The line map beside the object file: written once the object file is
// complete, staged like it, so a map is never seen half-written. A map that
// cannot be made is said in one line and the old one removed; the compile
// itself stands.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/fatal.h"
#include "driver/compiler.h"
#include "linemap/format.h"

namespace driver {

namespace {

// The size and checksum of the file as it now stands on disk. No object
// file is longer than the code's last offset allows.
bool ChecksumFile(const char* name, long& size, std::uint64_t& checksum) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t bytes[isa::kMaxFileOffset + 1];
  std::size_t got = 0;
  ssize_t n = 0;
  while (got < sizeof bytes && (n = ::read(fd, bytes + got, sizeof bytes - got)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (n < 0) return false;
  size = static_cast<long>(got);
  checksum = linemap::Checksum({bytes, got});
  return true;
}

}  // namespace

void Compiler::WriteLineMap() {
  if (stagedObject_.IsDevice()) return;  // a device or a pipe: nothing lies beside it
  const std::string mapName = linemap::MapName(objectFileName_);
  std::string problem(lines_.Overflow());
  long size = 0;
  std::uint64_t checksum = 0;
  if (problem.empty() && !ChecksumFile(objectFileName_.c_str(), size, checksum)) {
    problem = "cannot read " + objectFileName_ + ": " + std::strerror(errno);
  }
  if (problem.empty()) {
    try {
      int fd = stagedMap_.Create(mapName);
      bool written = lines_.Write(fd, size, checksum, parser_.CodeEnd - isa::kCodeAreaStart);
      if (::close(fd) != 0) written = false;
      if (!written) common::ThrowFileFailure("write", mapName);
      stagedMap_.Commit();
      return;
    } catch (const common::FileFailure& failure) {
      problem = failure.message.substr(failure.message.find("cannot "));
    }
  }
  stagedMap_.Discard(false);
  ::unlink(mapName.c_str());
  console_.WriteLine("Vantri: no line map written: " + problem);
}

}  // namespace driver
