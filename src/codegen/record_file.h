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

  // Takes over `fd`, an empty file open for reading and writing, known to
  // the user as `name`.
  void Open(int fd, const std::string& name);
  bool IsOpen() const { return fd_ >= 0; }
  // The number of whole records the file holds now.
  long SizeInRecords();
  void ReadRecord(long record, std::uint8_t* data);
  // A write past the end extends the file.
  void WriteRecord(long record, const std::uint8_t* data);
  // Closes the file, reporting a failed close.
  void Close();

 private:
  int fd_ = -1;
  std::string name_;  // whole, for the failure message
};

}  // namespace codegen
