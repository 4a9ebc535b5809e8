// Reading a whole object file for the tools that take one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isa/object_format.h"

namespace isa {

// HighBlock is one word, so no object file is longer.
inline constexpr std::size_t kLongestObjectFile = 65535u * kRecordSize;

// Reads the file at `path` into `bytes`. Returns the reason when it cannot:
// the system's (a missing file, a folder, no permission), or that the input
// is longer than any object file, found before more than one byte past the
// longest is read, so an endless device is refused too. Empty on success.
std::string ReadObjectFile(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace isa
