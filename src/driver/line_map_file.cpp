// The line map beside the object file: written once the object file is
// complete, staged like it, so a map is never seen half-written. A map that
// cannot be made is said in one line and the old one removed; the compile
// itself stands.
#include <unistd.h>

#include <string>

#include "common/fatal.h"
#include "driver/compiler.h"
#include "linemap/format.h"

namespace driver {

void Compiler::WriteLineMap() {
  if (stagedObject_.IsDevice()) return;  // a device or a pipe: nothing lies beside it
  const std::string mapName = linemap::MapName(objectFileName_);
  std::string problem(lines_.Overflow());
  if (problem.empty()) {
    try {
      int fd = stagedMap_.Create(mapName);
      bool written = lines_.Write(fd, static_cast<long>(objectBytes_.size()), linemap::Checksum(objectBytes_),
                                  parser_.CodeEnd - isa::kCodeAreaStart);
      if (::close(fd) != 0) written = false;
      if (!written) common::ThrowFileFailure("write", mapName);
      stagedMap_.Commit();
      return;
    } catch (const common::FileFailure& failure) {
      problem = failure.message.substr(failure.message.find("cannot "));
    }
  }
  stagedMap_.Discard(false);
  RemoveLineMap();
  console_.WriteLine("Vantri: no line map written: " + problem);
}

// The map of the object file's name goes, so that none is left that
// describes another object file.
void Compiler::RemoveLineMap() { ::unlink(linemap::MapName(objectFileName_).c_str()); }

}  // namespace driver
