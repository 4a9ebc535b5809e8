#include "source/scanner.h"

#include <bit>
#include <cstring>

namespace source {

using namespace common;

namespace {

constexpr int kClassLastLetter = 26;
constexpr int kClassLastDigit = 36;

// The token for each single-character class, from class 37 (blank) on.
enum Class : int {
  clBlank = 37, clAt, clStar, clPlus, clEqual, clMinus, clLess, clGreater, clSlash,
  clColon, clSemicolon, clQuote, clRParen, clLParen, clComma, clDoubleQuote, clDot,
  clHash, clBang, clEndOfLine, clGrave, clTab
};
static_assert(clTab == 58);

// The value of a digit 0..9 or A..F (upper case only), -1 for anything else.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte-wise comparison as unsigned values; on a common prefix the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The 8 bytes of a name as a number that orders names as CompareText does:
// the first byte is the most significant. Compilers turn the shifts into
// one byte swap.
std::uint64_t OrderKey(const char* name) {
  std::uint64_t v;
  std::memcpy(&v, name, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
    v = (v >> 56) | ((v >> 40) & 0xFF00) | ((v >> 24) & 0xFF0000) | ((v >> 8) & 0xFF000000) |
        ((v << 8) & 0xFF00000000) | ((v << 24) & 0xFF0000000000) | ((v << 40) & 0xFF000000000000) | (v << 56);
  }
  return v;
}

}  // namespace

Scanner::Scanner(SourceReader& reader, Diagnostics& diagnostics)
    : reader_(reader), diagnostics_(diagnostics) {
  for (int i = 0; kCharClasses[i] != '\0'; ++i) {
    classOf_[static_cast<unsigned char>(kCharClasses[i])] = static_cast<std::uint8_t>(i + 1);
  }
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")) {
    wordChar_[static_cast<unsigned char>(c)] = c;
    if (c >= 'A' && c <= 'Z') wordChar_[static_cast<unsigned char>(c - 'A' + 'a')] = c;
  }
  TokenText.reserve(kMaxLine + 1);
  for (std::string& keyword : KeywordTable) keyword.reserve(kNameLength);
  Reset();
}

void Scanner::Reset() {
  TokenStart = 0;
  CurToken = 0;
  CurTokenChar = 0;
  ExpectedToken = 0;
  TokenValue = 0;
  TokenText.assign(1, ' ');
  std::memset(IdentName, ' ', sizeof IdentName);
  std::memset(LetterIndex, 0, sizeof LetterIndex);
  for (std::string& keyword : KeywordTable) keyword.clear();
}

// nextchar -> CurChar := LineBuf[LinePos]; LinePos + 1
void Scanner::NextChar() {
  reader_.CurChar = reader_.CharAt(reader_.LinePos);
  ++reader_.LinePos;
}

