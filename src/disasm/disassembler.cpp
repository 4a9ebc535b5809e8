/*
 * Turns the bytes of an object file into a text listing and a list of faults. ObjectLister prints
 * the header and procedure table, cuts the code area into pieces at the table's code addresses and
 * gives each piece to its own CodeLister, which decodes it front to back. Jumps and case tables
 * are noted while decoding and checked afterwards, since a target may lie ahead. One Report
 * gathers the output and the status, and SourceText supplies source lines when there is a line
 * map. The checks in ListHeader and ListProcTable must come first, because later reads and slices
 * rely on them.
 */
#include "disasm/disassembler.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "isa/object_format.h"
#include "isa/object_reader.h"
#include "isa/opcodes.h"

namespace disasm {

namespace {

using isa::Op;
using isa::Operands;
using std::to_string;

constexpr int kBytesPerLine = 8;
constexpr int kOffsetColumn = 5;
constexpr int kBytesColumn = 3 * kBytesPerLine + 1;  // "XX " per byte, two blanks after the last
constexpr int kNameColumn = 7;
constexpr int kTableColumn = 7;

// A value wider than the column is kept whole and pushes the rest of the line to the right; 42 in
// width 5 gets three blanks before it.
std::string RightAligned(long long value, int width) {
  std::string text = to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string Padded(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.append(width - text.size(), ' ');
  return text;
}

// Operand-free instructions leave the name column's padding behind.
std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ByteCount(long long size) { return to_string(size) + " bytes"; }

std::string HexByte(int value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // The shift binds tighter than the mask, so 0xA7 gives the digits at 10 and 7, "A7".
  return {kDigits[value >> 4 & 0xF], kDigits[value & 0xF]};
}

// A byte sequence read as the object file stores it: words low byte first.
// Readers check Has before they read.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t Size() const { return data_.size(); }
  bool Has(int pos, int count) const {
    // The sign of `pos` is tested before the cast, and the sum is formed as size_t, so a large
    // count cannot overflow an int. A count of 0 at the very end is accepted.
    return pos >= 0 && count >= 0 && static_cast<std::size_t>(pos) + count <= data_.size();
  }
  int Byte(int pos) const { return data_[pos]; }
  // The bytes 34 12 (hex) give 0x1234, in the range 0 to 65535. SignedWord passes the same value
  // through int16_t, so FE FF becomes -2.
  int Word(int pos) const { return data_[pos] | data_[pos + 1] << 8; }
  int SignedWord(int pos) const { return static_cast<std::int16_t>(Word(pos)); }
  std::span<const std::uint8_t> Slice(int pos, int count) const {
    return data_.subspan(pos, count);
  }

 private:
  std::span<const std::uint8_t> data_;
};

// Collects the listing and the fault lines, and the exit status they add up to.
class Report {
 public:
  Report(std::string& listing, std::string& errors) : listing_(listing), errors_(errors) {}

  void Line(const std::string& text) { listing_ += text + '\n'; }
  void Fault(const std::string& text) {
    errors_ += text + '\n';
    // The maximum keeps a higher status that is already set, so a later fault cannot lower it.
    status_ = std::max(status_, kFaultsFound);
  }
  // A fault that is also shown where the listing meets it.
  void Warning(const std::string& text) {
    Line("warning: " + text);
    Fault(text);
  }
  // Said beside the faults, without making the listing faulty.
  void Note(const std::string& text) { errors_ += text + '\n'; }
  // The status is set after Fault, which would otherwise leave its own there. ListHeader asks for
  // this status to decide whether the listing goes on.
  void NotObjectFile(const std::string& text) {
    Fault(text);
    status_ = kNotObjectFile;
  }
  int Status() const { return status_; }

 private:
  std::string& listing_;
  std::string& errors_;
  int status_ = kClean;
};

// The source lines a line map points at, each file read when first wanted.
class SourceText {
 public:
  SourceText(const linemap::LineMap& map, Report& report) : map_(map), report_(report) {
    // One entry for each file of the map, made once and never resized, so the references that Read
    // returns stay valid.
    files_.resize(map.Files().size());
  }

