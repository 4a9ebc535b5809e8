#include "common/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace common {

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows in one name

// While it lives, the ending signals wait: a temporary file and its name in
// the list come and go together, so the handler never misses a file and
// never sees half a name.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The name that `name` leads to through its symbolic links; the last link
// may lead to no file yet, which the commit then makes.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char link[TemporaryFiles::kNameSize];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n < 0) ThrowFileFailure("create", name);
    if (static_cast<std::size_t>(n) == sizeof link) {
      errno = ENAMETOOLONG;
      ThrowFileFailure("create", name);
    }
    std::string to(link, static_cast<std::size_t>(n));
    path = to.starts_with('/') ? to : FolderOf(path) + "/" + to;
  }
  errno = ELOOP;
  ThrowFileFailure("create", name);
}

// The permissions a new file gets from open with 0644 under the umask.
mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

}  // namespace

int TemporaryFiles::Add(const std::string& name) {
  if (name.size() >= kNameSize) return -1;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (names_[slot][0] != '\0') continue;
    std::memcpy(names_[slot], name.c_str(), name.size() + 1);
    return slot;
  }
  return -1;
}

void TemporaryFiles::RemoveAll() const {
  for (const char* name : names_) {
    if (name[0] != '\0') ::unlink(name);
  }
}

// A folder is no object file; a regular file that could not be opened for
// writing is refused as before, even though the rename would not need it.
int StagedFile::Create(const std::string& target) {
  Discard(false);
  name_ = target;
  path_ = FollowLinks(target);
  earlier_.reset();
  device_ = false;
  pipe_ = false;
  mode_t mode = NewFileMode();
  struct stat info;
  if (::lstat(path_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      ThrowFileFailure("create", name_);
    }
    if (!S_ISREG(info.st_mode)) {
      device_ = true;
      pipe_ = S_ISFIFO(info.st_mode);
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) ThrowFileFailure("create", name_);
      return fd;
    }
    if (::access(path_.c_str(), W_OK) != 0) ThrowFileFailure("create", name_);
    earlier_ = FileIdentity{info.st_dev, info.st_ino};
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    ThrowFileFailure("create", name_);
  }
  std::string pattern = FolderOf(path_) + "/.vantri-XXXXXX";
  int fd;
  {
    EndingSignalsHeld held;
    fd = ::mkstemp(pattern.data());
    if (fd < 0) ThrowFileFailure("create", name_);
    slot_ = temporaries_.Add(pattern);
    if (slot_ < 0) {
      ::close(fd);
      ::unlink(pattern.c_str());
      errno = pattern.size() >= TemporaryFiles::kNameSize ? ENAMETOOLONG : EMFILE;
      ThrowFileFailure("create", name_);
    }
  }
  temporary_ = pattern;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fchmod(fd, mode) != 0) {
    ::close(fd);
    ThrowFileFailure("create", name_);
  }
  return fd;
}

void StagedFile::Commit() {
  if (slot_ >= 0) {
    EndingSignalsHeld held;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) ThrowFileFailure("rename " + temporary_ + " to", name_);
    temporaries_.Remove(slot_);
    slot_ = -1;
  }
  path_.clear();
  earlier_.reset();
}

void StagedFile::Discard(bool removeEarlier) {
  if (slot_ >= 0) {
    EndingSignalsHeld held;
    ::unlink(temporary_.c_str());
    temporaries_.Remove(slot_);
    slot_ = -1;
  }
  if (removeEarlier && earlier_) ::unlink(path_.c_str());
  path_.clear();
  earlier_.reset();
}

}  // namespace common