void Scanner::UpperCurChar() {
  char& c = reader_.CurChar;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void Scanner::NextToken() {
  for (;;) {
    // A run of blanks is skipped here, as a pass of this loop for the blank
    // class would, so the token after it needs no second pass.
    if (reader_.CurChar == ' ') {
      SkipBlanks();
      if (reader_.EndOfSource) diagnostics_.ReportError(12);
    }
    TokenStart = reader_.LinePos;
    UpperCurChar();
    int cls = classOf_[static_cast<unsigned char>(reader_.CurChar)];
    if (cls == 0) diagnostics_.ReportError(1);
    if (cls <= kClassLastLetter) {
      ScanWord();
    } else if (cls <= kClassLastDigit) {
      ScanNumber();
    } else {
      switch (cls) {
        case clBlank: SkipBlanks(); break;
        case clTab:
          NextChar();
          TokenStart = reader_.LinePos;
          break;
        case clEndOfLine:
          reader_.ReadLine();
          TokenStart = reader_.LinePos;
          break;
        case clAt: CurToken = tkAt; NextChar(); break;
        case clStar: CurToken = tkStar; NextChar(); break;
        case clPlus: CurToken = tkPlus; NextChar(); break;
        case clSemicolon: CurToken = tkSemicolon; NextChar(); break;
        case clRParen: CurToken = tkRParen; NextChar(); break;
        case clLParen: CurToken = tkLParen; NextChar(); break;
        case clComma: CurToken = tkComma; NextChar(); break;
        case clHash:
        case clBang: CurToken = tkBar; NextChar(); break;
        case clGrave: CurToken = tkTick; NextChar(); break;
        case clEqual: ScanPair('>', tkArrow, tkEqual); break;
        case clLess: ScanPair('=', tkLessEq, tkLess); break;
        case clGreater: ScanPair('=', tkGreaterEq, tkGreater); break;
        case clSlash: ScanPair('=', tkNotEqual, tkSlash); break;
        case clColon: ScanPair('=', tkAssign, tkColon); break;
        case clDot: ScanPair('.', tkDotDot, tkDot); break;
        case clMinus:
          CurToken = tkMinus;
          NextChar();
          if (reader_.CurChar == '-') {
            reader_.ReadLine();
            TokenStart = reader_.LinePos;
          }
          break;
        case clQuote: ScanCharLiteral(); break;
        case clDoubleQuote: ScanString(); break;
        default: break;
      }
    }
    if (reader_.EndOfSource) diagnostics_.ReportError(12);
    if (TokenStart != reader_.LinePos) break;
  }
  CurTokenChar = static_cast<std::uint8_t>(CurToken & 0xFF);
}

void Scanner::SkipBlanks() {
  char c = reader_.CurChar;
  std::int16_t pos = reader_.LinePos;
  while (c == ' ') c = reader_.CharAt(pos++);
  reader_.CurChar = c;
  reader_.LinePos = pos;
  TokenStart = pos;
}

void Scanner::ScanPair(char second, Token pair, Token single) {
  NextChar();
  if (reader_.CurChar == second) {
    CurToken = pair;
    NextChar();
  } else {
    CurToken = single;
  }
}

// ident -> letter { letter | digit | "_" }, cut to 8 characters
// The loop is NextChar and UpperCurChar on a local cursor over the line,
// written back once at the end of the word. Every line ends with its marker
// (and the string with its terminating zero), neither of which is a word
// character, so the cursor never leaves the line.
void Scanner::ScanWord() {
  char word[kNameLength];
  std::memset(word, ' ', sizeof word);
  std::size_t length = 0;
  char c = reader_.CurChar;
  const char* next = reader_.LineBuf.c_str() + (reader_.LinePos - 1);
  const char* const start = next;
  for (char u = wordChar_[static_cast<unsigned char>(c)]; u != 0; u = wordChar_[static_cast<unsigned char>(c)]) {
    if (u != '_' && length < kNameLength) word[length++] = u;
    c = *next++;
  }
  reader_.CurChar = c;
  reader_.LinePos = static_cast<std::int16_t>(reader_.LinePos + (next - start));
  TokenText.clear();
  TokenText.append(word, length);
  std::memcpy(IdentName, word, sizeof IdentName);
  KeywordLookup();
}

// Keywords of 8 characters, as the dictionary gives them, are compared as
// 8-byte numbers whose order is that of their bytes; the blank and empty
// entries at the ends of the table take the general comparison.
void Scanner::KeywordLookup() {
  int i = LetterIndex[IdentName[0] - 'A'];
  if (i < 0 || i >= kKeywordEntries) i = kKeywordEntries - 1;
  std::string_view name(IdentName, kNameLength);
  const std::uint64_t key = OrderKey(IdentName);
  auto compare = [&](const std::string& keyword) {
    if (keyword.size() != kNameLength) return CompareText(keyword, name);
    std::uint64_t other = OrderKey(keyword.data());
    return other < key ? -1 : (other > key ? 1 : 0);
  };
  while (i < kKeywordEntries - 1 && compare(KeywordTable[i]) < 0) ++i;
  CurToken = compare(KeywordTable[i]) == 0 ? static_cast<Token>(26 + i) : tkIdent;
}

// number -> digits [ "#" digits [ "#" ] ], in 16-bit arithmetic that wraps.
// A "#" right after the digits makes the value so far the base of the digits
// after it; a second "#" closes the literal, as in 16#FF#.
void Scanner::ScanNumber() {
  TokenValue = 0;
  ScanDigits(10);
  if (reader_.CurChar == '#') {
    unsigned base = static_cast<std::uint16_t>(TokenValue);
    TokenValue = 0;
    NextChar();
    ScanDigits(base);
    if (reader_.CurChar == '#') NextChar();
  }
  CurToken = tkNumber;
}

// The product is formed in unsigned arithmetic: a base near 65535 times a
// large value would overflow int before its low 16 bits are kept.
void Scanner::ScanDigits(unsigned base) {
  for (int d = DigitValue(reader_.CurChar); d >= 0; d = DigitValue(reader_.CurChar)) {
    unsigned value = static_cast<std::uint16_t>(TokenValue);
    TokenValue = static_cast<std::int16_t>(static_cast<std::uint16_t>(value * base + static_cast<unsigned>(d)));
    NextChar();
  }
}

// charlit -> "'" any character "'"
void Scanner::ScanCharLiteral() {
  NextChar();
  NextChar();
  if (reader_.CurChar != '\'') diagnostics_.ReportError(11);
  NextChar();
  TokenText.assign(reader_.LineBuf, static_cast<std::size_t>(TokenStart - 2), 3);
  TokenValue = static_cast<unsigned char>(TokenText[1]);
  CurToken = tkChar;
}

// string -> '"' { any character but '"' } '"', on one line
void Scanner::ScanString() {
  std::size_t from = static_cast<std::size_t>(reader_.LinePos - 1);
  std::size_t close = reader_.LineBuf.find('"', from);
  if (close == std::string::npos) diagnostics_.ReportError(10);
  TokenText.assign(reader_.LineBuf, from, close - from);
  CurToken = tkString;
  reader_.LinePos = static_cast<std::int16_t>(close + 2);
  NextChar();
}

}  // namespace source
