// vantri {infile} {outfile}: compiles one source file into an object file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/staged_file.h"
#include "driver/compiler.h"

namespace {

// A signal handler can reach no object of the compilation, so the list of
// its temporary files is the one piece of process-wide state: set before the
// compile, read only by the handler.
const common::TemporaryFiles* gTemporaries = nullptr;

// Ctrl-C or a kill removes the temporary files, then ends the run as the
// signal would have: the disposition is already back to the default, and
// the signal raised again is delivered when the handler returns.
extern "C" void RemoveTemporariesAndStop(int signal) {
  if (gTemporaries != nullptr) gTemporaries->RemoveAll();
  ::raise(signal);
}

// A signal the caller ignores (SIGINT in a background job) stays ignored.
void HandleEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporariesAndStop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : common::kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : common::kEndingSignals) {
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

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
  common::FdOut errors(STDERR_FILENO);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code unknown;  // an executable that cannot be found has no installation to look in
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe", unknown).string();
  const driver::DictionarySearch dictionary = driver::DictionarySearch::ForCommand(
      std::getenv("VANTRI_DIC"), executable, VANTRI_BUILD_FOLDER, VANTRI_PROJECT_DICTIONARY);
  driver::Compiler compiler(console, replies);
  compiler.SetErrorStream(errors, std::getenv("VANTRI_DIAGNOSTICS"));
  gTemporaries = &compiler.Temporaries();
  HandleEndingSignals();
  return compiler.Run(arguments, dictionary, ::isatty(STDOUT_FILENO) == 1);
}
