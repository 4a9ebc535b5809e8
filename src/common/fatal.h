// The two ways a run stops early. Both unwind to the driver, which closes the
// files, removes an incomplete object file and returns the exit status.
#pragma once

#include <string>

#include "common/codes.h"

namespace common {

// Thrown after the report has been written to the console.
struct FatalStop {
  int status;
};

// A file operation failed; the message names the file and the reason.
struct FileFailure {
  std::string message;
  int status = exitFileFailure;
  bool objectIsInput = false;  // the earlier object file is a file the run reads: keep it
};

[[noreturn]] void ThrowFileFailure(const std::string& action, const std::string& name);
// The object file's name leads to `file`, which the run reads.
[[noreturn]] void ThrowObjectIsInput(const std::string& objectName, const std::string& file);

}  // namespace common
