#include "symbols/symbol_table.h"

#include <algorithm>
#include <cstring>

#include "common/codes.h"

namespace symbols {

namespace {

std::uint8_t Low(std::int16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

std::int16_t Byte(const char* at) { return static_cast<unsigned char>(*at); }
std::int16_t Word(const char* at) {
  return static_cast<std::int16_t>(Byte(at) | (Byte(at + 1) << 8));
}

std::uint64_t NameOf(const char* entry) {
  static_assert(kNameLength == sizeof(std::uint64_t));
  std::uint64_t name;
  std::memcpy(&name, entry, kNameLength);
  return name;
}

// The fields of the entry at `entry`, zero-extended from their characters.
Entry Decode(const char* entry) {
  Entry fields;
  fields.TypeCode = static_cast<common::Type>(Byte(entry + kTypeCodeAt));
  fields.Kind = static_cast<common::Kind>(Byte(entry + kKindAt));
  fields.Mode = static_cast<common::Mode>(Byte(entry + kModeAt));
  fields.Value = Word(entry + kValueAt);
  fields.Size = Byte(entry + kSizeAt);
  fields.Address = Word(entry + kAddressAt);
  fields.Level = Byte(entry + kLevelAt);
  return fields;
}

}  // namespace

SymbolTable::SymbolTable(common::Diagnostics& diagnostics, common::WorkStack& work)
    : diagnostics_(diagnostics), work_(work) {
  Reset();
}

void SymbolTable::Reset() {
  for (Stored& segment : segments_) segment.length = 0;
  ScopeTop = 1;
  ScopeMark = 0;
  CurLevel = 0;
  CurEntry = Entry{};
  openScopes_ = 0;
  RebuildIndex();
}

// A 101st segment would be past the table: the table is full.
void SymbolTable::NewSegment() {
  if (ScopeTop >= kSegmentCount) diagnostics_.ReportError(common::Err::TableFull);
  ++ScopeTop;
  segments_[ScopeTop].length = 0;
}

int SymbolTable::Bucket(std::uint64_t name) {
  return static_cast<int>((name * 0x9E3779B97F4A7C15ULL) >> 52);
}

void SymbolTable::SetFields(int node, const char* entry) {
  const Entry fields = Decode(entry);
  std::memcpy(nodes_[node].fields, &fields, sizeof fields);
}

void SymbolTable::IndexEntry(int segment, int slot, const char* entry) {
  const int number = NodeOf(segment, slot);
  Node& node = nodes_[number];
  node.name = NameOf(entry);
  SetFields(number, entry);
  std::int16_t& head = buckets_[Bucket(node.name)];
  node.next = head;
  head = static_cast<std::int16_t>(number);
}

// The newest entry of all is the first node of its bucket.
void SymbolTable::UnindexFront(int segment, int count) {
  const int newest = EntryCount(segment) - 1;
  for (int slot = newest; slot > newest - count; --slot) {
    const Node& node = nodes_[NodeOf(segment, slot)];
    buckets_[Bucket(node.name)] = node.next;
  }
}

// A segment whose length is no multiple of 17 (after a cut that was no
// entry boundary) ends in a piece of an entry that no lookup sees.
void SymbolTable::RebuildIndex() {
  for (std::int16_t& head : buckets_) head = kNoNode;
  for (int s = 1; s <= ScopeTop; ++s) {
    const int count = EntryCount(s);
    for (int slot = 0; slot < count; ++slot) {
      IndexEntry(s, slot, Front(s) + (count - 1 - slot) * kEntryLength);
    }
  }
}

void SymbolTable::PackEntry(const char* name, const Entry& fields, std::int16_t level, char* out) {
  std::memcpy(out, name, kNameLength);
  // The eight characters after the name as one word, lowest first, which
  // the compiler stores at once.
  const std::uint64_t word = std::uint64_t{Low(Code(fields.TypeCode))} |
                             std::uint64_t{Low(Code(fields.Kind))} << 8 |
                             std::uint64_t{Low(Code(fields.Mode))} << 16 |
                             std::uint64_t{static_cast<std::uint16_t>(fields.Value)} << 24 |
                             std::uint64_t{Low(fields.Size)} << 40 |
                             std::uint64_t{static_cast<std::uint16_t>(fields.Address)} << 48;
  for (int i = 0; i < 8; ++i) out[kTypeCodeAt + i] = static_cast<char>(word >> (8 * i));
  out[kLevelAt] = static_cast<char>(Low(level));
}

// The later entry hides the earlier one for good, which is seldom what was
// meant: most often two long names that agree in their first 8 characters.
// A subprogram's own entry is checked against the scope that encloses it;
// the dictionary's scope is never checked, so any name may hide a predefined one.
inline void SymbolTable::CheckDeclaredOnce(const char* name) {
  int innermost = openScopes_ - 1;
  if (innermost >= 0 && scopes_[innermost].ownEntryPending) --innermost;
  if (innermost >= 0 && ScopeHolds(scopes_[innermost], name)) diagnostics_.ShowErrorLine(common::Number(common::Err::DeclaredTwice));
}

// The newest entry of the name decides: an older one lies in the same scope
// or further out. Slots count from a segment's oldest entry, so the entries
// made since the scope began are those past its recorded length.
bool SymbolTable::ScopeHolds(const OpenedScope& scope, const char* name) const {
  const std::uint64_t wanted = NameOf(name);
  for (int n = buckets_[Bucket(wanted)]; n != kNoNode; n = nodes_[n].next) {
    if (nodes_[n].name != wanted) continue;
    const int segment = n / kSlotsPerSegment;
    const int slot = n % kSlotsPerSegment;
    return segment > scope.segment || (segment == scope.segment && slot * kEntryLength >= scope.length);
  }
  return false;
}

void SymbolTable::InsertEntry(const char* packed) {
  CheckDeclaredOnce(packed);
  int slot;
  char* front = MakeRoom(slot);
  std::memcpy(front, packed, kEntryLength);
  Indexed(slot, NameOf(front), Decode(front));
}

char* SymbolTable::MakeRoom(int& slot) {
  if (SegmentLength(ScopeTop) + kEntryLength > kSegmentLength) NewSegment();
  Stored& top = segments_[ScopeTop];
  slot = top.length / kEntryLength;  // the entries before it
  top.length = static_cast<std::int16_t>(top.length + kEntryLength);
  return top.text + kSegmentLength - top.length;
}

void SymbolTable::Indexed(int slot, std::uint64_t name, const Entry& fields) {
  const int number = NodeOf(ScopeTop, slot);
  Node& node = nodes_[number];
  node.name = name;
  std::memcpy(node.fields, &fields, sizeof fields);
  std::int16_t& head = buckets_[Bucket(name)];
  node.next = head;
  head = static_cast<std::int16_t>(number);
  if (openScopes_ > 0 && scopes_[openScopes_ - 1].ownEntryPending) {
    scopes_[openScopes_ - 1] = {ScopeTop, static_cast<std::int16_t>(SegmentLength(ScopeTop)), false};
  }
}

// As InsertEntry of the packed entry, packed straight into its place; the
// index takes the fields as they are read back from their characters.
void SymbolTable::EnterSymbol(const char* name) {
  CheckDeclaredOnce(name);
  int slot;
  char* front = MakeRoom(slot);
  PackEntry(name, CurEntry, CurLevel, front);
  Entry fields = CurEntry;
  fields.TypeCode = static_cast<common::Type>(Low(Code(fields.TypeCode)));
  fields.Kind = static_cast<common::Kind>(Low(Code(fields.Kind)));
  fields.Mode = static_cast<common::Mode>(Low(Code(fields.Mode)));
  fields.Size = Low(fields.Size);
  fields.Level = Low(CurLevel);
  Indexed(slot, NameOf(name), fields);
}

void SymbolTable::LookupSymbol(const char* name) {
  const std::uint64_t wanted = NameOf(name);
  for (int n = buckets_[Bucket(wanted)]; n != kNoNode; n = nodes_[n].next) {
    if (nodes_[n].name == wanted) {
      std::memcpy(&CurEntry, nodes_[n].fields, sizeof CurEntry);
      return;
    }
  }
  diagnostics_.ReportError(common::Err::Undeclared);
}

void SymbolTable::OpenScope(ScopeKind kind) {
  int length = SegmentLength(ScopeTop);
  if (length == kSegmentLength) {
    NewSegment();
    length = 0;
  }
  work_.Push(static_cast<std::int16_t>(length));
  work_.Push(ScopeTop);
  if (openScopes_ == kMaxOpenScopes) {
    diagnostics_.ReportInternalError("more open scopes than the work stack marks");
  }
  scopes_[openScopes_++] = {ScopeTop, static_cast<std::int16_t>(length), kind == ScopeKind::Subprogram};
}

// The upper segments hold the newest entries, so they leave the index first.
void SymbolTable::CloseScope(ScopeKind kind) {
  int saved = work_.Pop();
  if (openScopes_ > 0) --openScopes_;
  if (saved < 1 || saved > ScopeTop) {
    diagnostics_.ReportInternalError("a scope mark outside the open segments");
  }
  for (int s = ScopeTop; s > saved; --s) {
    UnindexFront(s, EntryCount(s));
    segments_[s].length = 0;
  }
  ScopeTop = static_cast<std::int16_t>(saved);
  ScopeMark = work_.Pop();
  int added = SegmentLength(ScopeTop) - ScopeMark;
  if (kind == ScopeKind::Subprogram) added -= kEntryLength;
  if (added > 0) CutFront(added);
}

// A cut by whole entries, or of the whole segment, takes the newest entries
// off the stack. Any other cut (a mark that is no entry boundary, from a
// WorkStack that the source left unbalanced) moves the boundaries that the
// lookups see, so the index is made again.
void SymbolTable::CutFront(int count) {
  std::int16_t& length = segments_[ScopeTop].length;
  if (count < length && count % kEntryLength != 0) {
    length = static_cast<std::int16_t>(length - count);
    RebuildIndex();
    return;
  }
  UnindexFront(ScopeTop, std::min<int>(count, length) / kEntryLength);
  length = static_cast<std::int16_t>(std::max(0, length - count));
}

// A write into a name changes what the lookups find; a write into the
// other characters of an entry changes what they load.
void SymbolTable::PatchSegment(int segment, int position, std::uint8_t value) {
  if (segment < 1 || segment > kSegmentCount) return;
  if (position < 0 || position >= SegmentLength(segment)) return;
  char* text = Front(segment);
  text[position] = static_cast<char>(value);
  const int count = EntryCount(segment);
  if (position >= count * kEntryLength) return;
  if (position % kEntryLength < kNameLength) {
    RebuildIndex();
  } else {
    const int front = position - position % kEntryLength;
    SetFields(NodeOf(segment, count - 1 - front / kEntryLength), text + front);
  }
}

}  // namespace symbols
