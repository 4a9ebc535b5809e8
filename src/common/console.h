// The console: a buffered output stream and the input of typed corrections.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kLineBreak = "\r\n";

class OutStream {
 public:
  virtual ~OutStream() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void Flush() = 0;
  void WriteNumber(long value);
  // The text, then a line break. Where the stream's buffer has room for
  // both, they go straight into it, without a call of the stream's own: the
  // echo writes every source line this way.
  void WriteLine(std::string_view text = {}) {
    const std::size_t n = text.size();
    if (n + kLineBreak.size() <= static_cast<std::size_t>(end_ - put_)) {
      std::memcpy(put_ + n, kLineBreak.data(), kLineBreak.size());
      if (n != 0) std::memcpy(put_, text.data(), n);
      put_ += n + kLineBreak.size();
      return;
    }
    Write(text);
    Write(kLineBreak);
  }
  // True when the stream's buffer has room for `n` more bytes, which a
  // writer may then put at Next itself, ending a line with EndLineAt.
  bool HasRoom(std::size_t n) const { return n <= static_cast<std::size_t>(end_ - put_); }
  char* Next() const { return put_; }
  // The line break at `at`, just after text put from Next, which the
  // stream then holds with the break.
  void EndLineAt(char* at) {
    std::memcpy(at, kLineBreak.data(), kLineBreak.size());
    put_ = at + kLineBreak.size();
  }

 protected:
  // A buffered stream's room: its next byte goes to put_ and the buffer
  // ends at end_. Both stay null in a stream without a buffer of this kind.
  char* put_ = nullptr;
  char* end_ = nullptr;
};

class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Reads one typed line without its line end; false only when not even a
  // line end is left (a last line without one is still a line).
  virtual bool ReadLine(std::string& line) = 0;
};

// Standard output through a fixed buffer, written when full or flushed.
class FdOut : public OutStream {
 public:
  explicit FdOut(int fd) : fd_(fd) {
    put_ = buffer_;
    end_ = buffer_ + sizeof buffer_;
  }
  FdOut(const FdOut&) = delete;
  FdOut& operator=(const FdOut&) = delete;
  ~FdOut() override { Flush(); }
  void Write(std::string_view text) override;
  void Flush() override;

 private:
  int fd_;
  char buffer_[8192];
};

// Replies read from a file descriptor (standard input).
class FdReplies : public ReplyStream {
 public:
  explicit FdReplies(int fd) : fd_(fd) {}
  bool ReadLine(std::string& line) override;

 private:
  bool Fill();
  int fd_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  char buffer_[4096];
};

// Console output kept in memory, for tests and the fuzzer. A small buffer
// goes in front of the text, as in front of standard output, so that lines
// are put both into the buffer and past its end.
class StringOut : public OutStream {
 public:
  StringOut() {
    put_ = buffer_;
    end_ = buffer_ + sizeof buffer_;
  }
  StringOut(const StringOut&) = delete;
  StringOut& operator=(const StringOut&) = delete;
  void Write(std::string_view text) override {
    Drain();
    text_.append(text);
  }
  void Flush() override {
    Drain();
    ++flushes_;
  }
  const std::string& Text() {
    Drain();
    return text_;
  }
  int Flushes() const { return flushes_; }

 private:
  void Drain() {
    text_.append(buffer_, static_cast<std::size_t>(put_ - buffer_));
    put_ = buffer_;
  }
  std::string text_;
  int flushes_ = 0;
  char buffer_[600];
};

// Replies given in advance, one per line.
class StringReplies : public ReplyStream {
 public:
  explicit StringReplies(std::string text) : text_(std::move(text)) {}
  bool ReadLine(std::string& line) override;
  int LinesRead() const { return read_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  int read_ = 0;
};

}  // namespace common
