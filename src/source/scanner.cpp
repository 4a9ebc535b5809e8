#include "source/scanner.h"

#include <algorithm>
#include <cstring>

namespace source {

using namespace common;

namespace {

constexpr int kClassLastLetter = 26;
constexpr int kClassLastDigit = 36;
constexpr char kNothing[] = "";  // what lies outside the line: no character
constexpr std::size_t kWordLength = kNameLength;
constexpr char kUnderscore = 1;  // how wordChar_ gives "_"

// Byte-wise comparison as unsigned values; on a common prefix the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The 8 bytes of a name as one number, for the keyword index.
std::uint64_t NameKey(const char* name) {
  std::uint64_t key;
  std::memcpy(&key, name, sizeof key);
  return key;
}

// The keyword index's home slot for a name's 8 bytes: the top byte of a
// multiplicative hash, so that the 32 keywords rarely share a slot.
unsigned KeywordSlot(std::uint64_t key) {
  return static_cast<unsigned>((key * 0x9E3779B97F4A7C15u) >> 56);
}

}  // namespace

Scanner::Scanner(SourceReader& reader, Diagnostics& diagnostics)
    : reader_(reader), diagnostics_(diagnostics) {
  FillActions();
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    wordChar_[static_cast<unsigned char>(c)] = c;
    if (c >= 'A' && c <= 'Z') wordChar_[static_cast<unsigned char>(c - 'A' + 'a')] = c;
  }
  wordChar_[static_cast<unsigned char>('_')] = kUnderscore;
  std::fill(std::begin(digitValue_), std::end(digitValue_), -1);
  for (int d = 0; d < 16; ++d) digitValue_[static_cast<unsigned char>("0123456789ABCDEF"[d])] = static_cast<std::int8_t>(d);
  text_.reserve(kMaxLine + 1);
  for (std::string& keyword : KeywordTable) keyword.reserve(kNameLength);
  reader_.SetScanCursor(&keptNext_);
  Reset();
}

// The action for each character, from its class in CharClasses; a lower-case
// letter acts as its upper-case form.
void Scanner::FillActions() {
  const CharAction kSymbols[] = {
      {acBlank},                                   // blank
      {acSingle, 0, tkAt},       {acSingle, 0, tkStar},  {acSingle, 0, tkPlus},
      {acPair, '>', tkEqual, tkArrow},             // =
      {acMinus, 0, tkMinus},
      {acPair, '=', tkLess, tkLessEq},             // <
      {acPair, '=', tkGreater, tkGreaterEq},       // >
      {acPair, '=', tkSlash, tkNotEqual},          // /
      {acPair, '=', tkColon, tkAssign},            // :
      {acSingle, 0, tkSemicolon}, {acQuote},
      {acSingle, 0, tkRParen},   {acSingle, 0, tkLParen}, {acSingle, 0, tkComma},
      {acDoubleQuote},
      {acPair, '.', tkDot, tkDotDot},              // .
      {acSingle, 0, tkBar},      {acSingle, 0, tkBar},   // # and !
      {acEndOfLine},             {acSingle, 0, tkTick},  {acTab}};
  static_assert(sizeof kSymbols / sizeof kSymbols[0] == sizeof kCharClasses - 1 - kClassLastDigit);
  for (int i = 0; kCharClasses[i] != '\0'; ++i) {
    int cls = i + 1;
    CharAction action = cls <= kClassLastLetter  ? CharAction{acWord}
                        : cls <= kClassLastDigit ? CharAction{acNumber}
                                                 : kSymbols[cls - kClassLastDigit - 1];
    char c = kCharClasses[i];
    actions_[static_cast<unsigned char>(c)] = action;
    if (c >= 'A' && c <= 'Z') actions_[static_cast<unsigned char>(c - 'A' + 'a')] = action;
  }
}

void Scanner::Reset() {
  TokenStart = 0;
  CurToken = 0;
  ExpectedToken = 0;
  TokenValue = 0;
  text_.assign(1, ' ');
  textView_ = text_;
  wordLength_ = 0;
  std::memset(IdentName, ' ', sizeof IdentName);
  std::memset(LetterIndex, 0, sizeof LetterIndex);
  for (std::string& keyword : KeywordTable) keyword.clear();
  IndexKeywords();
  keptNext_ = kNoScanCursor;  // the next scan starts from the reader
}