  const linemap::LineMap& Map() const { return map_; }
  // "prog.adb:12: text of the line", or only "prog.adb:12" when the file
  // cannot be read or is shorter.
  std::string Shown(const linemap::LineInfo& line) {
    std::string where = map_.Where(line);
    const File& file = Read(line.file);
    // Line numbers count from 1. A file that could not be read has no lines, so it fails this test
    // too.
    if (line.line < 1 || line.line > static_cast<int>(file.lines.size())) return where;
    return where + ": " + file.lines[line.line - 1];
  }

 private:
  struct File {
    bool read = false;
    std::vector<std::string> lines;
  };

  const File& Read(int number) {
    // File numbers in the map count from 1, the vector from 0.
    File& file = files_[number - 1];
    if (file.read) return file;
    // Set before the attempt, so an unreadable file is tried once and its note appears once,
    // however many of its lines are asked for.
    file.read = true;
    const std::string& name = map_.Files()[number - 1];
    std::string text;
    if (linemap::ReadRegularFile(name, std::numeric_limits<std::size_t>::max(), text) != linemap::FileRead::Read) {
      report_.Note("source " + name + " cannot be read: its lines are left out");
      return file;
    }
    for (std::size_t at = 0; at < text.size();) {
      // A last line without LF ends at the text's end, since npos is cut down to the size. A text
      // that ends in LF gives no extra empty line: "a\r\nb\n" yields "a" and "b".
      std::size_t end = std::min(text.find('\n', at), text.size());
      std::string_view line(text.data() + at, end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      file.lines.emplace_back(line);
      at = end + 1;
    }
    return file;
  }

  const linemap::LineMap& map_;
  Report& report_;
  std::vector<File> files_;
};

// Lists the code of one subprogram. Positions count from its first byte, as
// the compiler's code positions do.
class CodeLister {
 public:
  // `address` ties positions in this piece to the code addresses that the line map and `texts`
  // use: position 5 of a piece at address 40 is code address 45. The lister works through its
  // piece once, as pos_ only moves forward.
  CodeLister(std::span<const std::uint8_t> code, std::string where, Report& report,
             SourceText* source = nullptr, int address = 0, std::vector<std::string>* texts = nullptr)
      : bytes_(code.begin(), code.end()),
        code_(bytes_),
        length_(static_cast<int>(bytes_.size())),
        where_(std::move(where)),
        report_(report),
        source_(source),
        address_(address),
        texts_(texts),
        starts_(bytes_.size(), false) {}

  void ListCode();
  void ListAsData(std::string_view why) { ListData(length_, why); }

 private:
  // A case dispatch whose table the listing has yet to reach.
  struct CaseTable {
    int dispatch;  // position of the dispatch instruction
    int min;
    int max;
    bool listed;
  };

  void ListSourceLines();
  // Must be called before pos_ moves past the instruction, since pos_ gives the index. Only
  // instructions and default jumps are kept; the entries for operand bytes, table rows and data
  // stay empty.
  void Keep(const std::string& text) {
    if (texts_ != nullptr) (*texts_)[address_ + pos_] = Trimmed(text);
  }
  void ListInstruction();
  int InstructionSize(Operands operands) const;
  std::string OperandText(Operands operands);
  std::string JumpText(int wordPos, int from);
  std::string DispatchText();
  void NoteCaseTable(int base, int min, int max);
  void ListCaseTable(CaseTable& table);
  void ListData(int count, std::string_view why);
  std::string QuotedString(int pos, int count) const;
  void Line(int pos, int count, const std::string& text);
  void CheckJumps();
  void CheckCaseTables();
  void Fault(int pos, const std::string& text) {
    report_.Fault(where_ + ", offset " + to_string(pos) + ": " + text);
  }

