// The symbol table: a stack of nested scopes of 17-character entries packed
// newest first into segments of at most 255 characters (15 entries each).
// All lookups and insertions pass through the CurEntry registers.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/codes.h"
#include "common/diagnostics.h"
#include "common/tokens.h"
#include "common/work_stack.h"

namespace symbols {

inline constexpr int kEntryLength = 17;
inline constexpr int kSegmentLength = 255;
inline constexpr int kSegmentCount = 100;
using common::kNameLength;
// The fields of an entry by their 0-based offsets: the 8 name characters,
// then one character for each field except Value and Address, which are
// words, low byte first.
inline constexpr int kTypeCodeAt = 8;
inline constexpr int kKindAt = 9;
inline constexpr int kModeAt = 10;
inline constexpr int kValueAt = 11;
inline constexpr int kSizeAt = 13;
inline constexpr int kAddressAt = 14;
inline constexpr int kLevelAt = 16;
static_assert(kTypeCodeAt == kNameLength && kLevelAt + 1 == kEntryLength);

// The registers through which entries are read and made.
struct Entry {
  common::Type TypeCode = common::typeString;
  common::Kind Kind = common::kindConstant;
  common::Mode Mode = common::modePlain;
  std::int16_t Value = 0;
  std::int16_t Size = 0;
  std::int16_t Address = 0;
  std::int16_t Level = 0;
};

static_assert(std::is_trivially_copyable_v<Entry>);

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
  // The first entry of a subprogram scope is the subprogram's own, which
  // belongs to the enclosing scope.
  void OpenScope(ScopeKind kind = ScopeKind::Block);
  // A subprogram scope keeps its oldest entry, the subprogram's own.
  void CloseScope(ScopeKind kind);

  // Builds the 17 characters of an entry from `name`, `fields` and `level`.
  static void PackEntry(const char* name, const Entry& fields, std::int16_t level, char* out);
  // Puts a packed entry in front of the top segment, starting a new segment
  // when it is full. A name that its scope already holds is reported first.
  void InsertEntry(const char* packed);
  // True when no further entry fits: the last segment is full.
  bool TableFull() const {
    return ScopeTop == kSegmentCount && SegmentLength(ScopeTop) + kEntryLength > kSegmentLength;
  }
  int SegmentLength(int segment) const { return segments_[segment].length; }
  // The characters of a segment, newest entry first.
  std::string_view Segment(int segment) const {
    const Stored& stored = segments_[segment];
    return {stored.text + kSegmentLength - stored.length, static_cast<std::size_t>(stored.length)};
  }
  // Writes one character of a segment in place (a function's TypeCode).
  void PatchSegment(int segment, int position, std::uint8_t value);

  Entry CurEntry;
  std::int16_t CurLevel = 0;    // the lexical level that new entries get
  std::int16_t ScopeTop = 1;    // the segment receiving new entries
  std::int16_t ScopeMark = 0;   // length of the top segment when the closed scope opened

 private:
  static constexpr int kSlotsPerSegment = 16;  // room for the 15 entries of a segment
  static constexpr int kBucketCount = 4096;
  static constexpr std::int16_t kNoNode = -1;
  // Every OpenScope pushes two words, so the work stack bounds the nesting.
  static constexpr int kMaxOpenScopes = common::kWorkStackSize / 2 + 1;

  // Where an open scope's entries begin: the top segment and its length
  // when it was opened, or, once a subprogram's own entry is made, right
  // after that entry.
  struct OpenedScope {
    std::int16_t segment;
    std::int16_t length;
    bool ownEntryPending;  // a subprogram scope still without its own entry
  };

  // One entry of a segment, as the lookup index knows it, with its fields
  // already read out. The fields are held as the bytes of an Entry, which
  // need no setting up, so the nodes cost nothing at start-up; a node is
  // only read once its entry has filled it.
  struct Node {
    std::uint64_t name;                     // the entry's 8 name characters
    unsigned char fields[sizeof(Entry)];    // an Entry, copied in and out whole
    std::int16_t next;                      // the next older node of the same bucket
  };

  // A segment's characters fill the end of its text, so that an entry put
  // in front is one copy and a cut from the front moves nothing.
  struct Stored {
    std::int16_t length;
    char text[kSegmentLength];
  };

  char* Front(int segment) { return segments_[segment].text + kSegmentLength - segments_[segment].length; }
  void NewSegment();
  // The place in front of the top segment for one more entry, the segment
  // made anew when full, with the entry's slot in `slot`.
  char* MakeRoom(int& slot);
  // Indexes the entry just placed at `slot` of the top segment, with its
  // fields as read back from its characters, and starts a pending
  // subprogram scope after it.
  void Indexed(int slot, std::uint64_t name, const Entry& fields);
  // Error 6, report only, when the scope that the entry goes into holds `name`.
  // Built into its two callers, as every declaration passes here.
  [[gnu::always_inline]] inline void CheckDeclaredOnce(const char* name);
  bool ScopeHolds(const OpenedScope& scope, const char* name) const;
  // Removes the front `count` characters of the top segment.
  void CutFront(int count);
  static int Bucket(std::uint64_t name);
  // An entry's node is found by its segment and its slot, its place counted
  // from the segment's oldest entry: inserts and erasures happen at the
  // front, so the slot of an entry never changes while the entry lives.
  static int NodeOf(int segment, int slot) { return segment * kSlotsPerSegment + slot; }
  int EntryCount(int segment) const { return segments_[segment].length / kEntryLength; }
  // Indexes `entry`, the entry `slot` of `segment`, which must be the newest of all.
  void IndexEntry(int segment, int slot, const char* entry);
  void SetFields(int node, const char* entry);
  // Takes the `count` newest entries of `segment`, the newest of all, out of the index.
  void UnindexFront(int segment, int count);
  // Indexes every entry again, oldest first: for the rare changes that do
  // not add or remove whole entries at the front.
  void RebuildIndex();

  common::Diagnostics& diagnostics_;
  common::WorkStack& work_;
  Stored segments_[kSegmentCount + 1];  // 1..100; index 0 unused
  // The lookup index, kept in step with every change of a segment. The
  // entries form a stack, newest on top: an insert puts the newest entry
  // in front of the top segment (every segment above it is empty), and a
  // CloseScope takes off the newest ones. Each bucket links its nodes newest
  // first, so its first node of the wanted name is the entry that a walk of
  // the segments from ScopeTop down, each from its front, would find.
  Node nodes_[(kSegmentCount + 1) * kSlotsPerSegment];
  std::int16_t buckets_[kBucketCount];
  // The scopes opened and not yet closed, innermost last; the dictionary's
  // scope is none of them.
  OpenedScope scopes_[kMaxOpenScopes];
  int openScopes_ = 0;
};

}  // namespace symbols
