#include "driver/dictionary.h"

#include <cstring>

#include "common/codes.h"
#include "common/fatal.h"

namespace driver {

namespace {
constexpr int kIgnoredLines = 5;
constexpr int kIdentifierFields = 7;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::optional<std::int16_t> ConvertField(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int base = 10;
  if (i < field.size() && field[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == field.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < field.size(); ++i) {
    int digit = HexValue(field[i]);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFLL) return std::nullopt;
  }
  if (base == 10 && value > 0x7FFFFFFFLL + (negative ? 1 : 0)) return std::nullopt;
  if (negative) value = -value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::int16_t NextField(std::string& line) {
  std::size_t comma = line.find(',');
  if (line.empty() || comma == 0) {
    if (!line.empty()) line.erase(0, 1);
    return 0;
  }
  if (comma == std::string::npos) {
    std::int16_t value = ConvertField(line).value_or(0);
    line.clear();
    return value;
  }
  std::int16_t value = ConvertField(std::string_view(line).substr(0, comma)).value_or(0);
  line.erase(0, comma + 1);
  return value;
}

void DictionaryLoader::Refuse(const char* fault) {
  throw common::FileFailure{"Vantri: " + fileName_ + " refused: " + fault, common::exitCompileError};
}

// A file that ends early reads as empty lines from its end on.
void DictionaryLoader::NextLine() { file_.ReadLine(line_); }

void DictionaryLoader::LoadDictionary(const char* fileName) {
  fileName_ = fileName;
  file_.Open(fileName);
  NextLine();
  ReadHeader();
  for (int i = 0; i < kIgnoredLines; ++i) NextLine();
  ReadLetterIndex();
  ReadIdentifiers();
  ReadKeywords();
  file_.Close();
}

// Header lines are decimal byte values separated by commas; the section ends
// with the first line that sorts at or below "0".
void DictionaryLoader::ReadHeader() {
  std::string& header = reader_.PrinterHeader;
  header.clear();
  for (;;) {
    NextLine();
    if (line_.compare("0") <= 0) break;
    std::uint16_t accumulator = 0;
    auto append = [&header, &accumulator] {
      if (header.size() < common::kMaxLine) header.push_back(static_cast<char>(accumulator & 0xFF));
      accumulator = 0;
    };
    for (char c : line_) {
      if (c == ',') {
        append();
      } else {
        accumulator = static_cast<std::uint16_t>(accumulator * 10 + (static_cast<unsigned char>(c) - 48));
      }
    }
    append();
  }
}

void DictionaryLoader::ReadLetterIndex() {
  for (std::int16_t& start : scanner_.LetterIndex) {
    NextLine();
    start = ConvertField(line_).value_or(0);
  }
}

void DictionaryLoader::ReadIdentifiers() {
  char name[symbols::kNameLength];
  for (;;) {
    if (file_.AtEnd()) Refuse("the predefined identifiers have no \"*END*,\" line");
    NextLine();
    std::size_t comma = line_.find(',');
    std::size_t nameLength = comma == std::string::npos ? 0 : std::min<std::size_t>(comma, symbols::kNameLength);
    if (comma != std::string::npos && line_.compare(0, comma, "*END*") == 0) return;
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, line_.data(), nameLength);
    line_.erase(0, comma == std::string::npos ? 0 : comma + 1);
    symbols::Entry& entry = symbols_.CurEntry;
    std::int16_t* fields[kIdentifierFields] = {&entry.TypeCode, &entry.Kind, &entry.Mode, &entry.Value,
                                               &entry.Size,     &entry.Address, &symbols_.CurLevel};
    for (std::int16_t* field : fields) *field = NextField(line_);
    if (symbols_.TableFull()) Refuse("more predefined identifiers than the symbol table holds");
    symbols_.EnterSymbol(name);
  }
}

void DictionaryLoader::ReadKeywords() {
  int count = 0;
  while (!file_.AtEnd()) {
    NextLine();
    if (++count > common::kKeywordCount) Refuse("more than 32 keywords");
    std::string& keyword = scanner_.KeywordTable[count];
    keyword.assign(line_, 0, std::min<std::size_t>(line_.size(), source::kNameLength));
    keyword.resize(source::kNameLength, ' ');
  }
  scanner_.KeywordTable[0].assign(1, ' ');
  scanner_.KeywordTable[source::kKeywordEntries - 1].assign(1, ' ');
  scanner_.IndexKeywords();
}

}  // namespace driver