  // A copy of the code alone, so that a read past the subprogram's end is
  // also a read past the end of a buffer, which the sanitizers catch.
  std::vector<std::uint8_t> bytes_;
  // Views bytes_, so it must be declared after it, and bytes_ must not change size once it is
  // built.
  Bytes code_;
  int length_;
  std::string where_;  // names the code in fault lines
  Report& report_;
  SourceText* source_;  // the source lines to show, if any
  int address_;         // the code address of the first byte
  std::vector<std::string>* texts_;  // where each instruction's text is kept, by code address
  std::size_t nextLine_ = 0;                // the first line of the map not yet shown
  int pos_ = 0;                             // the next byte to list
  // Set only for what was decoded as an instruction. Data bytes and case table rows stay false, so
  // a jump to one of them is a fault.
  std::vector<bool> starts_;                // where an instruction begins
  std::vector<std::pair<int, int>> jumps_;  // (position of the jump or table word, target)
  std::map<int, CaseTable> tables_;         // by the position of the default jump
};

void CodeLister::ListCode() {
  if (source_ != nullptr) {
    const auto& lines = source_->Map().Lines();
    // Starts at the first map line at or after this piece's address, which skips the lines of
    // earlier pieces. The binary search needs the map's lines sorted by address.
    nextLine_ = static_cast<std::size_t>(
        std::lower_bound(lines.begin(), lines.end(), address_,
                         [](const linemap::LineInfo& line, int a) { return line.address < a; }) -
        lines.begin());
  }
  while (pos_ < length_) {
    ListSourceLines();
    // A dispatch enters its table under the position of the default jump, always ahead of the
    // dispatch itself, so the entry exists before the listing arrives there.
    auto table = tables_.find(pos_);
    if (table == tables_.end()) {
      ListInstruction();
    } else {
      ListCaseTable(table->second);
    }
  }
  // Both checks wait for the end of the loop: only then is starts_ complete for forward jumps, and
  // only then is it known which tables were reached.
  CheckJumps();
  CheckCaseTables();
}

// The lines whose code starts at or before the next byte, above it.
void CodeLister::ListSourceLines() {
  if (source_ == nullptr) return;
  const auto& lines = source_->Map().Lines();
  // A line that starts inside an instruction or a case table is shown before the next item.
  // nextLine_ never goes back, so no line is shown twice in one piece.
  for (; nextLine_ < lines.size() && lines[nextLine_].address <= address_ + pos_; ++nextLine_) {
    report_.Line(source_->Shown(lines[nextLine_]));
  }
}

void CodeLister::ListInstruction() {
  const int opcode = code_.Byte(pos_);
  const Operands operands = isa::InfoOf(opcode).operands;
  if (operands == Operands::Invalid) {
    Fault(pos_, "byte " + to_string(opcode) + " is not an opcode");
    // Only this byte is given up; decoding starts again at the next one.
    ListData(1, "not an opcode");
    return;
  }
  const std::string name = isa::Mnemonic(opcode);
  const int size = InstructionSize(operands);
  // This check covers the operands too, which OperandText then reads without checks of its own.
  if (!code_.Has(pos_, size)) {
    Fault(pos_, name + " is cut off by the end of the code");
    ListData(length_ - pos_, name + " cut off");
    return;
  }
  starts_[pos_] = true;
  const std::string text = Padded(name, kNameColumn) + OperandText(operands);
  Keep(text);
  Line(pos_, size, text);
  // Comes last, because the operand text, the kept text and the listing line all take their
  // positions from pos_.
  pos_ += size;
}

// An inline string has an opcode, a length byte and that many characters: length 5 makes 7 bytes.
// When the length byte itself is missing the answer is 2, which reaches past the end, so the
// caller reports the instruction as cut off.
int CodeLister::InstructionSize(Operands operands) const {
  if (operands != Operands::InlineString) return 1 + isa::OperandBytes(operands);
  return code_.Has(pos_ + 1, 1) ? 2 + code_.Byte(pos_ + 1) : 2;
}

// Single bytes are shown unsigned and words signed. For jumps and case dispatches this also
// records what the later checks need, so it must run once per instruction.
std::string CodeLister::OperandText(Operands operands) {
  const int p = pos_ + 1;
  switch (operands) {
    case Operands::Byte:
      return to_string(code_.Byte(p));
    case Operands::Word:
      return to_string(code_.SignedWord(p));
    case Operands::ByteWord:
      return to_string(code_.Byte(p)) + ", " + to_string(code_.SignedWord(p + 1));
    case Operands::Displacement:
      return JumpText(p, pos_);
    case Operands::CaseDispatch:
      return DispatchText();
    case Operands::InlineString:
      return to_string(code_.Byte(p)) + " " + QuotedString(p + 1, code_.Byte(p));
    case Operands::None:
    case Operands::Invalid:
      break;
  }
  return "";
}

// The displacement word at wordPos and its target, counted from the word's end.
std::string CodeLister::JumpText(int wordPos, int from) {
  const int displacement = code_.SignedWord(wordPos);
  const int target = isa::JumpTarget(wordPos, displacement);
  jumps_.emplace_back(from, target);
  return to_string(displacement) + " -> " + to_string(target);
}

// The opcode is followed by three words, the lowest value, the highest value and the displacement
// to the table base, 7 bytes in all. The base is not recorded as a jump target, since it points
// just past the default jump's opcode and not at an instruction.
std::string CodeLister::DispatchText() {
  const int min = code_.SignedWord(pos_ + 1);
  const int max = code_.SignedWord(pos_ + 3);
  const int displacement = code_.SignedWord(pos_ + 5);
  const int base = isa::JumpTarget(pos_ + 5, displacement);
  NoteCaseTable(base, min, max);
  return to_string(min) + ", " + to_string(max) + ", " + to_string(displacement) + " -> " +
         to_string(base);
}

// The default jump's opcode sits just before the table base; the listing
// shows the table when it gets there.
void CodeLister::NoteCaseTable(int base, int min, int max) {
  const int defaultJump = base - 1;
  const int jumpBytes = 1 + isa::OperandBytes(Operands::Displacement);
  // The default jump must start after the 7 bytes of the dispatch and fit whole before the end.
  // With a dispatch at 10 and 100 bytes of code, and 3 bytes for the jump, it may start at 17 to
  // 97. ListCaseTable relies on this when it reads the jump's displacement unchecked.
  if (defaultJump < pos_ + 7 || defaultJump > length_ - jumpBytes) {
    Fault(pos_, "case table base " + to_string(base) +
                    " does not lie between the dispatch and the end of the code");
    return;
  }
  // emplace leaves an existing entry alone, so the first dispatch keeps the table and a second one
  // with the same base is reported.
  const auto [table, added] = tables_.emplace(defaultJump, CaseTable{pos_, min, max, false});
  if (!added) {
    Fault(pos_, "case table base " + to_string(base) + " is also that of the case at " +
                    to_string(table->second.dispatch));
  }
}

// Lists the default jump, then one displacement word for each value from min to max. With the jump
// at 20, min 3 and max 5, the jump takes 20 to 22, the rows stand at 23, 25 and 27, and the
// listing goes on at 29. When min is above max there are no rows.
void CodeLister::ListCaseTable(CaseTable& table) {
  // Set even when the table turns out to be faulty, so CheckCaseTables does not report it a second
  // time.
  table.listed = true;
  const std::string dispatch = to_string(table.dispatch);
  if (code_.Byte(pos_) != isa::Code(Op::Jump)) {
    Fault(table.dispatch, "no default jump at " + to_string(pos_));
    // Without the default jump the place is not taken for a table: the byte is listed as an
    // ordinary instruction, and the bytes after it are decoded as code.
    ListInstruction();
    return;
  }
  starts_[pos_] = true;
  const std::string text = Padded(isa::Mnemonic(isa::Code(Op::Jump)), kNameColumn) +
                           JumpText(pos_ + 1, pos_) + "  default of the case at " + dispatch;
  Keep(text);
  Line(pos_, 3, text);
  pos_ += 3;
  for (long long value = table.min; value <= table.max; ++value) {
    // Checked row by row, because min and max come from the file and may promise more rows than
    // there is code.
    if (!code_.Has(pos_, 2)) {
      Fault(table.dispatch, "the case table is cut off by the end of the code at value " +
                                to_string(value));
      ListData(length_ - pos_, "case table cut off");
      return;
    }
    Line(pos_, 2, Padded("when", kTableColumn) + to_string(value) + ": " + JumpText(pos_, pos_));
    pos_ += 2;
  }
}

// Bytes that do not decode are shown, never skipped.
void CodeLister::ListData(int count, std::string_view why) {
  // The count is 0 when a case table is cut off exactly at the end of the code; then there is
  // nothing to show.
  if (count > 0) Line(pos_, count, Padded("db", kNameColumn) + "(" + std::string(why) + ")");
  pos_ += count;
}

// The caller has checked that the characters lie within the code. Quotes and backslashes are
// escaped, so a "\x" in the output always stands for a byte outside printable ASCII: the bytes 41
// 22 0A (hex) give "A\"\x0A".
std::string CodeLister::QuotedString(int pos, int count) const {
  std::string text = "\"";
  for (int i = 0; i < count; ++i) {
    const int c = code_.Byte(pos + i);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      text += "\\x" + HexByte(c);
    }
  }
  return text + "\"";
}

// One listing line per kBytesPerLine bytes; the first carries the text.
void CodeLister::Line(int pos, int count, const std::string& text) {
  auto hex = [this](int from, int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
      if (i > 0) bytes += ' ';
      bytes += HexByte(code_.Byte(from + i));
    }
    return bytes;
  };
  const int first = std::min(count, kBytesPerLine);
  report_.Line(Trimmed(RightAligned(pos, kOffsetColumn) + "  " +
                       Padded(hex(pos, first), kBytesColumn) + text));
  for (int done = first; done < count; done += kBytesPerLine) {
    report_.Line(RightAligned(pos + done, kOffsetColumn) + "  " +
                 hex(pos + done, std::min(kBytesPerLine, count - done)));
  }
}

void CodeLister::CheckJumps() {
  for (const auto& [from, target] : jumps_) {
    // The range test must come before starts_ is indexed. A target equal to length_ is outside
    // too, and so is a jump into another subprogram, since each piece is checked alone.
    if (target < 0 || target >= length_) {
      Fault(from, "jump target " + to_string(target) + " is outside the code (0 to " +
                      to_string(length_ - 1) + ")");
    } else if (!starts_[target]) {
      Fault(from, "jump target " + to_string(target) + " is not the start of an instruction");
    }
  }
}

void CodeLister::CheckCaseTables() {
  for (const auto& [defaultJump, table] : tables_) {
    // The listing stepped over this position, because it lies inside an instruction or inside the
    // rows of another table.
    if (!table.listed) {
      Fault(table.dispatch, "the default jump at " + to_string(defaultJump) +
                                " is not the start of an instruction");
    }
  }
}

// The whole file: header, procedure table, then the code in code-address order.
class ObjectLister {
 public:
  ObjectLister(const std::vector<std::uint8_t>& file, Report& report, SourceText* source,
               std::vector<std::string>* texts = nullptr)
      : file_(std::span<const std::uint8_t>(file)), report_(report), source_(source), texts_(texts) {}

