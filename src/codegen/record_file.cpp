#include "codegen/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace codegen {

void RecordFile::Create(const char* name) {
  name_ = name;
  fd_ = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) common::ThrowFileFailure("create", name_);
  struct stat info;
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

long RecordFile::SizeInRecords() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) common::ThrowFileFailure("read the size of", name_);
  return static_cast<long>(info.st_size / kRecordSize);
}

void RecordFile::ReadRecord(long record, std::uint8_t* data) {
  ssize_t n = ::pread(fd_, data, kRecordSize, static_cast<off_t>(record) * kRecordSize);
  if (n != kRecordSize) {
    if (n >= 0) errno = EIO;
    common::ThrowFileFailure("read", name_);
  }
}

void RecordFile::WriteRecord(long record, const std::uint8_t* data) {
  ssize_t n = ::pwrite(fd_, data, kRecordSize, static_cast<off_t>(record) * kRecordSize);
  if (n != kRecordSize) {
    if (n >= 0) errno = ENOSPC;
    common::ThrowFileFailure("write", name_);
  }
}

void RecordFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) common::ThrowFileFailure("close", name_);
}

}  // namespace codegen
