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

// Error numbers beyond the classic table: every compiler table that is full.
inline constexpr int errTableFull = 17;
// A size or position out of range.
inline constexpr int errSizeRange = 15;

// Exit statuses of a run.
inline constexpr int exitOk = 0;
inline constexpr int exitCompileError = 1;
inline constexpr int exitUsage = 2;
inline constexpr int exitFileFailure = 3;
inline constexpr int exitInternalError = 4;

}  // namespace common
