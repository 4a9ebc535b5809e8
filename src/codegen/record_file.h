// A file of 128-byte records opened for random access. Every failed
// operation throws FileFailure naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/text_file.h"
#include "isa/object_format.h"

namespace codegen {

using isa::kRecordSize;

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() { Close(); }

  // Takes over `fd`, an empty file open for reading and writing, known to
  // the user as `name`. With `inMemory` the records are kept in memory and
  // reach `fd` only at Complete: a device cannot be read back or written at
  // an offset, and it then gets the finished file whole or nothing.
  void Open(int fd, const std::string& name, bool inMemory = false);
  bool IsOpen() const { return fd_ >= 0; }
  // The number of whole records the file holds now.
  long SizeInRecords();
  void ReadRecord(long record, std::uint8_t* data);
  // A write past the end extends the file.
  void WriteRecord(long record, const std::uint8_t* data);
  // Every record is written: the records kept in memory go to the file.
  void Complete();
  // The file's bytes as they stand, read back through the open file or
  // taken from memory; they stay valid, also after the close, until the
  // next Open or Contents.
  std::span<const std::uint8_t> Contents();
  // Closes the file, reporting a failed close. Records still in memory are dropped.
  void Close();

 private:
  // No record lies past the one that holds the last file offset.
  static constexpr std::size_t kLongestFile = (isa::kMaxFileOffset / kRecordSize + 1) * kRecordSize;

  int fd_ = -1;
  bool inMemory_ = false;
  std::uint8_t bytes_[kLongestFile];  // the records in memory, or the last Contents
  std::size_t size_ = 0;              // of bytes_
  std::string name_;  // whole, for the failure message
};

}  // namespace codegen
