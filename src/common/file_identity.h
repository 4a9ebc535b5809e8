// Which file a name leads to: two names of one file have the same device and
// inode, whatever links or paths lead there.
#pragma once

#include <sys/types.h>

namespace common {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace common
