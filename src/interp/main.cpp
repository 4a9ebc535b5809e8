// vantri-run [--steps N] OBJECT: runs the main procedure of an object file,
// with standard input and output as the program's input and output.
// Exit status 0 at the normal end, 1 after a run-time error, 2 for a usage
// error or a file that cannot be read or is not an object file.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include "interp/machine.h"

namespace {

constexpr int kExitRuntimeError = 1;
constexpr int kExitRefused = 2;
// HighBlock is one word, so no object file is longer; reading stops just past
// this, and the loader refuses what was read.
constexpr std::size_t kLongestObject = 65535u * 128u;

struct Options {
  long long steps = interp::kDefaultStepLimit;
  const char* object = nullptr;
};

int Usage() {
  std::cerr << "Usage: vantri-run [--steps N] OBJECT\n";
  return kExitRefused;
}

bool ParseSteps(std::string_view text, long long& steps) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, steps);
  return ec == std::errc() && ptr == end && steps > 0;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  int i = 1;
  if (i < argc && std::string_view(argv[i]) == "--steps") {
    if (i + 1 >= argc || !ParseSteps(argv[i + 1], options.steps)) return false;
    i += 2;
  }
  if (i + 1 != argc) return false;
  options.object = argv[i];
  return true;
}

bool ReadFile(const char* name, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  std::uint8_t buffer[4096];
  std::size_t got = 0;
  while (bytes.size() <= kLongestObject &&
         (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) return Usage();
  std::vector<std::uint8_t> image;
  if (!ReadFile(options.object, image)) {
    std::cerr << "vantri-run: cannot read " << options.object << "\n";
    return kExitRefused;
  }
  interp::Machine machine;
  const interp::Result loaded = machine.Load(image);
  if (loaded.status != interp::Status::Finished) {
    std::cerr << "vantri-run: " << options.object << " is not a Vantri object file: "
              << loaded.message << "\n";
    return kExitRefused;
  }
  std::ios::sync_with_stdio(false);
  const interp::Result result = machine.Run(std::cin, std::cout, options.steps);
  std::cout.flush();
  if (result.status == interp::Status::Finished) return 0;
  std::cerr << "vantri-run: run-time error in subprogram " << result.subprogram
            << " at code address " << result.codeAddress << ": " << result.message << "\n";
  return kExitRuntimeError;
}
