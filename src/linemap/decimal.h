// The digits of every number below 1000, for the map's writers: a number
// there is one four-byte copy, its length in the entry's last byte. A
// number below a million is two copies, the low three digits padded with
// zeros.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace linemap {

struct DecimalTable {
  char digits[1000][4];
  char padded[1000][4];
};

constexpr DecimalTable MakeDecimalTable() {
  DecimalTable table{};
  for (int n = 0; n < 1000; ++n) {
    char* entry = table.digits[n];
    int length = n < 10 ? 1 : n < 100 ? 2 : 3;
    for (int i = length - 1, v = n; i >= 0; --i, v /= 10) entry[i] = static_cast<char>('0' + v % 10);
    entry[3] = static_cast<char>(length);
    for (int i = 2, v = n; i >= 0; --i, v /= 10) table.padded[n][i] = static_cast<char>('0' + v % 10);
  }
  return table;
}

inline constexpr DecimalTable kDecimal = MakeDecimalTable();

inline char* Decimal(char* at, std::uint32_t value);

// A number from 1000 up, out of the way of the writers' loops, which then
// keep their state in registers.
[[gnu::noinline]] inline char* LargeDecimal(char* at, std::uint32_t value) {
  if (value >= 1000000) return std::to_chars(at, at + 10, value).ptr;
  at = Decimal(at, value / 1000);
  std::memcpy(at, kDecimal.padded[value % 1000], 4);
  return at + 3;
}

// Writes `value` at `at`, which has room for ten characters, and returns
// the end. Four bytes are stored for a number below 1000 whatever its length.
inline char* Decimal(char* at, std::uint32_t value) {
  if (value >= 1000) return LargeDecimal(at, value);
  const char* entry = kDecimal.digits[value];
  std::memcpy(at, entry, 4);
  return at + entry[3];
}

}  // namespace linemap
