// One compilation: the context that owns every subsystem, the start-up in
// its fixed order, the end sequence with the summary, and the one place
// where a stopped run is cleaned up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codegen/block_cache.h"
#include "codegen/record_file.h"
#include "common/command_line.h"
#include "common/console.h"
#include "common/staged_file.h"
#include "common/work_stack.h"
#include "driver/diagnostics.h"
#include "driver/dictionary.h"
#include "driver/dictionary_search.h"
#include "linemap/recorder.h"
#include "parser/parser.h"
#include "source/pragmas.h"
#include "source/scanner.h"
#include "source/source_reader.h"
#include "symbols/symbol_table.h"

namespace driver {

inline constexpr const char* kBanner = "Vantri 1.0, a compiler for a subset of Ada";
inline constexpr const char* kUsage = "Usage: Vantri {infile} {outfile}";

class Compiler {
 public:
  Compiler(common::OutStream& console, common::ReplyStream& replies);
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Runs the compilation that `arguments` (source, object file) ask for and
  // returns the exit status; --help and --version print their text alone.
  // The screen is cleared first when `clearScreen`.
  int Run(const std::vector<std::string>& arguments, const DictionarySearch& dictionary,
          bool clearScreen = false);
  int Run(const std::vector<std::string>& arguments, const std::string& dictionaryName = kDictionaryName,
          bool clearScreen = false);
  // Standard error, where the lines for editors go when --diagnostics=gnu
  // or `environmentFormat` (VANTRI_DIAGNOSTICS; null when unset) asks for
  // them, and where --explain refuses a number.
  void SetErrorStream(common::OutStream& errors, const char* environmentFormat) {
    errors_ = &errors;
    environmentFormat_ = environmentFormat == nullptr ? "" : environmentFormat;
  }
  // The temporary files of the run in progress, for a signal handler to remove.
  const common::TemporaryFiles& Temporaries() const { return temporaries_; }

 private:
  void Reset();
  int Explain(const common::CommandLine& line);
  void WriteSection(std::string_view text);
  void ChooseDiagnostics(common::CommandLine& line);
  void Compile(const common::CommandLine& line, const DictionarySearch& dictionary);
  void RefuseCommandLine(const common::CommandLine& line);
  void RefuseOverwriting(const std::string& objectName, const std::string& sourceName,
                         const std::string& dictionaryName);
  void EndSequence();
  void WriteLineMap();
  void RemoveLineMap();
  void Abandon(bool keepEarlierObject);

  // The members are built in the order below, each from those above it,
  // with one exception: the diagnostics come first, because every other
  // subsystem reports through them, and they hold references to reader_ and
  // scanner_, which are built after them. Their constructor only stores the
  // references; nothing reaches the reader or the scanner through them
  // before the constructor of Compiler has finished.
  common::OutStream& console_;
  common::OutStream* errors_ = nullptr;
  std::string environmentFormat_;
  Diagnostics diagnostics_;
  common::WorkStack work_;
  common::TypeStack types_;
  source::SourceReader reader_;
  source::Scanner scanner_;
  source::PragmaParser pragmas_;
  symbols::SymbolTable symbols_;
  codegen::RecordFile objectFile_;
  codegen::BlockCache cache_;
  parser::Parser parser_;
  DictionaryLoader loader_;
  linemap::Recorder lines_;
  std::string objectFileName_;
  std::span<const std::uint8_t> objectBytes_;  // the object file written, for its line map
  common::TemporaryFiles temporaries_;
  common::StagedFile stagedObject_{temporaries_};  // what the object file's records go to
  common::StagedFile stagedMap_{temporaries_};     // the line map beside the object file
};

}  // namespace driver
