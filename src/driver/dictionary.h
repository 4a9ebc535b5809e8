// The dictionary file INTERP.DIC: the printer header, the letter index of the
// keyword search, the predefined identifiers and the keywords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "source/scanner.h"
#include "source/source_reader.h"
#include "symbols/symbol_table.h"

namespace driver {

inline constexpr const char* kDictionaryName = "INTERP.DIC";

// The number a dictionary field holds: leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, and nothing else. The value
// is formed in 32 bits (overflow fails) and its low 16 bits are kept.
std::optional<std::int16_t> ConvertField(std::string_view field);

// Takes the next comma-separated field off the front of `line`.
std::int16_t NextField(std::string& line);

class DictionaryLoader {
 public:
  DictionaryLoader(source::SourceReader& reader, source::Scanner& scanner,
                   symbols::SymbolTable& symbols)
      : reader_(reader), scanner_(scanner), symbols_(symbols) {
    line_.reserve(common::kMaxLine);
  }

  // Reads the dictionary file and checks what it read; a malformed one is
  // refused with FileFailure.
  void LoadDictionary(const char* fileName);

  // Reads the dictionary file by its format alone, noting the first value
  // that LoadDictionary would refuse in Fault().
  void ReadDictionary(const char* fileName);

  // The first refused value, with its line; empty when every check passed.
  const std::string& Fault() const { return fault_; }

 private:
  void ReadHeader();
  void ReadLetterIndex();
  void ReadIdentifiers();
  void ReadKeywords();
  void NextLine();
  void CheckLetterIndex(int letter, std::int16_t start);
  void CheckIdentifier(std::string_view name);
  void CheckKeyword(int count);
  void NoteFault(const std::string& fault);
  [[noreturn]] void Refuse(const std::string& fault);

  source::SourceReader& reader_;
  source::Scanner& scanner_;
  symbols::SymbolTable& symbols_;
  common::TextFile file_;
  std::string line_;
  std::string fileName_;
  int lineNo_ = 0;     // the number of the line in line_
  std::string fault_;  // "line N: what is wrong", the first fault found
};

}  // namespace driver
