#include "source/scanner.h"

#include <cstring>

namespace source {

using namespace common;

namespace {

constexpr int kClassLastLetter = 26;
constexpr int kClassLastDigit = 36;
constexpr std::string_view kIdentChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr std::string_view kDigits = "0123456789ABCDEF";

// The token for each single-character class, from class 37 (blank) on.
enum Class : int {
  clBlank = 37, clAt, clStar, clPlus, clEqual, clMinus, clLess, clGreater, clSlash,
  clColon, clSemicolon, clQuote, clRParen, clLParen, clComma, clDoubleQuote, clDot,
  clHash, clBang, clEndOfLine, clGrave, clTab
};
static_assert(clTab == 58);

int DigitValue(char c) {
  std::size_t at = kDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Byte-wise comparison as unsigned values; on a common prefix the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

Scanner::Scanner(SourceReader& reader, Diagnostics& diagnostics)
    : reader_(reader), diagnostics_(diagnostics) {
  for (int i = 0; kCharClasses[i] != '\0'; ++i) {
    classOf_[static_cast<unsigned char>(kCharClasses[i])] = static_cast<std::uint8_t>(i + 1);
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

bool InSet(const Scanner& scanner, std::string_view set) {
  return set.find(static_cast<char>(scanner.CurTokenChar)) != std::string_view::npos;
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
  while (reader_.CurChar == ' ') NextChar();
  TokenStart = reader_.LinePos;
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
void Scanner::ScanWord() {
  TokenText.clear();
  while (kIdentChars.find(reader_.CurChar) != std::string_view::npos) {
    if (reader_.CurChar != '_' && TokenText.size() < kNameLength) TokenText.push_back(reader_.CurChar);
    NextChar();
    UpperCurChar();
  }
  std::memset(IdentName, ' ', sizeof IdentName);
  std::memcpy(IdentName, TokenText.data(), TokenText.size());
  KeywordLookup();
}

void Scanner::KeywordLookup() {
  int i = LetterIndex[IdentName[0] - 'A'];
  if (i < 0 || i >= kKeywordEntries) i = kKeywordEntries - 1;
  std::string_view name(IdentName, kNameLength);
  while (i < kKeywordEntries - 1 && CompareText(KeywordTable[i], name) < 0) ++i;
  CurToken = KeywordTable[i] == name ? static_cast<Token>(26 + i) : tkIdent;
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
