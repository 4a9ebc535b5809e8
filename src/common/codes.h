// The codes of symbol entries and of the TypeStack, the error numbers and
// the exit statuses.
#pragma once

#include <cstdint>

namespace common {

// Kind, type and mode codes: each is one byte of a packed symbol entry, with
// the values that the dictionary's predefined identifiers use. The
// enumerators are visible in the namespace by their own names, so a kind
// reads as kindArray, yet kinds, types and modes do not mix with each other
// or with plain numbers.
enum class Kind : std::int16_t {
  kindConstant = 0,
  kindArray = 1,
  kindProcedure = 2,
  kindFunction = 3,
  kindType = 4,
  kindVariable = 5,
};
using enum Kind;

enum class Type : std::int16_t {
  typeString = 0,
  typeInteger = 1,
  typeCharacter = 2,
  typeBoolean = 4,
};
using enum Type;

// For an object or a parameter. A type entry's Mode is its scalar flag
// instead: modePlain (0) for a type whose objects are arrays of characters.
enum class Mode : std::int16_t {
  modePlain = 0,
  modeIn = 1,
  modeOut = 2,
};
using enum Mode;

// The code as the entry's byte and the dictionary's number hold it.
constexpr std::int16_t Code(Kind kind) { return static_cast<std::int16_t>(kind); }
constexpr std::int16_t Code(Type type) { return static_cast<std::int16_t>(type); }
constexpr std::int16_t Code(Mode mode) { return static_cast<std::int16_t>(mode); }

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
