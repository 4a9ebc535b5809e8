#include "interp/input_buffer.h"

#include <cerrno>

#include <unistd.h>

namespace interp {

InputBuffer::InputBuffer(int descriptor) : descriptor_(descriptor) { setg(buffer_, buffer_ + 1, buffer_ + 1); }

// A read that fails ends the input, as the end of the file does.
InputBuffer::int_type InputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  buffer_[0] = gptr()[-1];
  ssize_t count;
  do {
    count = ::read(descriptor_, buffer_ + 1, kBlockBytes);
  } while (count < 0 && errno == EINTR);
  setg(buffer_, buffer_ + 1, buffer_ + 1 + (count > 0 ? count : 0));
  return count > 0 ? traits_type::to_int_type(buffer_[1]) : traits_type::eof();
}

}  // namespace interp
