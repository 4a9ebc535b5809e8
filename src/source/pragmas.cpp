#include "source/pragmas.h"

#include <cstring>

namespace source {

using namespace common;

void PragmaParser::Require(Token token) {
  scanner_.ExpectedToken = token;
  diagnostics_.Accept();
}

std::string_view PragmaParser::WordArgument() {
  scanner_.NextToken();
  Require(tkLParen);
  std::size_t n = std::min<std::size_t>(scanner_.TokenText().size(), kNameLength);
  // The copy keeps the argument past the next scan, which replaces the token text; the returned
  // view lasts until the next call.
  std::memcpy(argument_, scanner_.TokenText().data(), n);
  scanner_.NextToken();
  Require(tkRParen);
  return std::string_view(argument_, n);
}

void PragmaParser::IncludeArgument() {
  scanner_.NextToken();
  Require(tkLParen);
  if (scanner_.CurToken != tkString) diagnostics_.ReportError(common::Err::TypeMismatch);
  reader_.OpenSource(scanner_.TokenText());
  scanner_.NextToken();
  Require(tkRParen);
}

// pragma -> PRAGMA name "(" argument ")" [";"], the rest of the line dropped
void PragmaParser::ParsePragmas() {
  while (scanner_.CurToken == kwPragma) {
    scanner_.NextToken();
    if (scanner_.TokenText() == "CRT") {
      // Any argument but ON turns echo off, whereas LIST ignores words other than ON and OFF.
      reader_.EchoOn = WordArgument() == "ON";
    } else if (scanner_.TokenText() == "INCLUDE") {
      IncludeArgument();
    } else if (scanner_.TokenText() == "LIST") {
      std::string_view argument = WordArgument();
      if (argument == "ON") {
        reader_.ListingOn = true;
        reader_.WritePrinterHeader();
      } else if (argument == "OFF") {
        reader_.ListingOn = false;
      }
    }
    reader_.ReadLine();
    scanner_.NextToken();
  }
}

}  // namespace source
