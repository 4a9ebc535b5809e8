// What the source reader tells about the files it opens. The line map
// implements it in its own library, which the reader cannot see directly.
#pragma once

#include <string_view>

namespace common {

class SourceFiles {
 public:
  virtual ~SourceFiles() = default;
  // Called as each source file is opened, with its name as given; returns
  // the number that names the file from then on.
  virtual int FileOpened(std::string_view name) = 0;
};

}  // namespace common