  void List() {
    if (ListHeader()) ListSubprograms(ListProcTable());
  }

 private:
  struct Entry {
    int number;
    int address;
  };
  // The code from one code address to the next.
  struct Subprogram {
    std::vector<int> numbers;  // more than one only in a faulty table
    int address;
    int length;
  };

  bool ListHeader();
  std::vector<Entry> ListProcTable();
  void ListSubprograms(std::vector<Entry> entries);
  static std::vector<Subprogram> Group(const std::vector<Entry>& entries, int codeLength);
  void ListSubprogram(const Subprogram& subprogram);
  std::string Named(const Subprogram& subprogram) const;
  void ListUnowned(int length);

  Bytes file_;
  Report& report_;
  SourceText* source_;
  std::vector<std::string>* texts_;
  int codeEnd_ = 0;
  int procCount_ = 0;
};

// Prints the header fields and decides whether the rest can be read. A wrong format tag or file
// size is only a warning, while a code end or subprogram count out of range stops the listing.
bool ObjectLister::ListHeader() {
  const std::size_t size = file_.Size();
  // Guards the fixed-position reads below and those of the procedure table.
  if (!file_.Has(0, isa::kCodeAreaStart)) {
    report_.NotObjectFile("the file is " + ByteCount(size) + " long, shorter than the " +
                          to_string(isa::kCodeAreaStart) +
                          " bytes of header and procedure table");
    return false;
  }
  codeEnd_ = file_.Word(isa::kCodeEndAt);
  const int highBlock = file_.Word(isa::kHighBlockAt);
  procCount_ = file_.Word(isa::kProcCountAt);
  const int formatTag = file_.Word(isa::kFormatTagAt);
  report_.Line("CodeEnd    " + to_string(codeEnd_));
  report_.Line("HighBlock  " + to_string(highBlock));
  report_.Line("ProcCount  " + to_string(procCount_));
  report_.Line("Reserved   " + to_string(file_.Word(isa::kReservedAt)));
  report_.Line("FormatTag  " + to_string(formatTag));
  if (formatTag != isa::kFormatTag) {
    report_.Warning("FormatTag is " + to_string(formatTag) + ", not " +
                    to_string(isa::kFormatTag));
  }
  const std::size_t expected = static_cast<std::size_t>(highBlock) * isa::kRecordSize;
  if (size != expected) {
    report_.Warning("the file is " + ByteCount(size) + " long, not HighBlock " +
                    to_string(highBlock) + " records of " + to_string(isa::kRecordSize) +
                    " bytes (" + ByteCount(expected) + ")");
  }
  // Once these tests pass, the code length is not negative and every slice of the code area lies
  // within the file.
  if (codeEnd_ < isa::kCodeAreaStart) {
    report_.NotObjectFile("CodeEnd " + to_string(codeEnd_) + " lies before the code area, at " +
                          to_string(isa::kCodeAreaStart));
  } else if (static_cast<std::size_t>(codeEnd_) > size) {
    report_.NotObjectFile("CodeEnd " + to_string(codeEnd_) + " is past the end of the file (" +
                          ByteCount(size) + ")");
  }
  if (procCount_ > isa::kMaxSubprograms) {
    report_.NotObjectFile("ProcCount " + to_string(procCount_) + " is more than " +
                          to_string(isa::kMaxSubprograms));
  }
  // Asked only here, so a file that fails several of the tests gets a line for each.
  return report_.Status() != kNotObjectFile;
}

// Shows every entry, but returns only those whose address lies in the code area, so the pieces
// made from them stay in bounds. Subprogram numbers count from 1.
std::vector<ObjectLister::Entry> ObjectLister::ListProcTable() {
  const int codeLength = codeEnd_ - isa::kCodeAreaStart;
  std::vector<Entry> entries;
  report_.Line("");
  report_.Line("   No   Code  Local  Param  Level");
  for (int n = 1; n <= procCount_; ++n) {
    const int at = isa::ProcEntryOffset(n);
    const int address = file_.SignedWord(at + isa::kEntryCodeAddressAt);
    report_.Line(RightAligned(n, 5) + RightAligned(address, 7) +
                 RightAligned(file_.SignedWord(at + isa::kEntryLocalBytesAt), 7) +
                 RightAligned(file_.SignedWord(at + isa::kEntryParamBytesAt), 7) +
                 RightAligned(file_.Byte(at + isa::kEntryLevelAt), 7));
    // An address equal to the code length is refused as well, so each piece has at least one byte.
    if (address >= 0 && address < codeLength) {
      entries.push_back({n, address});
    } else {
      report_.Fault("subprogram " + to_string(n) + ": code address " + to_string(address) +
                    " is outside the code area (" + ByteCount(codeLength) + ")");
    }
  }
  return entries;
}

void ObjectLister::ListSubprograms(std::vector<Entry> entries) {
  const int codeLength = codeEnd_ - isa::kCodeAreaStart;
  // Group needs equal addresses side by side. Ordering by number within an address puts the lowest
  // number first, which then names the piece in faults and in the line map lookup.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::pair(a.address, a.number) < std::pair(b.address, b.number);
  });
  const std::vector<Subprogram> subprograms = Group(entries, codeLength);
  // Each piece runs up to the next, so unowned code can lie only before the first one. With no
  // usable entry the whole code area is unowned.
  const int firstOwned = subprograms.empty() ? codeLength : subprograms.front().address;
  if (firstOwned > 0) ListUnowned(firstOwned);
  for (const Subprogram& subprogram : subprograms) ListSubprogram(subprogram);
}

