// The scanner: turns the reader's current line into tokens, one per NextToken,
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
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() { reader_.SetScanCursor(nullptr); }

  void Reset();
  void NextChar();
  void NextToken();
  // Between tokens the scan's position lives in a cursor of the scanner's
  // own, and the reader's CurChar and LinePos and TokenStart lag behind.
  // This hands the position back to them, for whatever reads them next: an
  // error report, the line map's subprogram name. The next scan then
  // starts from the reader again, so the reader may be changed in between.
  void StorePosition() {
    if (CursorLive()) StoreCursor();
  }
  // The current token as it stands in the line, from its first character
  // to the lookahead after it: a word in the case it was written and with
  // all its characters. Valid until the next token. On the cursor the
  // token's first character lies just before where its scan began, and the
  // lookahead just before `next`. Inline, as the line map takes the
  // spelling of every name declared.
  std::string_view TokenAsWritten() const {
    if (CursorLive()) return {keptStart_ - 1, static_cast<std::size_t>(keptNext_ - keptStart_)};
    return StoredTokenAsWritten();
  }
  // Builds the index that KeywordLookup answers from; called whenever
  // KeywordTable or LetterIndex has changed.
  void IndexKeywords();

  // Text of the last word, string or character literal, or of a file name
  // put here. A word's text is IdentName without its padding.
  std::string_view TokenText() const {
    return wordLength_ != 0 ? std::string_view(IdentName, wordLength_) : textView_;
  }
  void SetTokenText(std::string_view text);
  const SourceReader& Reader() const { return reader_; }

  // Makes `token` the current token, for the parser's rewrites of it.
  void SetToken(common::Token token) { CurToken = token; }

  std::int16_t TokenStart = 0;     // LinePos when the scan of the current token began, once stored
  common::Token CurToken = 0;      // code of the current token
  common::Token ExpectedToken = 0;  // the token that Accept and ExpectToken require
  std::int16_t TokenValue = 0;     // value of the last numeric or character literal
  char IdentName[kNameLength];     // the last word, padded with blanks to 8

  std::int16_t LetterIndex[kLetters] = {};  // where the keyword search starts, by initial
  std::string KeywordTable[kKeywordEntries];

 private:
  // The reader's CurChar and LinePos while the scan goes on: `cur` is
  // CurChar and `next` points at the character at LinePos, which is found
  // again from where the cursor was loaded. While a cursor is live the
  // reader's own fields are stale, so the scanner keeps one protocol: when
  // NextToken starts it takes the cursor kept from the token before while the
  // reader has read no line since, and loads it from the reader after
  // anything that moved the reader (a new line, a pass of its own on the
  // reader's state); Store, with TokenStart, before every such call-out and
  // before an error report (which shows where the scan stands), after which
  // the cursor is dead until the next load; Keep when it returns. A new token
  // class that returns by another way must keep it too; the scanner's tests
  // check every class.
  struct Cursor {
    char cur;
    const char* next;
    void Advance() { cur = *next++; }
  };
  // What NextToken does with a character that starts a token.
  enum Action : std::uint8_t {
    acInvalid, acWord, acNumber, acBlank, acTab, acEndOfLine, acSingle, acPair, acMinus, acQuote, acDoubleQuote
  };
  struct alignas(8) CharAction {
    Action action = acInvalid;
    char second = 0;           // for acPair: the character that makes the pair
    common::Token single = 0;  // the token of the character alone
    common::Token pair = 0;    // for acPair: the token of the pair
  };

  Cursor LoadFromReader();
  Cursor LoadNewLine();
  void Store(const Cursor& at, const char* tokenStart);
  // The lookahead is kept as the character before `next`, where every scan
  // of a token leaves it.
  void Keep(const char* next, const char* tokenStart) {
    keptNext_ = next;
    keptStart_ = tokenStart;
  }
  Cursor Kept() const { return {keptNext_[-1], keptNext_}; }
  bool CursorLive() const { return keptNext_ != kNoScanCursor; }
  // TokenAsWritten once the position is stored.
  std::string_view StoredTokenAsWritten() const;
  void StoreCursor();
  // Stores the position and reports `error`. Cold, so that every call of it
  // goes apart from the scan's usual code, where the stop unwinds through
  // short frame descriptions instead of those of the whole scan.
  [[noreturn, gnu::cold]] void Fail(Cursor at, const char* tokenStart, common::Err error);
  // The position in the line that `at` stands for, found from where the
  // cursor was loaded.
  std::int16_t PositionOf(const char* at) const { return static_cast<std::int16_t>(originPos_ + (at - origin_)); }
  void FillActions();
  common::Token SearchKeyword(const char* name) const;
  bool OtherPass(Action action);
  common::Token KeywordLookup() const;
  bool ScanUsual(Cursor& at, common::Token& token);
  void ScanQuoted(Action action, Cursor at);
  void ScanStringOn(Cursor at);
  void ScanQuotedPass(Action action, Cursor at);
  void ScanFromReader();
  void ScanOn(Cursor at);
  Cursor ScanRare(Action action, Cursor at);
  const char* ScanWord(char u, const char* next);
  const char* ScanNumber(char first, const char* next);
  std::int16_t ScanDigits(char first, const char*& next, unsigned base) const;
  void ScanCharLiteral();
  void ScanString();

  SourceReader& reader_;
  common::Diagnostics& diagnostics_;
  // The cursor between tokens, live while not kNoScanCursor: the reader
  // ends it with every line it reads or is given. And where the current
  // token began.
  const char* keptNext_ = kNoScanCursor;
  const char* keptStart_ = nullptr;
  const char* origin_ = nullptr;  // where the cursor was loaded, at LinePos originPos_
  const char* lineEnd_ = nullptr;  // the end of the line the cursor was loaded in
  std::int16_t originPos_ = 0;
  Cursor lineEndAt_{};  // where ScanOn left the line it reads past
  CharAction actions_[256];
  // For a letter or digit the character in upper case, for "_" the value 1,
  // and 0 for every character that ends a word.
  char wordChar_[256] = {};
  // The value of a digit 0..9 or A..F (upper case only), in any base, and
  // -1 for every other character.
  std::int8_t digitValue_[256];
  // The text of the last literal or name put here: in literal_ when the
  // scan took it from the line, in text_ when it was put here.
  std::string text_;
  char literal_[common::kMaxLine + 1];
  std::string_view textView_;
  std::size_t wordLength_ = 0;  // of the last word, or 0 when textView_ holds the text
  void SetLiteralText(const char* text, std::size_t length);

  // The keywords that the search finds, by their 8 bytes as a number, in
  // open addressing; a key of 0 marks a free slot.
  static constexpr int kKeywordSlots = 256;
  std::uint64_t keywordKeys_[kKeywordSlots] = {};
  common::Token keywordTokens_[kKeywordSlots] = {};
};

// True when the current token is one of `set`, which holds token codes by
// their low 8 bits. Inline, so that a constant set becomes one bit test at
// its call.
inline bool InSet(const Scanner& scanner, const common::TokenSet& set) {
  return set.Has(static_cast<std::uint8_t>(scanner.CurToken));
}

}  // namespace source
