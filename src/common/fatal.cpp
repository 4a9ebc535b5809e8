#include "common/fatal.h"

#include <cerrno>
#include <cstring>

namespace common {

// The message names the action, the file and the system's reason (errno).
void ThrowFileFailure(const std::string& action, const std::string& name) {
  throw FileFailure{"Vantri: cannot " + action + " " + name + ": " + std::strerror(errno)};
}

}  // namespace common
