// An output file that replaces its target only once it is complete. It is
// written under a temporary name in the target's folder and renamed onto the
// target at the commit, so the target's name holds the earlier file or the
// whole new one, never a part, and no other file is truncated on the way.
#pragma once

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>

#include "common/file_identity.h"

namespace common {

// The signals that end a run from outside; their handler removes the
// temporary files before the run ends.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The names of the temporary files that exist now, in fixed storage, so that
// a signal handler may read them: RemoveAll is async-signal-safe. The names
// change only while the ending signals are blocked.
class TemporaryFiles {
 public:
  static constexpr int kSlots = 2;  // the object file and one companion file
  static constexpr std::size_t kNameSize = 4096;

  // The slot that now holds `name`; -1 when none is free or the name is too long.
  int Add(const std::string& name);
  void Remove(int slot) { names_[slot][0] = '\0'; }
  // Unlinks every file listed.
  void RemoveAll() const;

 private:
  char names_[kSlots][kNameSize] = {};
};

class StagedFile {
 public:
  explicit StagedFile(TemporaryFiles& temporaries) : temporaries_(temporaries) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { Discard(false); }

  // Makes the file that stands for `target` until the commit and returns its
  // descriptor, open for reading and writing: a new temporary file, or the
  // target itself when that is a device. A symbolic link is followed, so its
  // target is replaced and the link stays. A failure throws FileFailure
  // naming `target`.
  int Create(const std::string& target);
  // The regular file that the target's name held when Create was called.
  std::optional<FileIdentity> Earlier() const { return earlier_; }
  // The target is a device or a pipe, written directly.
  bool IsDevice() const { return device_; }
  // The target is a pipe, which no record can be written to at its offset.
  bool IsPipe() const { return pipe_; }
  // A temporary file stands for the target, not yet committed or discarded.
  bool HoldsTemporary() const { return slot_ >= 0; }
  // Renames the temporary file, written and closed, onto the target.
  void Commit();
  // Removes the temporary file; with `removeEarlier`, the earlier file of
  // the target's name too. A device is left alone.
  void Discard(bool removeEarlier);

 private:
  TemporaryFiles& temporaries_;
  std::string name_;  // the target as given, for the failure messages
  std::string path_;  // the target with its symbolic links followed
  std::string temporary_;
  int slot_ = -1;     // the temporary file's slot, while it exists
  bool device_ = false;
  bool pipe_ = false;
  std::optional<FileIdentity> earlier_;
};

}  // namespace common
