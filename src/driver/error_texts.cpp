/*
 * Cuts error entries and token names out of the built-in page by searching for its headings. No
 * index is kept: each lookup by error number scans the page again through Entries, while
 * TokenWords searches only the section that TokenCodes returns. The returned views point into
 * kErrorsPage, and an empty one means that nothing was found.
 */
#include "driver/error_texts.h"

#include <charconv>
#include <utility>

#include "driver/errors_page.h"  // kErrorsPage, made from docs/errors.md

namespace driver {

namespace {

constexpr std::string_view kEntryHeading = "\n## Error ";
constexpr std::string_view kTokenHeading = "\n## Token codes\n";

// The text from `from` up to the next heading of the same rank, or to the end.
std::string_view Section(std::size_t from) {
  // `from` is the newline before a heading; searching one past it avoids finding that heading
  // again. The length end - from keeps the newline before the next heading, so a table row there
  // still ends in " |\n".
  const std::size_t end = kErrorsPage.find("\n## ", from + 1);
  return kErrorsPage.substr(from + 1, end == std::string_view::npos ? std::string_view::npos : end - from);
}

// Each entry's number and where its heading "## Error N: ..." starts.
std::vector<std::pair<int, std::size_t>> Entries() {
  std::vector<std::pair<int, std::size_t>> entries;
  const char* end = kErrorsPage.data() + kErrorsPage.size();
  for (std::size_t at = kErrorsPage.find(kEntryHeading); at != std::string_view::npos;
       at = kErrorsPage.find(kEntryHeading, at + 1)) {
    int n = 0;
    const auto [last, fault] = std::from_chars(kErrorsPage.data() + at + kEntryHeading.size(), end, n);
    // The number must be followed directly by a colon; testing `last` against `end` first avoids
    // reading past the page.
    if (fault == std::errc() && last != end && *last == ':') entries.emplace_back(n, at);
  }
  return entries;
}

}  // namespace

std::string_view ErrorEntry(int n) {
  for (const auto& [number, at] : Entries()) {
    if (number == n) return Section(at);
  }
  return {};
}

std::vector<int> KnownErrors() {
  std::vector<int> numbers;
  for (const auto& entry : Entries()) numbers.push_back(entry.first);
  return numbers;
}

std::string KnownErrorsText() {
  const std::vector<int> numbers = KnownErrors();
  std::string text;
  // Each pass takes one run of consecutive numbers: 1, 2, 3, 5, 6 becomes "1 to 3, 5, 6", as a run
  // of two gets a comma.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (last > i) text += (last == i + 1 ? ", " : " to ") + std::to_string(numbers[last]);
    i = last + 1;
  }
  return text;
}

std::string_view ErrorWords(int n) {
  const std::string_view entry = ErrorEntry(n);
  const std::size_t colon = entry.find(": ");
  const std::size_t end = entry.find('\n');
  // A colon beyond the first newline belongs to the body, not the heading.
  if (colon == std::string_view::npos || colon > end) return {};
  return entry.substr(colon + 2, end - colon - 2);
}

// A row "| 19 | `;` | semicolon |": the words are its last cell.
std::string_view TokenCodes() {
  const std::size_t table = kErrorsPage.find(kTokenHeading);
  return table == std::string_view::npos ? std::string_view() : Section(table);
}

std::string_view TokenWords(int code) {
  const std::string_view rows = TokenCodes();
  // The leading newline and both bars make the match exact, so code 9 does not find the row of 19.
  const std::string row = "\n| " + std::to_string(code) + " | ";
  const std::size_t at = rows.find(row);
  if (at == std::string_view::npos) return {};
  const std::size_t end = rows.find(" |\n", at + row.size());
  if (end == std::string_view::npos) return {};
  // This search cannot fail, because `row` itself ends in " | ".
  const std::size_t cell = rows.rfind(" | ", end);
  return rows.substr(cell + 3, end - cell - 3);
}

}  // namespace driver
