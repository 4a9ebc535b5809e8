/*
 * Reads and writes records by number, either at offsets of the open descriptor or in bytes_, as
 * the flag given to Open decides. In memory, size_ is the extent written so far, and Complete must
 * run before Close for those bytes to reach the file. On a descriptor, Contents fills bytes_ and
 * size_ with a copy of the file. Where a failure comes without an errno, one is set before the
 * throw.
 */
#include "codegen/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/fatal.h"
#include "common/write_all.h"

namespace codegen {

void RecordFile::Open(int fd, const std::string& name, bool inMemory) {
  Close();
  fd_ = fd;
  name_ = name;
  inMemory_ = inMemory;
  size_ = 0;
}

long RecordFile::SizeInRecords() {
  if (inMemory_) return static_cast<long>(size_ / kRecordSize);
  struct stat info;
  if (::fstat(fd_, &info) != 0) common::ThrowFileFailure("read the size of", name_);
  return static_cast<long>(info.st_size / kRecordSize);
}

void RecordFile::ReadRecord(long record, std::uint8_t* data) {
  const std::size_t at = static_cast<std::size_t>(record) * kRecordSize;
  if (inMemory_) {
    // The whole record must lie within the written extent: record 2 covers bytes 256 to 383 and
    // needs size_ to be at least 384.
    if (at + kRecordSize > size_) {
      errno = EIO;
      common::ThrowFileFailure("read", name_);
    }
    std::memcpy(data, bytes_ + at, kRecordSize);
    return;
  }
  ssize_t n = ::pread(fd_, data, kRecordSize, static_cast<off_t>(at));
  if (n != kRecordSize) {
    // A short read is no system error and sets no errno, so one is supplied for the message.
    if (n >= 0) errno = EIO;
    common::ThrowFileFailure("read", name_);
  }
}

void RecordFile::WriteRecord(long record, const std::uint8_t* data) {
  const std::size_t at = static_cast<std::size_t>(record) * kRecordSize;
  if (inMemory_) {
    if (at + kRecordSize > kLongestFile) {
      errno = EFBIG;
      common::ThrowFileFailure("write", name_);
    }
    std::memcpy(bytes_ + at, data, kRecordSize);
    // Rewriting an earlier record must not shrink the file: record 3 and then record 0 leave size_
    // at 512.
    size_ = std::max(size_, at + kRecordSize);
    return;
  }
  ssize_t n = ::pwrite(fd_, data, kRecordSize, static_cast<off_t>(at));
  if (n != kRecordSize) {
    if (n >= 0) errno = ENOSPC;
    common::ThrowFileFailure("write", name_);
  }
}

void RecordFile::Complete() {
  if (!inMemory_) return;
  if (!common::WriteAll(fd_, reinterpret_cast<const char*>(bytes_), size_)) {
    common::ThrowFileFailure("write", name_);
  }
}

std::span<const std::uint8_t> RecordFile::Contents() {
  if (inMemory_) return {bytes_, size_};
  // Rounds down to whole records, so a file of 300 bytes yields 256.
  size_ = static_cast<std::size_t>(SizeInRecords()) * kRecordSize;
  if (size_ > kLongestFile) {
    size_ = 0;
    errno = EFBIG;
    common::ThrowFileFailure("read", name_);
  }
  std::size_t got = 0;
  while (got < size_) {
    ssize_t n = ::pread(fd_, bytes_ + got, size_ - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ended before the size read above was reached.
      if (n == 0) errno = EIO;
      common::ThrowFileFailure("read", name_);
    }
    got += static_cast<std::size_t>(n);
  }
  return {bytes_, size_};
}

void RecordFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before the close, so a failed close is not tried again on a descriptor number that may
  // since have been reused.
  fd_ = -1;
  if (::close(fd) != 0) common::ThrowFileFailure("close", name_);
}

}  // namespace codegen