void Scanner::SetTokenText(std::string_view text) {
  text_.assign(text);
  textView_ = text_;
  wordLength_ = 0;
}

// A literal's text, at most a line, copied without the string's checks.
void Scanner::SetLiteralText(const char* text, std::size_t length) {
  std::memcpy(literal_, text, length);
  textView_ = std::string_view(literal_, length);
  wordLength_ = 0;
}

// nextchar -> CurChar := LineBuf[LinePos]; LinePos + 1
// On the reader's own fields, which hold the position wherever this is
// called: in the scanner's passes and after an error report, the cursor
// has just been stored; whoever sets the reader's line and position takes
// the next character through here. The next scan starts from the reader.
void Scanner::NextChar() {
  keptNext_ = kNoScanCursor;
  reader_.CurChar = reader_.CharAt(reader_.LinePos);
  ++reader_.LinePos;
}

// Outside LineBuf the cursor reads from kNothing, which gives the zero that
// CharAt gives there; no scan goes on past a zero.
Scanner::Cursor Scanner::LoadFromReader() {
  const std::string_view line = reader_.LineBuf();
  std::int16_t pos = reader_.LinePos;
  // A position of 0 or below gives an index past any line.
  std::size_t index = static_cast<std::uint16_t>(pos) - std::size_t{1};
  const bool inLine = index < line.size();
  const char* next = inLine ? line.data() + index : kNothing;
  lineEnd_ = inLine ? line.data() + line.size() : kNothing + 1;
  origin_ = next;
  originPos_ = pos;
  return {reader_.CurChar, next};
}

// LoadFromReader after a line read that found a line, which leaves LinePos
// in it.
Scanner::Cursor Scanner::LoadNewLine() {
  const std::string_view line = reader_.LineBuf();
  const char* next = line.data() + reader_.LinePos - 1;
  lineEnd_ = line.data() + line.size();
  origin_ = next;
  originPos_ = reader_.LinePos;
  return {reader_.CurChar, next};
}

// Hands the scan's position back to the reader, for whatever reads it next;
// the cursor is dead from then on. CurChar goes last, as a character store
// may alias anything, and would make the compiler fetch the reader again for
// the stores after it.
void Scanner::Store(const Cursor& at, const char* tokenStart) {
  TokenStart = PositionOf(tokenStart);
  reader_.LinePos = PositionOf(at.next);
  keptNext_ = kNoScanCursor;
  reader_.CurChar = at.cur;
}

void Scanner::StoreCursor() { Store(Kept(), keptStart_); }

// Once stored, TokenStart and LinePos say as positions what the cursor says.
std::string_view Scanner::StoredTokenAsWritten() const {
  const std::string_view line = reader_.LineBuf();
  const std::size_t start = static_cast<std::size_t>(TokenStart - 2);
  const std::size_t end = static_cast<std::size_t>(reader_.LinePos - 2);
  return line.substr(start, end - start);
}

void Scanner::Fail(Cursor at, const char* tokenStart, common::Err error) {
  Store(at, tokenStart);
  diagnostics_.ReportError(error);
}

// One probe of the keyword index, or a few along a chain of taken slots; a
// free slot ends the chain.
inline Token Scanner::KeywordLookup() const {
  const std::uint64_t key = NameKey(IdentName);
  unsigned slot = KeywordSlot(key);
  for (; keywordKeys_[slot] != 0; slot = (slot + 1) % kKeywordSlots) {
    if (keywordKeys_[slot] == key) return keywordTokens_[slot];
  }
  return tkIdent;
}

