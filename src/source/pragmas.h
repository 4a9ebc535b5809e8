// The source's own switches: pragma CRT (echo), LIST (listing) and INCLUDE.
#pragma once

#include "common/diagnostics.h"
#include "source/scanner.h"
#include "source/source_reader.h"

namespace source {

class PragmaParser {
 public:
  PragmaParser(Scanner& scanner, SourceReader& reader, common::Diagnostics& diagnostics)
      : scanner_(scanner), reader_(reader), diagnostics_(diagnostics) {}

  // Handles a run of pragmas; does nothing unless the current token is kwPragma.
  void ParsePragmas();

 private:
  // "(" argument ")": returns the argument's text, cut to 8 characters.
  std::string_view WordArgument();
  void IncludeArgument();
  void Require(common::Token token);

  Scanner& scanner_;
  SourceReader& reader_;
  common::Diagnostics& diagnostics_;
  char argument_[kNameLength + 1] = {};
};

}  // namespace source
