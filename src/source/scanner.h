// The scanner: turns the line in LineBuf into tokens, one per NextToken,
// with one character of lookahead. Keywords are known only through the
// keyword table that the dictionary fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
#include "common/tokens.h"
#include "source/source_reader.h"

namespace source {

using common::kNameLength;
inline constexpr int kKeywordEntries = 34;  // entries 0..33; 1..32 hold the keywords
inline constexpr int kLetters = 26;

// The scanner's character classes: a character's class is its 1-based
// position here, 0 when it is absent.
inline constexpr char kCharClasses[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 @*+=-<>/:;')(,\".#!\x03`\t";
static_assert(sizeof kCharClasses - 1 == 58);

class Scanner {
 public:
  Scanner(SourceReader& reader, common::Diagnostics& diagnostics);

  void Reset();
  void NextChar();
  void NextToken();

  std::int16_t TokenStart = 0;     // LinePos when the scan of the current token began
  common::Token CurToken = 0;      // code of the current token
  std::uint8_t CurTokenChar = 0;   // low 8 bits of CurToken, for token sets
  common::Token ExpectedToken = 0;  // the token that Accept and ExpectToken require
  std::int16_t TokenValue = 0;     // value of the last numeric or character literal
  std::string TokenText;           // text of the last word, string or character literal
  char IdentName[kNameLength];     // the last word, padded with blanks to 8

  std::int16_t LetterIndex[kLetters] = {};  // where the keyword search starts, by initial
  std::string KeywordTable[kKeywordEntries];

 private:
  void KeywordLookup();
  void ScanWord();
  void ScanNumber();
  void ScanDigits(unsigned base);
  void ScanCharLiteral();
  void ScanString();
  void ScanPair(char second, common::Token pair, common::Token single);
  void SkipBlanks();
  void UpperCurChar();

  SourceReader& reader_;
  common::Diagnostics& diagnostics_;
  std::uint8_t classOf_[256] = {};
  // For a character that may stand in a word: the character in upper case,
  // or "_"; 0 for every other character.
  char wordChar_[256] = {};
};

// True when the current token is one of `set`.
// Inline, so that a constant set becomes one bit test at its call.
inline bool InSet(const Scanner& scanner, const common::TokenSet& set) {
  return set.Has(scanner.CurTokenChar);
}

}  // namespace source
