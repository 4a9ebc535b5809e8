#include "codegen/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace codegen {

void RecordFile::Open(int fd, const std::string& name) {
  Close();
  fd_ = fd;
  name_ = name;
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
