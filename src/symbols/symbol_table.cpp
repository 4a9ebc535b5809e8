#include "symbols/symbol_table.h"

#include <cstring>

#include "common/codes.h"

namespace symbols {

namespace {

std::uint8_t Low(std::int16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t High(std::int16_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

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

// The first (newest) entry of the segment named `name`, or nullptr. A lookup
// walks every visible entry, so the walk takes two entries per pass.
const char* FindName(const std::string& segment, const char* name) {
  const std::uint64_t wanted = NameOf(name);
  const char* at = segment.data();
  const char* end = at + segment.size();
  for (; end - at >= 2 * kEntryLength; at += 2 * kEntryLength) {
    if (NameOf(at) == wanted) return at;
    if (NameOf(at + kEntryLength) == wanted) return at + kEntryLength;
  }
  if (end - at >= kEntryLength && NameOf(at) == wanted) return at;
  return nullptr;
}

// One bit of a segment's name filter, chosen by a hash of the name.
std::uint64_t NameBit(const char* name) {
  return std::uint64_t{1} << ((NameOf(name) * 0x9E3779B97F4A7C15ULL) >> 58);
}

}  // namespace

SymbolTable::SymbolTable(common::Diagnostics& diagnostics, common::WorkStack& work)
    : diagnostics_(diagnostics), work_(work) {
  for (std::string& segment : Segments) segment.reserve(kSegmentLength);
  Reset();
}

void SymbolTable::Reset() {
  for (std::string& segment : Segments) segment.clear();
  for (std::uint64_t& filter : nameFilter_) filter = 0;
  ScopeTop = 1;
  ScopeMark = 0;
  CurLevel = 0;
  CurEntry = Entry{};
}

// A 101st segment would be past the table: the table is full.
void SymbolTable::NewSegment() {
  if (ScopeTop >= kSegmentCount) diagnostics_.ReportError(common::errTableFull);
  ++ScopeTop;
  Segments[ScopeTop].clear();
  nameFilter_[ScopeTop] = 0;
}

void SymbolTable::RebuildFilter(int segment) {
  std::uint64_t filter = 0;
  const std::string& text = Segments[segment];
  for (std::size_t at = 0; at + kEntryLength <= text.size(); at += kEntryLength) filter |= NameBit(text.data() + at);
  nameFilter_[segment] = filter;
}

void SymbolTable::PackEntry(const char* name, const Entry& fields, std::int16_t level, char* out) {
  std::memcpy(out, name, kNameLength);
  const std::uint8_t bytes[9] = {Low(fields.TypeCode), Low(fields.Kind),    Low(fields.Mode),
                                 Low(fields.Value),    High(fields.Value),  Low(fields.Size),
                                 Low(fields.Address),  High(fields.Address), Low(level)};
  std::memcpy(out + kNameLength, bytes, sizeof bytes);
}

void SymbolTable::InsertEntry(const char* packed) {
  if (SegmentLength(ScopeTop) + kEntryLength > kSegmentLength) NewSegment();
  Segments[ScopeTop].insert(0, packed, kEntryLength);
  nameFilter_[ScopeTop] |= NameBit(packed);
}

void SymbolTable::EnterSymbol(const char* name) {
  char packed[kEntryLength];
  PackEntry(name, CurEntry, CurLevel, packed);
  InsertEntry(packed);
}

// A segment whose filter lacks the name's bit cannot hold the name.
void SymbolTable::LookupSymbol(const char* name) {
  const std::uint64_t bit = NameBit(name);
  for (int s = ScopeTop; s >= 1; --s) {
    if ((nameFilter_[s] & bit) == 0) continue;
    if (const char* entry = FindName(Segments[s], name)) {
      CurEntry.TypeCode = Byte(entry + 8);
      CurEntry.Kind = Byte(entry + 9);
      CurEntry.Mode = Byte(entry + 10);
      CurEntry.Value = Word(entry + 11);
      CurEntry.Size = Byte(entry + 13);
      CurEntry.Address = Word(entry + 14);
      CurEntry.Level = Byte(entry + 16);
      return;
    }
  }
  diagnostics_.ReportError(2);
}

void SymbolTable::OpenScope() {
  int length = SegmentLength(ScopeTop);
  if (length == kSegmentLength) {
    NewSegment();
    length = 0;
  }
  work_.Push(static_cast<std::int16_t>(length));
  work_.Push(ScopeTop);
}

void SymbolTable::CloseScope(ScopeKind kind) {
  int saved = work_.Pop();
  if (saved < 1 || saved > ScopeTop) diagnostics_.ReportError(common::errTableFull);
  for (int s = saved + 1; s <= ScopeTop; ++s) {
    Segments[s].clear();
    nameFilter_[s] = 0;
  }
  ScopeTop = static_cast<std::int16_t>(saved);
  ScopeMark = work_.Pop();
  int added = SegmentLength(ScopeTop) - ScopeMark;
  if (kind == ScopeKind::Subprogram) added -= kEntryLength;
  if (added > 0) Segments[ScopeTop].erase(0, static_cast<std::size_t>(added));
  RebuildFilter(ScopeTop);
}

void SymbolTable::PatchSegment(int segment, int position, std::uint8_t value) {
  if (position >= 0 && position < SegmentLength(segment)) {
    Segments[segment][static_cast<std::size_t>(position)] = static_cast<char>(value);
    RebuildFilter(segment);
  }
}

}  // namespace symbols