// Entries with one code address share one piece of code, which runs to the
// next higher code address or to the end of the code area.
std::vector<ObjectLister::Subprogram> ObjectLister::Group(const std::vector<Entry>& entries,
                                                          int codeLength) {
  std::vector<Subprogram> subprograms;
  for (const Entry& entry : entries) {
    if (!subprograms.empty() && subprograms.back().address == entry.address) {
      subprograms.back().numbers.push_back(entry.number);
    } else {
      // The length stays 0 until the loop below, since it depends on the next piece.
      subprograms.push_back({{entry.number}, entry.address, 0});
    }
  }
  for (std::size_t i = 0; i < subprograms.size(); ++i) {
    const int end = i + 1 < subprograms.size() ? subprograms[i + 1].address : codeLength;
    subprograms[i].length = end - subprograms[i].address;
  }
  return subprograms;
}

void ObjectLister::ListSubprogram(const Subprogram& subprogram) {
  std::string numbers;
  for (int number : subprogram.numbers) numbers += (numbers.empty() ? "" : ", ") + to_string(number);
  const bool shared = subprogram.numbers.size() > 1;
  if (shared) {
    report_.Fault("subprograms " + numbers + " share the code address " +
                  to_string(subprogram.address));
  }
  report_.Line("");
  report_.Line((shared ? "Subprograms " : "Subprogram ") + numbers + Named(subprogram) +
               ": code address " + to_string(subprogram.address) + ", " +
               ByteCount(subprogram.length));
  const auto code = file_.Slice(isa::kCodeAreaStart + subprogram.address, subprogram.length);
  // A fresh lister for each piece starts with empty jump and table lists, so its positions and
  // checks never mix with those of another piece.
  CodeLister(code, "subprogram " + to_string(subprogram.numbers.front()), report_, source_,
             subprogram.address, texts_)
      .ListCode();
}