// ident -> letter { letter | digit | "_" }, cut to 8 characters
// The walk starts on the first letter, given as `u` in upper case, with
// `next` just past it, and returns just past the first character after the
// word. Every line ends with its marker and the string with its zero, neither
// of which is a word character, so the walk never leaves the line.
inline const char* Scanner::ScanWord(char u, const char* next) {
  std::memset(IdentName, ' ', sizeof IdentName);
  const char* const first = next - 1;
  IdentName[0] = u;
  std::size_t length = 1;
  // The common word: letters and digits only, eight at most. The walk
  // counts the length alone and finds where it stands from it afterwards,
  // which keeps each letter to a load, a look-up, a test and a store.
  while (length < kWordLength && (u = wordChar_[static_cast<unsigned char>(first[length])]) > kUnderscore) {
    IdentName[length++] = u;
  }
  if (length == kWordLength) u = wordChar_[static_cast<unsigned char>(first[length])];
  next = first + length + 1;
  // From an underscore or a ninth character on: underscores and whatever
  // lies past the eighth letter or digit are dropped.
  while (u != 0) {
    if (u > kUnderscore && length < kWordLength) IdentName[length++] = u;
    u = wordChar_[static_cast<unsigned char>(*next++)];
  }
  wordLength_ = length;
  return next;
}

