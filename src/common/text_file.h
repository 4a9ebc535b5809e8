// A text file read line by line, as sources and the dictionary are read.
// A line ends at LF, one CR before it is dropped, and the byte 26 (Ctrl-Z)
// ends the file wherever it stands. Lines keep at most 255 characters; a
// line longer than kLongestLine, which no real text has and an endless input
// such as /dev/zero gives, ends the run with a FileFailure naming the line.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/file_identity.h"

namespace common {

inline constexpr std::size_t kMaxLine = 255;

// Sixteen bytes taken as one value, compared bytewise at once.
using SixteenBytes = char __attribute__((vector_size(16)));
inline constexpr std::size_t kLongestLine = 1 << 20;

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { Close(); }

  // Opens the named file; a failure throws FileFailure.
  void Open(std::string_view name);
  bool IsOpen() const { return fd_ >= 0; }
  // The open file's device and inode.
  FileIdentity Identity() const;
  // True when no further line can be read. Text is left before the block's
  // stop only while the file is open and has not ended.
  bool AtEnd() { return BlockDone() && NothingLeft(); }
  // True when no line is left before the block's stop, so that AtEnd may
  // read the next block over the lines read before.
  bool BlockDone() const { return pos_ == stop_; }
  // The next line followed by `end`, as one text; at the end of the file
  // `end` alone. The text stays valid until the next read or Close.
  // The usual line lies whole in the block with its LF. Its CR is dropped
  // before it is cut, which keeps the same characters as cutting first and
  // dropping the CR only from a line that was not cut. `end` is written over
  // the block's byte after the kept text (the CR, the LF or a character cut
  // off), which is never read again, so the caller copies line and
  // terminator at once.
  std::string_view NextLine(char end) {
    if (pos_ != stop_) {
      char* start = buffer_ + pos_;
      const void* lf = std::memchr(start, '\n', stop_ - pos_);
      if (lf != nullptr) {
        const std::size_t n = std::min(TakeLine(start, static_cast<const char*>(lf)), kMaxLine);
        start[n] = end;
        return {start, n + 1};
      }
    }
    return GatherLine(end);
  }
  // As NextLine for a line that lies whole in the block with its LF among
  // its first kCopyRoom bytes, its text also copied to `copy`, which has
  // room for kCopyRoom bytes, of which those past the text are left
  // undefined. Any other line is not read: the view is then null, and
  // NextLine reads it.
  // The block is read sixteen bytes at a time, each piece stored to the
  // copy as it is searched for the LF: a line costs one pass instead of a
  // search and a copy. A piece may run past the block's stop into its slack.
  static constexpr std::size_t kCopyRoom = kMaxLine + 1;
  std::string_view NextLineCopied(char end, char* copy) {
    if constexpr (std::endian::native != std::endian::little) return {};
    using Piece = SixteenBytes;
    constexpr Piece kLineFeeds = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                                  '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    char* start = buffer_ + pos_;
    const std::size_t left = stop_ - pos_;
    const std::size_t searched = std::min(left, kCopyRoom);
    for (std::size_t at = 0; at < searched; at += sizeof(Piece)) {
      Piece piece;
      std::memcpy(&piece, start + at, sizeof piece);
      std::memcpy(copy + at, &piece, sizeof piece);
      const Piece found = piece == kLineFeeds;  // 0xff in each LF's byte
      std::uint64_t halves[2];
      std::memcpy(halves, &found, sizeof halves);
      std::size_t n;
      if (halves[0] != 0) {
        n = at + static_cast<unsigned>(std::countr_zero(halves[0])) / 8;
      } else if (halves[1] != 0) {
        n = at + 8 + static_cast<unsigned>(std::countr_zero(halves[1])) / 8;
      } else {
        continue;
      }
      if (n >= left) break;
      n = TakeLine(start, start + n);  // below kCopyRoom, so not cut
      start[n] = end;
      return {start, n + 1};
    }
    return {};
  }
  // Reads the next line into `line`; at the end of the file it is empty.
  void ReadLine(std::string& line) {
    std::string_view text = NextLine('\0');
    line.assign(text.data(), text.size() - 1);
  }
  void Close();
  // The bytes read from the file so far, in whole blocks.
  std::size_t BytesRead() const { return bytesRead_; }

 private:
  // The block is taken up to the LF at `lf` that ends the line at `start`;
  // its length without a CR before the LF.
  std::size_t TakeLine(const char* start, const char* lf) {
    std::size_t n = static_cast<std::size_t>(lf - start);
    pos_ += n + 1;
    ++lines_;
    return n > 0 && lf[-1] == '\r' ? n - 1 : n;
  }
  bool NothingLeft();
  bool Fill();
  std::string_view GatherLine(char end);
  int fd_ = -1;
  bool ended_ = false;
  std::size_t pos_ = 0;
  std::size_t stop_ = 0;  // the end mark in this block, else the block's end
  std::size_t end_ = 0;
  std::size_t lines_ = 0;      // the lines returned so far
  std::size_t bytesRead_ = 0;
  std::string name_;  // whole, for the failure message
  char joined_[kMaxLine + 1];  // a line that runs over the block's end, and `end`
  // The block, then the slack that a word read at its last bytes takes,
  // kept zero.
  static constexpr std::size_t kBlock = 4096;
  static constexpr std::size_t kSlack = 16;
  char buffer_[kBlock + kSlack];
};

}  // namespace common
