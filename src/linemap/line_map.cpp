/*
 * Turns a map's text back into tables and refuses it unless it fits the object file in hand.
 * LoadBeside gets the text from ReadRegularFile and hands it to LineMap::Load, which takes the
 * sections in their fixed order from a TextReader that eats each line from the front. Variables
 * come last because they are checked against the subprograms already read. Consistent then checks
 * the finished tables, and LineAt and Where rely on what it and Load established.
 */
#include "linemap/line_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "isa/object_format.h"

namespace linemap {

namespace {

// The map's text line by line, each taken apart into fields on blanks.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // The next line; false when the text has ended.
  bool Next() {
    ++number_;
    if (text_.empty()) return false;
    std::size_t end = text_.find('\n');
    line_ = text_.substr(0, end);
    text_ = end == std::string_view::npos ? std::string_view() : text_.substr(end + 1);
    return true;
  }
  std::string_view Line() const { return line_; }
  int LineNumber() const { return number_; }
  // The next field of the line as a number, the rest left in the line.
  bool Number(std::uint64_t& value, int base = 10) {
    std::size_t blank = line_.find(' ');
    std::string_view field = line_.substr(0, blank);
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    // The whole field has to be digits: "12x" stops early, and two blanks in a row give an empty
    // field. On failure the line is left as it was.
    if (ec != std::errc() || ptr != field.data() + field.size() || field.empty()) return false;
    line_ = blank == std::string_view::npos ? std::string_view() : line_.substr(blank + 1);
    return true;
  }
  bool Int(int& value) {
    std::uint64_t v = 0;
    // The limit keeps the cast exact and lets SignedInt negate the result without overflow.
    if (!Number(v) || v > 0x7FFFFFFF) return false;
    value = static_cast<int>(v);
    return true;
  }
  bool StartsWithDigit() const { return !line_.empty() && line_[0] >= '0' && line_[0] <= '9'; }
  bool SignedInt(int& value) {
    const bool negative = line_.starts_with("-");
    if (negative) line_.remove_prefix(1);
    // The unsigned parse takes no sign of its own, so "--5" fails here.
    if (!Int(value)) return false;
    if (negative) value = -value;
    return true;
  }
  // A line of `word` and a count.
  bool Heading(std::string_view word, int& count) {
    if (!Next() || line_.substr(0, word.size() + 1) != std::string(word) + " ") return false;
    line_.remove_prefix(word.size() + 1);
    return Int(count) && line_.empty();
  }

