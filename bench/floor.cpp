// The floor of a compile run: a process that only starts, reads its source
// line by line and writes one 128-byte record, with POSIX reads and writes
// and no iostreams. What Vantri costs beyond this is the compiling itself.
//
//   floor {infile} {outfile}
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kMaxLine = 255;

// Reads the file and folds every line into the record, so that no line
// can be skipped unread; returns the number of lines, or -1.
long ReadLines(int fd, std::uint8_t* record) {
  char buffer[4096];
  char line[kMaxLine];
  std::size_t used = 0;
  long lines = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return -1;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      if (c != '\n') {
        if (used < kMaxLine) line[used++] = c;
        continue;
      }
      ++lines;
      for (std::size_t k = 0; k < used; ++k) record[k % kRecordSize] ^= static_cast<std::uint8_t>(line[k]);
      used = 0;
    }
  }
  return used > 0 ? lines + 1 : lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) return 3;
  std::uint8_t record[kRecordSize] = {};
  long lines = ReadLines(in, record);
  ::close(in);
  if (lines < 0) return 3;
  record[0] = static_cast<std::uint8_t>(lines & 0xFF);
  record[1] = static_cast<std::uint8_t>((lines >> 8) & 0xFF);
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return 3;
  bool written = ::pwrite(out, record, kRecordSize, 0) == static_cast<ssize_t>(kRecordSize);
  return ::close(out) == 0 && written ? 0 : 3;
}
