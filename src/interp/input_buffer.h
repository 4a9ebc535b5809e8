// A run's standard input. END_OF_FILE looks two characters ahead, taking
// the first and putting it back, and a file stream cannot always put back a
// character once it has read its next block from a pipe or a terminal; this
// buffer keeps the last character of each block in front of the next.
#pragma once

#include <streambuf>

namespace interp {

class InputBuffer : public std::streambuf {
 public:
  explicit InputBuffer(int descriptor);

 protected:
  int_type underflow() override;

 private:
  static constexpr int kBlockBytes = 4096;
  int descriptor_;
  char buffer_[1 + kBlockBytes];  // [0] the character read last, then the block
};

}  // namespace interp