 private:
  std::string_view text_;
  std::string_view line_;
  int number_ = 0;
};

// Parsing into an int would accept a minus sign, hence the test for a negative value.
bool Decimal(std::string_view field, int& value) {
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return !field.empty() && ec == std::errc() && ptr == field.data() + field.size() && value >= 0;
}

// A word of `words` by its index.
template <std::size_t N>
bool WordIndex(std::string_view word, const std::string_view (&words)[N], int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    // Empty words are gaps in the table and never match, so type code 3 can only be written as a
    // number.
    if (!words[i].empty() && words[i] == word) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// The "variables" section. A variable without a scope of its own is seen
// in the whole of its subprogram.
bool ReadVariables(TextReader& in, const std::vector<SubprogramInfo>& subprograms,
                   std::vector<VariableInfo>& variables) {
  int count = 0;
  if (!in.Heading("variables", count)) return false;
  for (int n = 1; n <= count; ++n) {
    VariableInfo v;
    if (!in.Next() || !in.Int(v.subprogram) || !in.SignedInt(v.offset) || !in.Int(v.size) ||
        !in.SignedInt(v.extra)) {
      return false;
    }
    // Checked before the number is used as an index below; Consistent runs too late for that.
    if (v.subprogram < 1 || v.subprogram > static_cast<int>(subprograms.size())) return false;
    std::string_view rest = in.Line();
    std::string_view fields[5];
    int found = 0;
    while (found < 5 && !rest.empty()) {
      const std::size_t blank = rest.find(' ');
      fields[found++] = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    // Three fields are kind, type and name; five add the scope, as in "object integer I 4 31".
    // Four would be half a range, and a non-empty rest means a sixth field.
    if (!rest.empty() || (found != 3 && found != 5)) return false;
    int kind = 0;
    if (!WordIndex(fields[0], kVariableKindWords, kind)) return false;
    v.kind = static_cast<VariableKind>(kind);
    if (!WordIndex(fields[1], kTypeWords, v.type) && !Decimal(fields[1], v.type)) return false;
    v.name = fields[2];
    if (v.name.empty()) return false;
    const SubprogramInfo& sub = subprograms[static_cast<std::size_t>(v.subprogram - 1)];
    v.from = sub.start;
    v.to = sub.end;
    if (found == 5 && (!Decimal(fields[3], v.from) || !Decimal(fields[4], v.to))) return false;
    variables.push_back(std::move(v));
  }
  return true;
}

}  // namespace

void LineMap::Clear() {
  files_.clear();
  subprograms_.clear();
  lines_.clear();
  variables_.clear();
  hasVariables_ = false;
}

std::string LineMap::Load(std::string_view text, std::span<const std::uint8_t> object) {
  Clear();
  TextReader in(text);
  // For an empty text Next fails and the line stays empty, which gives the second message.
  if (!in.Next() || (in.Line() != kFirstLine && in.Line() != kFirstLineWithoutVariables)) {
    return in.Line().starts_with("vantri line map ") ? "it is of another version than 1 or 2"
                                                       : "it is not a line map";
  }
  const bool withVariables = in.Line() == kFirstLine;
  std::string problem;
  // Takes the line number from the reader and empties the tables, so that a map refused halfway
  // leaves no rows behind.
  auto malformed = [&] {
    problem = "line " + std::to_string(in.LineNumber()) + " is malformed";
    Clear();
    return problem;
  };
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  if (!in.Next() || !in.Line().starts_with("object ")) return malformed();
  std::string_view objectLine = in.Line().substr(7);
  TextReader fields(objectLine);
  // The result can be ignored: with nothing after "object " the line stays empty and Number fails.
  fields.Next();
  if (!fields.Number(size) || !fields.Number(checksum, 16) || !fields.Line().empty()) return malformed();
  // The size is compared first, so the checksum is computed only for a file of the right length.
  // No table is filled yet, so there is nothing to clear.
  if (size != object.size() || checksum != Checksum(object)) {
    return "it was made for another object file";
  }
  int count = 0;
  if (!in.Heading("files", count)) return malformed();
  for (int n = 1; n <= count; ++n) {
    int number = 0;
    // Numbers must run 1, 2, 3 without a gap, because files and subprograms are later found at
    // index number - 1. The rest of the line is the name, blanks included.
    if (!in.Next() || !in.Int(number) || number != n) return malformed();
    files_.emplace_back(in.Line());
  }
  if (!in.Heading("subprograms", count)) return malformed();
  for (int n = 1; n <= count; ++n) {
    SubprogramInfo sub;
    if (!in.Next() || !in.Int(sub.number) || sub.number != n || !in.Int(sub.start) || !in.Int(sub.end)) {
      return malformed();
    }
    sub.name = in.Line();
    subprograms_.push_back(std::move(sub));
  }
  if (!in.Heading("lines", count)) return malformed();
  int address = 0;
  int lineNumber = 0;
  int file = 0;
  for (int n = 1; n <= count; ++n) {
    LineInfo line;
    int addressStep = 0;
    int lineStep = 0;
    if (!in.Next() || !in.Int(addressStep) || !in.SignedInt(lineStep)) return malformed();
    // File and mark are both optional; a leading digit tells them apart. Without a number the file
    // of the row before stays in force.
    if (in.StartsWithDigit() && !in.Int(file)) return malformed();
    line.address = address += addressStep;
    line.line = lineNumber += lineStep;
    line.file = file;
    if (line.line < 1) return malformed();
    int mark = static_cast<int>(Mark::Statement);
    if (!in.Line().empty() && !WordIndex(in.Line(), kMarkWords, mark)) return malformed();
    line.mark = static_cast<Mark>(mark);
    lines_.push_back(line);
  }
  if (withVariables && !ReadVariables(in, subprograms_, variables_)) return malformed();
  hasVariables_ = withVariables;
  if (in.Next()) return malformed();
  if (!Consistent(object)) {
    // Called for its clearing; its message is dropped for the one below.
    malformed();
    return "its lines do not fit the object file";
  }
  return "";
}

// What the rest of the tools rely on: every address within the code and
// every file number known. The steps keep the lines in code-address order.
bool LineMap::Consistent(std::span<const std::uint8_t> object) const {
  if (object.size() < 2) return false;
  // The object file's first two bytes, low byte first, less the start of the code area give the
  // length that map addresses are held against.
  const int codeLength = (object[0] | object[1] << 8) - isa::kCodeAreaStart;
  for (const SubprogramInfo& sub : subprograms_) {
    if (sub.start > sub.end || sub.end > codeLength) return false;
  }
  for (const LineInfo& line : lines_) {
    // A row needs a byte of code to stand on, whereas the exclusive ends above and below may equal
    // the code length.
    if (line.address >= codeLength) return false;
    if (line.file < 1 || line.file > static_cast<int>(files_.size())) return false;
  }
  for (const VariableInfo& variable : variables_) {
    if (variable.subprogram < 1 || variable.subprogram > static_cast<int>(subprograms_.size())) return false;
    if (variable.from > variable.to || variable.to > codeLength) return false;
  }
  return true;
}

// The pointer is into the map's own table and does not outlive the next Load.
const SubprogramInfo* LineMap::Subprogram(int number) const {
  if (number < 1 || number > static_cast<int>(subprograms_.size())) return nullptr;
  return &subprograms_[number - 1];
}

const LineInfo* LineMap::LineAt(int address) const {
  // Finds the first row beyond the address and steps back one. With rows at 0, 0, 31 and 33,
  // address 10 gets the second row. An address past the code gets the last row.
  auto after = std::upper_bound(lines_.begin(), lines_.end(), address,
                                [](int a, const LineInfo& line) { return a < line.address; });
  return after == lines_.begin() ? nullptr : &*(after - 1);
}

std::string LineMap::Where(const LineInfo& line) const {
  return files_[line.file - 1] + ":" + std::to_string(line.line);
}

FileRead ReadRegularFile(const std::string& name, std::size_t longest, std::string& text) {
  text.clear();
  // Without O_NONBLOCK, opening a pipe would wait for a writer before its type could be checked.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::Missing;
  struct stat info;
  FileRead result = FileRead::Read;
  if (::fstat(fd, &info) != 0) {
    result = FileRead::Failed;
  } else if (!S_ISREG(info.st_mode)) {
    result = FileRead::NotRegular;
  } else if (static_cast<std::uintmax_t>(info.st_size) > longest) {
    result = FileRead::TooLong;
  }
  char block[1 << 16];
  while (result == FileRead::Read) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) result = FileRead::Failed;
      break;
    }
    text.append(block, static_cast<std::size_t>(got));
    // The loop ends here, so the text never exceeds the limit by more than one block.
    if (text.size() > longest) result = FileRead::TooLong;  // it grew while read
  }
  ::close(fd);
  if (result != FileRead::Read) text.clear();
  return result;
}

// The map is touched only when the file was read whole; after any other outcome it keeps its
// former contents.
bool LoadBeside(const std::string& objectName, std::span<const std::uint8_t> object, LineMap& map,
                std::string& problem) {
  const std::string name = MapName(objectName);
  // What the compiler's tables can fill stays far below this.
  constexpr std::size_t kLongestMap = 4u << 20;
  std::string text;
  switch (ReadRegularFile(name, kLongestMap, text)) {
    case FileRead::Missing:
      return false;
    case FileRead::NotRegular:
      problem = "it is not a regular file";
      break;
    case FileRead::Failed:
      problem = "it cannot be read";
      break;
    case FileRead::TooLong:
      problem = "it is longer than any line map";
      break;
    case FileRead::Read:
      problem = map.Load(text, object);
      break;
  }
  if (!problem.empty()) problem = "line map " + name + " ignored: " + problem;
  return true;
}

}  // namespace linemap