// The value is formed in unsigned arithmetic, which wraps modulo a multiple
// of 65536 and so keeps the low 16 bits as 16-bit arithmetic would, with
// the cut made once at the end (a base near 65535 times a large value
// would overflow int).
inline std::int16_t Scanner::ScanDigits(char first, const char*& next, unsigned base) const {
  unsigned value = 0;
  for (int d = digitValue_[static_cast<unsigned char>(first)]; d >= 0;
       d = digitValue_[static_cast<unsigned char>(*next++)]) {
    value = value * base + static_cast<unsigned>(d);
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// number -> digits [ "#" digits [ "#" ] ], in 16-bit arithmetic that wraps.
// A "#" right after the digits makes the value so far the base of the digits
// after it; a second "#" closes the literal, as in 16#FF#. As for a word, the
// walk starts on `first` and returns just past the character after the literal.
inline const char* Scanner::ScanNumber(char first, const char* next) {
  TokenValue = ScanDigits(first, next, 10);
  if (next[-1] == '#') {
    unsigned base = static_cast<std::uint16_t>(TokenValue);
    char after = *next++;
    TokenValue = ScanDigits(after, next, base);
    if (next[-1] == '#') ++next;
  }
  return next;
}

// The usual tokens, scanned on the cursor wherever the scan stands: true
// when `at` stood on a word, a number or a symbol, which it then has passed,
// with `token` its code; false, with `at` as it was, for a line end, a
// comment or a rarer class. A word is told by its first letter, whose upper
// case the walk takes, before the table of actions is looked at.
inline bool Scanner::ScanUsual(Cursor& at, Token& token) {
  const char u = wordChar_[static_cast<unsigned char>(at.cur)];
  if (u >= 'A') {
    // The walk reads at least the character after the first.
    at.next = ScanWord(u, at.next);
    at.cur = at.next[-1];
    token = KeywordLookup();
    return true;
  }
  // The rest by how often they come: single symbols, line ends (which
  // this scan does not take), pairs, numbers.
  const CharAction& act = actions_[static_cast<unsigned char>(at.cur)];
  if (act.action == acSingle) {
    token = act.single;
    at.Advance();
    return true;
  }
  if (act.action == acEndOfLine) return false;
  if (act.action == acPair) {
    at.Advance();
    token = act.single;
    if (at.cur == act.second) {
      token = act.pair;
      at.Advance();
    }
    return true;
  }
  if (act.action == acNumber) {
    at.next = ScanNumber(at.cur, at.next);
    at.cur = at.next[-1];
    token = tkNumber;
    return true;
  }
  if (act.action == acMinus && *at.next != '-') {  // not a comment
    token = tkMinus;
    at.Advance();
    return true;
  }
  return false;
}

// The usual token after the token before, on the cursor kept from it. This
// path calls nothing, so it runs without a frame or saved registers; every
// other scan goes on in ScanOn. A dead cursor stands on the zero before
// kNoScanCursor, which is no usual token, so ScanOn finds it off the usual
// path and starts the scan from the reader. The source has not ended: the cursor was
// kept with the source going on, and only a line read, which ends the
// cursor, can end it.
void Scanner::NextToken() {
  const char* start = keptNext_;
  while (start[-1] == ' ') ++start;
  Cursor at{start[-1], start};
  Token token;
  if (!ScanUsual(at, token)) return ScanOn(at);
  Keep(at.next, start);
  SetToken(token);
}

// A character literal or a string, on the cursor when it is closed with a
// character after it in the line; any other is left to its pass, which
// reports it, and so is every one once the source has ended, for the pass
// reports the end after it. Either way the literal is the token. A
// character literal calls nothing, so it runs without a frame; a string
// goes on in ScanStringOn.
void Scanner::ScanQuoted(Action action, Cursor at) {
  if (action == acDoubleQuote) return ScanStringOn(at);
  const char* start = at.next;
  if (reader_.EndOfSource || lineEnd_ - at.next <= 2 || at.next[1] != '\'') return ScanQuotedPass(action, at);
  SetLiteralText(at.next - 1, 3);
  TokenValue = static_cast<unsigned char>(at.next[0]);
  at.next += 2;
  at.Advance();
  Keep(at.next, start);
  SetToken(tkChar);
}

void Scanner::ScanStringOn(Cursor at) {
  const char* start = at.next;
  if (reader_.EndOfSource) return ScanQuotedPass(acDoubleQuote, at);
  const std::size_t rest = static_cast<std::size_t>(lineEnd_ - at.next);
  const char* close = static_cast<const char*>(std::memchr(at.next, '"', rest));
  if (close == nullptr || lineEnd_ - close < 2) return ScanQuotedPass(acDoubleQuote, at);
  SetLiteralText(at.next, static_cast<std::size_t>(close - at.next));
  at.next = close + 1;
  at.Advance();
  Keep(at.next, start);
  SetToken(tkString);
}

void Scanner::ScanQuotedPass(Action action, Cursor at) {
  Store(at, at.next);
  OtherPass(action);
  SetToken(CurToken);
}

// From the reader's position: a run of blanks and the usual token here,
// the rest in ScanOn. A scan that begins with the source already ended
// still takes what it stands on, a run of blanks, a token or the line's
// end, and then reports the end where that left it; a line end and a pass
// report it themselves.
void Scanner::ScanFromReader() {
  Cursor at = LoadFromReader();
  const bool ended = reader_.EndOfSource;
  if (at.cur == ' ') {
    do at.Advance();
    while (at.cur == ' ');
    if (ended) Fail(at, at.next, Err::UnexpectedEnd);
  }
  const char* start = at.next;
  Token token;
  if (!ScanUsual(at, token)) return ScanOn(at);
  CurToken = token;
  if (ended) Fail(at, start, Err::UnexpectedEnd);
  Keep(at.next, start);
  SetToken(token);
}

// The scan from `at`, which stands on what the usual scan does not take:
// line ends and comments here, on the cursor, a dead cursor from the
// reader, literals in ScanQuoted and the rest in ScanRare;
// after each the usual tokens as in NextToken. The loop goes on until a
// token is made. A line read that finds no line left reports the end, and
// so does a pass; the source cannot end anywhere else. Only `this` is held
// across the line read, where the cursor waits in lineEndAt_ for the
// report, so the loop saves few registers.
void Scanner::ScanOn(Cursor at) {
  for (;;) {
    const Action action = actions_[static_cast<unsigned char>(at.cur)].action;
    if (action == acEndOfLine || action == acMinus) {
      // A comment is left from its second "-": the rest of the line is skipped.
      if (action == acMinus) {
        CurToken = tkMinus;
        at.Advance();
      }
      // A new line sets the reader's position itself, after its leading
      // blanks; only where none is left does the position reached here
      // stand, for the report.
      lineEndAt_ = at;
      reader_.ReadLine();
      if (reader_.EndOfSource) Fail(lineEndAt_, lineEndAt_.next, Err::UnexpectedEnd);
      at = LoadNewLine();
    } else {
      if (at.next == kNoScanCursor) return ScanFromReader();
      if (action == acQuote || action == acDoubleQuote) return ScanQuoted(action, at);
      at = ScanRare(action, at);
      if (at.next == nullptr) return;
    }
    const char* start = at.next;
    Token token;
    if (ScanUsual(at, token)) {
      Keep(at.next, start);
      SetToken(token);
      return;
    }
  }
}

// The rarer classes, in a pass on the reader's state, as OtherPass says.
// The cursor to go on from, past a run of blanks, or a null `next` when a
// token was made.
Scanner::Cursor Scanner::ScanRare(Action action, Cursor at) {
  Store(at, at.next);
  if (OtherPass(action)) {
    SetToken(CurToken);
    return {0, nullptr};
  }
  at = LoadFromReader();
  // A run of blanks is skipped here, as a pass for the blank class
  // would, so the token after it needs no pass of its own.
  while (at.cur == ' ') at.Advance();
  return at;
}

// The passes for the rarer classes, on CurChar and LinePos as stored, with
// TokenStart set. True when the pass made a token; false when it only
// skipped, which leaves TokenStart at LinePos.
bool Scanner::OtherPass(Action action) {
  bool made = false;
  switch (action) {
    case acInvalid: diagnostics_.ReportError(Err::IllegalCharacter);
    case acBlank: break;  // the next pass skips the run
    case acTab:
      NextChar();
      TokenStart = reader_.LinePos;
      break;
    case acQuote:
      ScanCharLiteral();
      made = true;
      break;
    case acDoubleQuote:
      ScanString();
      made = true;
      break;
    default: break;  // the classes scanned on the cursor never come here
  }
  if (reader_.EndOfSource) diagnostics_.ReportError(Err::UnexpectedEnd);
  return made;
}

// The search from LetterIndex through the sorted KeywordTable, for `name`
// of 8 characters starting with a letter "A" to "Z".
Token Scanner::SearchKeyword(const char* name) const {
  int i = LetterIndex[name[0] - 'A'];
  if (i < 0 || i >= kKeywordEntries) i = kKeywordEntries - 1;
  std::string_view word(name, kNameLength);
  while (i < kKeywordEntries - 1 && CompareText(KeywordTable[i], word) < 0) ++i;
  return CompareText(KeywordTable[i], word) == 0 ? static_cast<Token>(26 + i) : tkIdent;
}

// Only a keyword entry of 8 characters that starts with a letter can equal
// IdentName; for each one the index keeps what the search gives for it, so
// a lookup answers as the search would with one probe or a few.
void Scanner::IndexKeywords() {
  std::fill(std::begin(keywordKeys_), std::end(keywordKeys_), 0);
  for (int i = 1; i < kKeywordEntries - 1; ++i) {
    const std::string& keyword = KeywordTable[i];
    if (keyword.size() != kNameLength || keyword[0] < 'A' || keyword[0] > 'Z') continue;
    Token token = SearchKeyword(keyword.data());
    if (token == tkIdent) continue;
    std::uint64_t key = NameKey(keyword.data());
    unsigned slot = KeywordSlot(key);
    while (keywordKeys_[slot] != 0 && keywordKeys_[slot] != key) slot = (slot + 1) % kKeywordSlots;
    keywordKeys_[slot] = key;
    keywordTokens_[slot] = token;
  }
}

// charlit -> "'" any character "'"
void Scanner::ScanCharLiteral() {
  NextChar();
  NextChar();
  if (reader_.CurChar != '\'') diagnostics_.ReportError(Err::UnclosedCharacter);
  NextChar();
  SetTokenText(reader_.LineBuf().substr(static_cast<std::size_t>(TokenStart - 2), 3));
  TokenValue = static_cast<unsigned char>(text_[1]);
  CurToken = tkChar;
}

// string -> '"' { any character but '"' } '"', on one line
void Scanner::ScanString() {
  std::size_t from = static_cast<std::size_t>(reader_.LinePos - 1);
  std::size_t close = reader_.LineBuf().find('"', from);
  if (close == std::string::npos) diagnostics_.ReportError(Err::UnclosedString);
  SetTokenText(reader_.LineBuf().substr(from, close - from));
  CurToken = tkString;
  reader_.LinePos = static_cast<std::int16_t>(close + 2);
  NextChar();
}

}  // namespace source
