#include "common/fatal.h"

#include <cerrno>
#include <cstring>

namespace common {

// The message names the action, the file and the system's reason (errno).
void ThrowFileFailure(const std::string& action, const std::string& name) {
  throw FileFailure{"Vantri: cannot " + action + " " + name + ": " + std::strerror(errno)};
}

void ThrowObjectIsInput(const std::string& objectName, const std::string& file) {
  throw FileFailure{"Vantri: cannot create " + objectName + ": it is the file " + file, exitFileFailure, true};
}

}  // namespace common
