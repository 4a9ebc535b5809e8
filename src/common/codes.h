// Kind, type and mode codes of symbol entries and the TypeStack.
#pragma once

#include <cstdint>

namespace common {

inline constexpr std::int16_t kindConstant = 0;
inline constexpr std::int16_t kindArray = 1;
inline constexpr std::int16_t kindProcedure = 2;
inline constexpr std::int16_t kindFunction = 3;
inline constexpr std::int16_t kindType = 4;
inline constexpr std::int16_t kindVariable = 5;

inline constexpr std::int16_t typeString = 0;
inline constexpr std::int16_t typeInteger = 1;
inline constexpr std::int16_t typeCharacter = 2;
inline constexpr std::int16_t typeBoolean = 4;

inline constexpr std::int16_t modePlain = 0;
inline constexpr std::int16_t modeIn = 1;
inline constexpr std::int16_t modeOut = 2;

// The numbered errors of the console's reports, as the README's table lists
// them. Where one number covers several faults, each has a name of its own.
enum class Err : int {
  IllegalCharacter = 1,       // a character the language does not use
  Undeclared = 2,             // no visible entry of that name
  NotADeclaration = 3,        // a declaration starts with a token that cannot start one
  SubprogramInBlock = 3,      // a procedure or function declared in a declare block
  MissingToken = 4,           // asks for the rest of the line again
  BadCaseChoice = 5,          // not a character, a number or an integer or character entry
  DeclaredTwice = 6,          // a name the scope holds already; reported, compilation goes on
  BadAttribute = 7,           // neither MAX nor MLENGTH after the mark
  NotAType = 8,               // a type mark that names no type
  TypeMismatch = 9,
  UnclosedString = 10,        // a string literal not closed on its line
  MixedLogicalOperators = 10, // two kinds of logical operator in one expression
  UnclosedCharacter = 11,
  UnexpectedEnd = 12,         // the source ended in the middle of the program
  MissingSemicolon = 13,      // reported; compilation goes on
  ExitOutsideLoop = 14,
  SizeRange = 15,             // a size, bound or code position out of range
  BadResultType = 16,         // a function result that is not a 2-byte scalar
  TableFull = 17,             // a compiler table is full
};

constexpr int Number(Err error) { return static_cast<int>(error); }

// Exit statuses of a run.
inline constexpr int exitOk = 0;
inline constexpr int exitCompileError = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitFileFailure = 3;
inline constexpr int exitInternalError = 4;

}  // namespace common
