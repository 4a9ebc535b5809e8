// vantri {infile} {outfile}: compiles one source file into an object file.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/console.h"
#include "driver/compiler.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with an error instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  common::FdOut console(STDOUT_FILENO);
  common::FdReplies replies(STDIN_FILENO);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  driver::Compiler compiler(console, replies);
  return compiler.Run(arguments, driver::kDictionaryName, ::isatty(STDOUT_FILENO) == 1);
}
