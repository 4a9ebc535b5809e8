// A text file read line by line, as sources and the dictionary are read.
// A line ends at LF, one CR before it is dropped, and the byte 26 (Ctrl-Z)
// ends the file wherever it stands. Lines keep at most 255 characters.
#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr std::size_t kMaxLine = 255;

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { Close(); }

  // Opens the named file; a failure throws FileFailure.
  void Open(std::string_view name);
  bool IsOpen() const { return fd_ >= 0; }
  // True when no further line can be read.
  bool AtEnd();
  // Reads the next line into `line`; at the end of the file it is empty.
  void ReadLine(std::string& line);
  void Close();

 private:
  bool Fill();
  int fd_ = -1;
  bool ended_ = false;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string name_;  // whole, for the failure message
  char buffer_[4096];
};

}  // namespace common
