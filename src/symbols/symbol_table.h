// The symbol table: a stack of nested scopes of 17-character entries packed
// newest first into segments of at most 255 characters (15 entries each).
// All lookups and insertions pass through the CurEntry registers.
#pragma once

#include <cstdint>
#include <string>

#include "common/diagnostics.h"
#include "common/tokens.h"
#include "common/work_stack.h"

namespace symbols {

inline constexpr int kEntryLength = 17;
inline constexpr int kSegmentLength = 255;
inline constexpr int kSegmentCount = 100;
using common::kNameLength;
inline constexpr int kTypeCodeAt = 8;  // 0-based offset of TypeCode inside an entry

// The registers through which entries are read and made.
struct Entry {
  std::int16_t TypeCode = 0;
  std::int16_t Kind = 0;
  std::int16_t Mode = 0;
  std::int16_t Value = 0;
  std::int16_t Size = 0;
  std::int16_t Address = 0;
  std::int16_t Level = 0;
};

enum class ScopeKind { Block, Subprogram };

class SymbolTable {
 public:
  SymbolTable(common::Diagnostics& diagnostics, common::WorkStack& work);

  // Segment 1 empty and on top.
  void Reset();
  // Enters `name` (8 characters) with the CurEntry registers and CurLevel.
  void EnterSymbol(const char* name);
  // Loads the newest entry named `name` into CurEntry; error 2 if none.
  void LookupSymbol(const char* name);
  void OpenScope();
  // A subprogram scope keeps its oldest entry, the subprogram's own.
  void CloseScope(ScopeKind kind);

  // Builds the 17 characters of an entry from `name`, `fields` and `level`.
  static void PackEntry(const char* name, const Entry& fields, std::int16_t level, char* out);
  // Puts a packed entry in front of the top segment, starting a new segment when it is full.
  void InsertEntry(const char* packed);
  // True when no further entry fits: the last segment is full.
  bool TableFull() const {
    return ScopeTop == kSegmentCount && SegmentLength(ScopeTop) + kEntryLength > kSegmentLength;
  }
  int SegmentLength(int segment) const { return static_cast<int>(Segments[segment].size()); }
  // Writes one character of a segment in place (a function's TypeCode).
  void PatchSegment(int segment, int position, std::uint8_t value);

  Entry CurEntry;
  std::int16_t CurLevel = 0;    // the lexical level that new entries get
  std::int16_t ScopeTop = 1;    // the segment receiving new entries
  std::int16_t ScopeMark = 0;   // length of the top segment when the closed scope opened
  std::string Segments[kSegmentCount + 1];  // 1..100; index 0 unused

 private:
  void NewSegment();
  void RebuildFilter(int segment);

  common::Diagnostics& diagnostics_;
  common::WorkStack& work_;
  // For each segment, one bit per name hash of its entries: a lookup skips
  // the segments that cannot hold the name. Kept in step with every change
  // of a segment.
  std::uint64_t nameFilter_[kSegmentCount + 1] = {};
};

}  // namespace symbols