// " (Name)" from the line map.
std::string ObjectLister::Named(const Subprogram& subprogram) const {
  // Without a line map, or when the map does not know the number, the heading carries no name.
  const linemap::SubprogramInfo* info =
      source_ ? source_->Map().Subprogram(subprogram.numbers.front()) : nullptr;
  return info ? " (" + info->name + ")" : "";
}

void ObjectLister::ListUnowned(int length) {
  report_.Fault("code addresses 0 to " + to_string(length - 1) + " belong to no subprogram");
  report_.Line("");
  report_.Line("Outside every subprogram: code address 0, " + ByteCount(length));
  // Shown as data, because no entry says where an instruction begins. No address is passed, as
  // this piece starts at code address 0.
  CodeLister(file_.Slice(isa::kCodeAreaStart, length), "unowned code", report_)
      .ListAsData("no subprogram");
}

}  // namespace

// Appends to `listing` and `errors` without clearing them. `map` may be null, and the listing then
// has neither source lines nor names.
int Disassemble(const std::vector<std::uint8_t>& file, std::string& listing,
                std::string& errors, const linemap::LineMap* map) {
  Report report(listing, errors);
  if (map == nullptr) {
    ObjectLister(file, report, nullptr).List();
  } else {
    SourceText source(*map, report);
    ObjectLister(file, report, &source).List();
  }
  return report.Status();
}

