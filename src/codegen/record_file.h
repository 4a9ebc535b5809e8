// A file of 128-byte records opened for random access. Every failed
// operation throws FileFailure naming the file.
#pragma once

#include <cstdint>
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

  // Creates the file empty (an existing one is truncated), for reading and writing.
  void Create(const char* name);
  bool IsOpen() const { return fd_ >= 0; }
  // False when the name led to a device or a pipe rather than a file.
  bool IsRegular() const { return regular_; }
  // The number of whole records the file holds now.
  long SizeInRecords();
  void ReadRecord(long record, std::uint8_t* data);
  // A write past the end extends the file.
  void WriteRecord(long record, const std::uint8_t* data);
  // Closes the file, reporting a failed close.
  void Close();

 private:
  int fd_ = -1;
  bool regular_ = false;
  std::string name_;  // whole, for the failure message
};

}  // namespace codegen
