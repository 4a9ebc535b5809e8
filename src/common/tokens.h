// Token codes. Symbols and literals are tk, keywords kw; a keyword's code is
// 26 plus its position in the dictionary's keyword list.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace common {

using Token = std::int16_t;

inline constexpr Token tkTick = 0;
inline constexpr Token tkNumber = 2;
inline constexpr Token tkLParen = 3;
inline constexpr Token tkRParen = 4;
inline constexpr Token tkStar = 5;
inline constexpr Token tkSlash = 6;
inline constexpr Token tkPlus = 7;
inline constexpr Token tkMinus = 8;
inline constexpr Token tkLess = 9;
inline constexpr Token tkLessEq = 10;
inline constexpr Token tkGreater = 11;
inline constexpr Token tkGreaterEq = 12;
inline constexpr Token tkEqual = 13;
inline constexpr Token tkNotEqual = 14;
inline constexpr Token tkBar = 15;
inline constexpr Token tkIdent = 16;
inline constexpr Token tkString = 17;
inline constexpr Token tkComma = 18;
inline constexpr Token tkSemicolon = 19;
inline constexpr Token tkColon = 20;
inline constexpr Token tkArrow = 21;
inline constexpr Token tkAssign = 22;
inline constexpr Token tkDot = 23;
inline constexpr Token tkDotDot = 24;
inline constexpr Token tkChar = 25;
inline constexpr Token tkAt = 26;

inline constexpr Token kwAnd = 27;
inline constexpr Token kwArray = 28;
inline constexpr Token kwBegin = 29;
inline constexpr Token kwCase = 30;
inline constexpr Token kwConstant = 31;
inline constexpr Token kwDeclare = 32;
inline constexpr Token kwElse = 33;
inline constexpr Token kwElsif = 34;
inline constexpr Token kwEnd = 35;
inline constexpr Token kwExit = 36;
inline constexpr Token kwFor = 37;
inline constexpr Token kwFunction = 38;
inline constexpr Token kwIf = 39;
inline constexpr Token kwIn = 40;
inline constexpr Token kwIs = 41;
inline constexpr Token kwLoop = 42;
inline constexpr Token kwBoundAttr = 43;
inline constexpr Token kwLengthAttr = 44;
inline constexpr Token kwMod = 45;
inline constexpr Token kwNot = 46;
inline constexpr Token kwNull = 47;
inline constexpr Token kwOf = 48;
inline constexpr Token kwOr = 49;
inline constexpr Token kwOthers = 50;
inline constexpr Token kwOut = 51;
inline constexpr Token kwPragma = 52;
inline constexpr Token kwProcedure = 53;
inline constexpr Token kwReturn = 54;
inline constexpr Token kwReverse = 55;
inline constexpr Token kwThen = 56;
inline constexpr Token kwWhen = 57;
inline constexpr Token kwWhile = 58;

// Made by the parser for "or else" and "and then"; the scanner never yields them.
inline constexpr Token kwOrElse = 82;
inline constexpr Token kwAndThen = 83;

// An identifier's significant characters: IdentName and symbol-table names
// hold exactly this many, padded with blanks.
inline constexpr int kNameLength = 8;

inline constexpr int kKeywordCount = 32;
static_assert(kwWhile - kwAnd + 1 == kKeywordCount);
static_assert(kwAnd == 26 + 1, "keyword codes are 26 plus their position");

// A set of tokens, for the tokens that the scanner yields (codes below 64):
// a token belongs to it when the bit of its code is set. Every set is made
// at compile time, and a code it cannot hold stops the compilation, since
// its bit would stand for another token.
class TokenSet {
 public:
  consteval TokenSet(std::initializer_list<Token> members) {
    for (Token t : members) {
      if (t < 0 || t >= 64) throw "a token set holds the codes 0 to 63";
      bits_ |= std::uint64_t{1} << t;
    }
  }
  constexpr bool Has(std::uint8_t code) const { return code < 64 && ((bits_ >> code) & 1) != 0; }

 private:
  std::uint64_t bits_ = 0;
};

}  // namespace common
