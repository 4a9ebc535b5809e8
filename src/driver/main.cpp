// vantri {infile} {outfile}: compiles one source file into an object file.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "driver/compiler.h"

namespace {

// A standard stream that is closed would lend its number to the first file
// opened, and the console would then write into the dictionary, the source
// or the object file.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  // A file-size limit makes a write fail with an error instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // A console pipe whose reader has gone loses its text instead of killing the
  // run halfway, which would leave an object file without its header.
  std::signal(SIGPIPE, SIG_IGN);
  common::FdOut console(STDOUT_FILENO);
  common::FdReplies replies(STDIN_FILENO);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code unknown;  // an executable that cannot be found has no installation to look in
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe", unknown).string();
  const driver::DictionarySearch dictionary = driver::DictionarySearch::ForCommand(
      std::getenv("VANTRI_DIC"), executable, VANTRI_BUILD_FOLDER, VANTRI_PROJECT_DICTIONARY);
  driver::Compiler compiler(console, replies);
  return compiler.Run(arguments, dictionary, ::isatty(STDOUT_FILENO) == 1);
}
