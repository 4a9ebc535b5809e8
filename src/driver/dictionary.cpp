#include "driver/dictionary.h"

#include <cstring>

#include "common/codes.h"
#include "common/fatal.h"

namespace driver {

namespace {
constexpr int kIgnoredLines = 5;
// Far above any dictionary the tables can take; an endless input stops here.
constexpr std::size_t kLongestDictionary = 1 << 20;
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

void DictionaryLoader::Refuse(const std::string& fault) {
  throw common::FileFailure{"Vantri: " + fileName_ + " refused: " + fault, common::exitCompileError};
}

// A file that ends early reads as empty lines from its end on.
void DictionaryLoader::NextLine() {
  file_.ReadLine(line_);
  ++lineNo_;
  if (file_.BytesRead() > kLongestDictionary) {
    Refuse("it is longer than any dictionary (" + std::to_string(kLongestDictionary) + " bytes)");
  }
}

void DictionaryLoader::LoadDictionary(const char* fileName) {
  ReadDictionary(fileName);
  if (!fault_.empty()) Refuse(fault_);
}

void DictionaryLoader::ReadDictionary(const char* fileName) {
  fileName_ = fileName;
  lineNo_ = 0;
  fault_.clear();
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
  for (int letter = 0; letter < source::kLetters; ++letter) {
    NextLine();
    scanner_.LetterIndex[letter] = ConvertField(line_).value_or(0);
    CheckLetterIndex(letter, scanner_.LetterIndex[letter]);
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
    std::int16_t type, kind, mode;
    std::int16_t* fields[kIdentifierFields] = {&type,       &kind,          &mode,
                                               &entry.Value, &entry.Size, &entry.Address, &symbols_.CurLevel};
    for (std::int16_t* field : fields) *field = NextField(line_);
    entry.TypeCode = static_cast<common::Type>(type);
    entry.Kind = static_cast<common::Kind>(kind);
    entry.Mode = static_cast<common::Mode>(mode);
    CheckIdentifier(std::string_view(name, nameLength));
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
    CheckKeyword(count);
  }
  if (count != common::kKeywordCount) {
    NoteFault(std::to_string(count) + " keywords, not " + std::to_string(common::kKeywordCount));
  }
  scanner_.KeywordTable[0].assign(1, ' ');
  scanner_.KeywordTable[source::kKeywordEntries - 1].assign(1, ' ');
  scanner_.IndexKeywords();
}

// ------------------------------------------------------------ the checks
// What the format lets through but the compiler cannot use: a value that
// would send the keyword search outside its table or give an entry a code
// that no part of the compiler knows. Names are not checked: a name that
// the scanner cannot produce is merely unreachable.

// Only the first fault is kept, with the line just read.
void DictionaryLoader::NoteFault(const std::string& fault) {
  if (fault_.empty()) fault_ = "line " + std::to_string(lineNo_) + ": " + fault;
}

// The search for a word starts at its initial's entry and stops at entry 33
// at the latest.
void DictionaryLoader::CheckLetterIndex(int letter, std::int16_t start) {
  if (start >= 1 && start <= source::kKeywordEntries - 1) return;
  NoteFault(std::string("the letter index of ") + static_cast<char>('A' + letter) + " is \"" + line_ +
            "\", not a number from 1 to " + std::to_string(source::kKeywordEntries - 1));
}

void DictionaryLoader::CheckIdentifier(std::string_view name) {
  const symbols::Entry& entry = symbols_.CurEntry;
  const common::Type type = entry.TypeCode;
  const int kind = common::Code(entry.Kind);
  const int mode = common::Code(entry.Mode);
  struct Field {
    const char* name;
    int value;
    bool valid;
    const char* range;
  };
  const Field fields[] = {
      {"TypeCode", common::Code(type), type == common::typeString || type == common::typeInteger ||
                             type == common::typeCharacter || type == common::typeBoolean,
       "0, 1, 2 or 4"},
      {"Kind", kind, kind >= common::Code(common::kindConstant) && kind <= common::Code(common::kindVariable), "0 to 5"},
      {"Mode", mode, mode >= common::Code(common::modePlain) && mode <= common::Code(common::modeOut), "0 to 2"},
      {"Size", entry.Size, entry.Size >= 0 && entry.Size <= 255, "0 to 255"},
      {"Level", symbols_.CurLevel, symbols_.CurLevel == 0, "0"},
  };
  for (const Field& field : fields) {
    if (field.valid) continue;
    std::string fault = "\"";
    fault.append(name).append("\" has ").append(field.name).append(" ").append(std::to_string(field.value));
    NoteFault(fault.append(", not ").append(field.range));
    return;
  }
}

// The keyword search stops at the first entry that does not sort before the
// word, so the keywords must rise strictly.
void DictionaryLoader::CheckKeyword(int count) {
  const std::string* table = scanner_.KeywordTable;
  if (count < 2 || table[count - 1] < table[count]) return;
  NoteFault("the keyword \"" + line_ + "\" does not sort after \"" +
            table[count - 1].substr(0, table[count - 1].find_last_not_of(' ') + 1) + "\"");
}

}  // namespace driver