std::vector<std::string> InstructionTexts(const std::vector<std::uint8_t>& file) {
  // Indexed by code address, not by file offset. The code area is a part of the file, so the
  // file's size leaves room for every address.
  std::vector<std::string> texts(file.size());
  std::string listing;
  std::string errors;
  Report report(listing, errors);
  // The listing and the faults are dropped. For a file that fails the header checks, all the texts
  // stay empty.
  ObjectLister(file, report, nullptr, &texts).List();
  return texts;
}

int DisassembleFile(const std::string& path, std::string& listing, std::string& errors,
                    bool withSource) {
  std::vector<std::uint8_t> file;
  const std::string unread = isa::ReadObjectFile(path, file);
  if (!unread.empty()) {
    errors += "cannot read " + path + ": " + unread + '\n';
    return kNotObjectFile;
  }
  linemap::LineMap map;
  std::string problem;
  // `withSource` is tested first, so no line map is looked for unless it was asked for.
  if (!withSource || !linemap::LoadBeside(path, file, map, problem)) return Disassemble(file, listing, errors);
  // A problem with the line map is told, but the code is still listed, without source lines. The
  // returned status then comes from the object file alone.
  if (!problem.empty()) {
    errors += problem + '\n';
    return Disassemble(file, listing, errors);
  }
  return Disassemble(file, listing, errors, &map);
}

}  // namespace disasm
