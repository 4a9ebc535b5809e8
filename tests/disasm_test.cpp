/*
 * Builds small object files in memory, disassembles them and compares the status, the listing and
 * the error text with what is expected. BuildObject turns instruction bytes into a complete file,
 * List runs the disassembler on it, and CodeLines drops the header and table where a test is about
 * the code. The case tests share one dispatch layout, and the fault tests start from a well-formed
 * file or faulty code and check each report. The last test goes through a real file on disk
 * instead of a byte vector.
 */
#include "disasm/disassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codegen/object_file.h"
#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace {

using isa::Op;
using Code = std::vector<std::uint8_t>;

std::uint8_t C(Op op) { return isa::Code(op); }
// The short literal opcodes follow one another from Lit0, so the value is part of the opcode:
// Lit(1) is byte 41 hex and Lit(3) is 43, with no operand.
std::uint8_t Lit(int value) { return C(isa::OpPlus(Op::Lit0, value)); }

// Stores the low byte first. Negative values come out in two's complement: -16 becomes F0 FF. Both
// bytes must already exist, since the vector is not grown here.
void SetWord(Code& file, int offset, int value) {
  file[offset] = static_cast<std::uint8_t>(value & 0xFF);
  file[offset + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

// One subprogram for BuildObject. The number picks its table entry, while its place in the list
// decides its code address, so the two orders can differ.
struct Proc {
  int number;
  Code code;
  int localBytes = 0;
  int paramBytes = 0;
  int level = 1;
};

// Lays out an object file as the compiler does: the header, the entries of
// `procs` and their code one after another, padded to whole records.
Code BuildObject(const std::vector<Proc>& procs) {
  // The header and the whole procedure table start as zeros, so the first code byte lands at 1920
  // and entries that are not filled in stay zero.
  Code file(isa::kCodeAreaStart, 0);
  int procCount = 0;
  for (const Proc& proc : procs) {
    const int at = isa::ProcEntryOffset(proc.number);
    // Must come before the insert below: the file's size at this point is where this code will
    // start. The entry holds it relative to the code area, so the first subprogram gets 0 and one
    // after 6 bytes of code gets 6.
    SetWord(file, at, static_cast<int>(file.size()) - isa::kCodeAreaStart);
    SetWord(file, at + 2, proc.localBytes);
    SetWord(file, at + 4, proc.paramBytes);
    file[at + 6] = static_cast<std::uint8_t>(proc.level);
    file.insert(file.end(), proc.code.begin(), proc.code.end());
    // The highest number, not how many there are. A skipped number would leave an all-zero entry
    // within the counted range, so tests number their subprograms from 1 without gaps.
    procCount = std::max(procCount, proc.number);
  }
  // Taken before the padding, so it marks the end of the real code: 10 bytes of code give 1930.
  // The 16-bit cast limits header, table and code together to 32767 bytes.
  const auto codeEnd = static_cast<std::int16_t>(file.size());
  // Rounds up to whole records and adds one even when the size already fits: 1930 bytes become 16
  // records or 2048 bytes, but exactly 2048 would become 17 records.
  file.resize((file.size() / isa::kRecordSize + 1) * isa::kRecordSize, 0);
  std::uint8_t header[isa::kHeaderBytes];
  codegen::BuildHeader(codeEnd, static_cast<std::int16_t>(file.size() / isa::kRecordSize),
                       static_cast<std::int16_t>(procCount), header);
  // The header goes in last because it needs the final record count and the highest number.
  std::copy(std::begin(header), std::end(header), file.begin());
  return file;
}

struct Result {
  int status;
  std::string listing;
  std::string errors;
};

Result List(const Code& file) {
  const Code exact(file);  // no spare capacity, so a read past the end is caught
  Result result;
  result.status = disasm::Disassemble(exact, result.listing, result.errors);
  return result;
}

// The listing from the first subprogram heading on.
std::string CodeLines(const std::string& listing) {
  // The search includes the newline and the result skips it. Without the npos check, npos + 1
  // would wrap to 0 and return the whole listing. The plural heading "Subprograms" matches too.
  const auto heading = listing.find("\nSubprogram");
  return heading == std::string::npos ? "" : listing.substr(heading + 1);
}

TEST(DisassemblerListing, ShowsHeaderTableAndCodeInAddressOrder) {
  const Code nested = {C(Op::AddrLocalB), 0, Lit(1), C(Op::Store), C(Op::Return),
                       C(Op::EndCode)};
  const Code main = {C(Op::CallInner), 2, C(Op::Return), C(Op::EndCode)};
  // Subprogram 2 is laid out first, so it gets address 0 and subprogram 1 gets 6. The table is
  // then expected by number and the code by address, which tells the two orders apart.
  const Result result = List(BuildObject({{2, nested, 2, 0, 2}, {1, main}}));
  EXPECT_EQ(result.status, disasm::kClean);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.listing, R"(CodeEnd    1930
HighBlock  16
ProcCount  2
Reserved   0
FormatTag  1113

   No   Code  Local  Param  Level
    1      6      0      0      1
    2      0      2      0      2

Subprogram 2: code address 0, 6 bytes
    0  3B 00                    ADLB   0
    2  41                       LIT1
    3  0B                       STO
    4  2B                       RET
    5  0F                       END

Subprogram 1: code address 6, 4 bytes
    0  28 02                    CALLI  2
    2  2B                       RET
    3  0F                       END
)");
}

// The encodings are spelt out here on purpose: they pin the opcode table.
TEST(DisassemblerListing, EncodingsRoundTrip) {
  // The code leaves out the closing END; the loop appends it and expects it on the line after the
  // instruction.
  struct Case {
    Code code;
    std::string lines;
  };
  // Jump displacements count from the end of the instruction: FD FF is -3, and 3 - 3 gives target
  // 0, while a displacement of 0 gives 3, the appended END. Byte operands are shown unsigned, as
  // with 200, and words signed, as with FE FF for -2.
  const Case cases[] = {
      {{61, 16}, "    0  3D 10                    LITB   16\n"},
      {{1, 0x00, 0x01}, "    0  01 00 01                 LIT    256\n"},
      {{1, 0xFE, 0xFF}, "    0  01 FE FF                 LIT    -2\n"},
      {{37, 0xFD, 0xFF}, "    0  25 FD FF                 JMP    -3 -> 0\n"},
      {{38, 0x00, 0x00}, "    0  26 00 00                 JF     0 -> 3\n"},
      {{8, 1, 0xF0, 0xFF}, "    0  08 01 F0 FF              LDO    1, -16\n"},
      {{57, 200}, "    0  39 C8                    LDGB   200\n"},
      {{80, 0x2C, 0x01}, "    0  50 2C 01                 INCL   300\n"},
      {{13, 4, 'A', '"', '\\', 7}, "    0  0D 04 41 22 5C 07        STR    4 \"A\\\"\\\\\\x07\"\n"},
      {{13, 0}, "    0  0D 00                    STR    0 \"\"\n"},
  };
  for (const Case& c : cases) {
    Code code = c.code;
    code.push_back(C(Op::EndCode));
    const Result result = List(BuildObject({{1, code}}));
    const std::string end = "  0F                       END\n";
    EXPECT_EQ(result.status, disasm::kClean) << c.lines;
    // END's offset equals the length of the instruction before it. The padding keeps the offset
    // column five characters wide for one or two digits.
    EXPECT_EQ(CodeLines(result.listing),
              "Subprogram 1: code address 0, " + std::to_string(code.size()) + " bytes\n" +
                  c.lines + (c.code.size() < 10 ? "    " : "   ") +
                  std::to_string(c.code.size()) + end);
  }
}

// The opcode, the length byte and 255 characters make 257 bytes. The first line shows eight of
// them with the whole text beside it, and the lines after it carry bytes alone.
TEST(DisassemblerListing, LongStringTakes257BytesOverContinuationLines) {
  Code code = {C(Op::StrLit), 255};
  std::string text;
  for (int i = 0; i < 255; ++i) text += static_cast<char>('A' + i % 26);
  code.insert(code.end(), text.begin(), text.end());
  code.push_back(C(Op::Return));
  code.push_back(C(Op::EndCode));
  const Result result = List(BuildObject({{1, code}}));
  EXPECT_EQ(result.status, disasm::kClean);
  const std::string lines = CodeLines(result.listing);
  EXPECT_NE(lines.find("    0  0D FF 41 42 43 44 45 46  STR    255 \"" + text + "\"\n"
                       "    8  47 48 49 4A 4B 4C 4D 4E\n"),
            std::string::npos);
  // 'A' + 254 % 26 is 'U'.
  EXPECT_NE(lines.find("\n  256  55\n  257  2B                       RET\n"), std::string::npos);
  // One heading, 33 lines for the string (32 full lines of eight bytes and one for the last byte),
  // then RET and END.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1 + 33 + 2);
}

// when 1 => ...; when 2 | 4 => ...; when others => ...
const Code kCaseCode = {
    C(Op::LoadLocal0),
    C(Op::CaseJump), 1, 0, 4, 0, 13, 0,     // table base 21
    Lit(1), C(Op::Jump), 19, 0,    // 8: when 1, then to the end at 31
    Lit(2), C(Op::Jump), 15, 0,    // 12: when 2 | 4
    Lit(3), C(Op::Jump), 11, 0,    // 16: when others
    C(Op::Jump), 0xF9, 0xFF,                // 20: default, to 16
    0xEF, 0xFF, 0xF1, 0xFF,                 // 1 -> 8, 2 -> 12
    0xF7, 0xFF, 0xED, 0xFF,                 // 3 -> the default jump, 4 -> 12
    C(Op::Return), C(Op::EndCode),          // 31
};

// The dispatch at 1 ends at 8, and 8 + 13 gives base 21. The default jump starts one byte before
// the base, at 20, and takes three bytes, so the first table word is at 23. Each word counts from
// its own end: for value 1, 25 - 17 gives 8. Value 3 has no branch and leads to the default jump.
TEST(DisassemblerCase, ListsBoundsDefaultAndTable) {
  const Result result = List(BuildObject({{1, kCaseCode, 2}}));
  EXPECT_EQ(result.status, disasm::kClean);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(CodeLines(result.listing), R"(Subprogram 1: code address 0, 33 bytes
    0  31                       LDL0
    1  27 01 00 04 00 0D 00     CASE   1, 4, 13 -> 21
    8  41                       LIT1
    9  25 13 00                 JMP    19 -> 31
   12  42                       LIT2
   13  25 0F 00                 JMP    15 -> 31
   16  43                       LIT3
   17  25 0B 00                 JMP    11 -> 31
   20  25 F9 FF                 JMP    -7 -> 16  default of the case at 1
   23  EF FF                    when   1: -17 -> 8
   25  F1 FF                    when   2: -15 -> 12
   27  F7 FF                    when   3: -9 -> 20
   29  ED FF                    when   4: -19 -> 12
   31  2B                       RET
   32  0F                       END
)");
}

// A minimum above the maximum means an empty table, so RET at 15 directly follows the default jump
// at 12. The bounds are extreme for a reason: max - min + 1 is -65533, which in 16 bits would wrap
// to 3 and turn the following code into table words.
TEST(DisassemblerCase, OnlyOthersHasNoTableWords) {
  const Code code = {
      C(Op::LoadLocal0),
      C(Op::CaseJump), 0xFF, 0x7F, 0x01, 0x80, 5, 0,  // min 32767, max -32767
      Lit(3), C(Op::Jump), 3, 0,             // 8: when others
      C(Op::Jump), 0xF9, 0xFF,                        // 12: default, to 8
      C(Op::Return), C(Op::EndCode),                  // 15
  };
  const Result result = List(BuildObject({{1, code}}));
  EXPECT_EQ(result.status, disasm::kClean);
  EXPECT_EQ(CodeLines(result.listing), R"(Subprogram 1: code address 0, 17 bytes
    0  31                       LDL0
    1  27 FF 7F 01 80 05 00     CASE   32767, -32767, 5 -> 13
    8  43                       LIT3
    9  25 03 00                 JMP    3 -> 15
   12  25 F9 FF                 JMP    -7 -> 8  default of the case at 1
   15  2B                       RET
   16  0F                       END
)");
}

// Three bytes, so CodeEnd is 1923 and the padded file is 2048 bytes, the figures that the messages
// below rely on.
const Code kSmallCode = {Lit(1), C(Op::Return), C(Op::EndCode)};

// The head is taken by value, so shared constants can be joined without being changed.
Code operator+(Code head, const Code& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A selector and a dispatch; the table base is 8 + displacement.
Code CaseHead(int min, int max, int displacement) {
  // The dispatch opcode sits at 1 with its three words at 2, 4 and 6, so the code that follows
  // starts at 8.
  Code code = {C(Op::LoadLocal0), C(Op::CaseJump), 0, 0, 0, 0, 0, 0};
  SetWord(code, 2, min);
  SetWord(code, 4, max);
  SetWord(code, 6, displacement);
  return code;
}

// Code after a dispatch with an empty table, holding no jump.
const Code kNoDefault = {Lit(1), C(Op::Return), C(Op::EndCode)};

// One faulty input and its expected outcome. The fault lies either in the code itself or in what
// damage does to the finished file.
struct Malformed {
  const char* name;
  Code code;
  std::function<void(Code&)> damage;
  int status;
  std::string errors;
  std::string inListing;
};

TEST(DisassemblerFaults, AreReportedWithTheirStatus) {
  const auto none = [](Code&) {};
  // Header words are at 0 CodeEnd, 2 HighBlock, 4 ProcCount and 8 FormatTag; 128 is the code
  // address of subprogram 1. In the case rows, displacement 0 puts the base at 8, so the default
  // jump would overlap the dispatch; 2 puts that jump at 9, inside the LIT at 8 to 10. In the last
  // row the code ends at 14: value 1 takes 11 and 12, and value 2 finds one byte left.
  const Malformed cases[] = {
      {"too short", kSmallCode, [](Code& f) { f.resize(100); }, disasm::kNotObjectFile,
       "the file is 100 bytes long, shorter than the 1920 bytes of header and procedure table\n",
       ""},
      {"bad tag", kSmallCode, [](Code& f) { SetWord(f, 8, 1112); }, disasm::kFaultsFound,
       "FormatTag is 1112, not 1113\n", "warning: FormatTag is 1112, not 1113\n"},
      {"wrong length", kSmallCode, [](Code& f) { f.push_back(0); }, disasm::kFaultsFound,
       "the file is 2049 bytes long, not HighBlock 16 records of 128 bytes (2048 bytes)\n",
       "warning: the file is 2049 bytes long"},
      {"CodeEnd beyond the file", kSmallCode, [](Code& f) { SetWord(f, 0, 2049); },
       disasm::kNotObjectFile, "CodeEnd 2049 is past the end of the file (2048 bytes)\n",
       "CodeEnd    2049\n"},
      {"CodeEnd before the code", kSmallCode, [](Code& f) { SetWord(f, 0, 1919); },
       disasm::kNotObjectFile, "CodeEnd 1919 lies before the code area, at 1920\n", ""},
      {"ProcCount 300", kSmallCode, [](Code& f) { SetWord(f, 4, 300); }, disasm::kNotObjectFile,
       "ProcCount 300 is more than 256\n", ""},
      {"code address outside", kSmallCode, [](Code& f) { SetWord(f, 128, 3); },
       disasm::kFaultsFound,
       "subprogram 1: code address 3 is outside the code area (3 bytes)\n"
       "code addresses 0 to 2 belong to no subprogram\n",
       "Outside every subprogram: code address 0, 3 bytes\n"
       "    0  41 2B 0F                 db     (no subprogram)\n"},
      {"shared code address", kSmallCode,
       [](Code& f) {
         // Raising ProcCount brings entry 2 into the table; its address 0 is the one that
         // subprogram 1 already has.
         SetWord(f, 4, 2);
         SetWord(f, isa::ProcEntryOffset(2), 0);
       },
       disasm::kFaultsFound, "subprograms 1, 2 share the code address 0\n",
       "Subprograms 1, 2: code address 0, 3 bytes\n"},
      {"jump target outside", {C(Op::Jump), 10, 0, C(Op::Return), C(Op::EndCode)}, none,
       disasm::kFaultsFound, "subprogram 1, offset 0: jump target 13 is outside the code (0 to 4)\n",
       "JMP    10 -> 13\n"},
      {"jump into an instruction", {C(Op::JumpFalse), 0xFE, 0xFF, C(Op::EndCode)}, none,
       disasm::kFaultsFound,
       "subprogram 1, offset 0: jump target 1 is not the start of an instruction\n", ""},
      {"instruction cut off", {C(Op::Return), C(Op::LitWord), 5}, none, disasm::kFaultsFound,
       "subprogram 1, offset 1: LIT is cut off by the end of the code\n",
       "    1  01 05                    db     (LIT cut off)\n"},
      {"string cut off", {C(Op::StrLit), 9, 'A'}, none, disasm::kFaultsFound,
       "subprogram 1, offset 0: STR is cut off by the end of the code\n",
       "    0  0D 09 41                 db     (STR cut off)\n"},
      {"not an opcode", {0, 62, C(Op::EndCode)}, none, disasm::kFaultsFound,
       "subprogram 1, offset 0: byte 0 is not an opcode\n"
       "subprogram 1, offset 1: byte 62 is not an opcode\n",
       "    1  3E                       db     (not an opcode)\n"
       "    2  0F                       END\n"},
      {"case table base before the case", CaseHead(2, 1, 0) + kNoDefault, none,
       disasm::kFaultsFound,
       "subprogram 1, offset 1: case table base 8 does not lie between the dispatch and the end "
       "of the code\n",
       ""},
      {"no default jump", CaseHead(2, 1, 1) + kNoDefault, none, disasm::kFaultsFound,
       "subprogram 1, offset 1: no default jump at 8\n", "    8  41                       LIT1\n"},
      {"default jump inside an instruction",
       CaseHead(2, 1, 2) + Code{C(Op::LitWord), 0, 0, C(Op::Return), C(Op::EndCode)}, none,
       disasm::kFaultsFound,
       "subprogram 1, offset 1: the default jump at 9 is not the start of an instruction\n", ""},
      {"case table cut off", CaseHead(1, 3, 1) + Code{C(Op::Jump), 0xFD, 0xFF, 0xFB, 0xFF, 0x0F},
       none, disasm::kFaultsFound,
       "subprogram 1, offset 1: the case table is cut off by the end of the code at value 2\n",
       "   11  FB FF                    when   1: -5 -> 8\n"
       "   13  0F                       db     (case table cut off)\n"},
  };
  for (const Malformed& c : cases) {
    Code file = BuildObject({{1, c.code}});
    // Damage comes after the build, because BuildObject would otherwise compute a header and table
    // that match the change.
    c.damage(file);
    const Result result = List(file);
    EXPECT_EQ(result.status, c.status) << c.name;
    // The whole error text must match, so a second, unexpected report fails the case; the listing
    // is searched for one fragment.
    EXPECT_EQ(result.errors, c.errors) << c.name;
    EXPECT_NE(result.listing.find(c.inListing), std::string::npos) << c.name << "\n"
                                                                    << result.listing;
  }
}

// Whatever a byte holds, the listing ends and the status matches the faults.
TEST(DisassemblerFaults, EverySingleByteDamageIsHandled) {
  // The code is 3 + 33 bytes, which is the 36 used as the bound below. Update that bound when
  // either code changes length.
  const Code file = BuildObject({{2, kSmallCode}, {1, kCaseCode}});
  std::vector<int> offsets;
  for (int i = 0; i < isa::kHeaderBytes; ++i) offsets.push_back(i);
  // Covers the entries of subprograms 1 and 2, stopping where entry 3 begins.
  for (int i = isa::ProcEntryOffset(1); i < isa::ProcEntryOffset(3); ++i) {
    offsets.push_back(i);
  }
  for (int i = isa::kCodeAreaStart; i < isa::kCodeAreaStart + 36; ++i) offsets.push_back(i);
  for (int offset : offsets) {
    for (int value = 0; value < 256; ++value) {
      // A fresh copy for each value keeps the damage to one byte. One of the 256 values is the
      // original byte, so the undamaged file is checked as well.
      Code damaged = file;
      damaged[offset] = static_cast<std::uint8_t>(value);
      const Result result = List(damaged);
      EXPECT_EQ(result.status == disasm::kClean, result.errors.empty()) << offset << " " << value;
    }
  }
  // HighBlock still promises 16 records, so each shorter length disagrees with the header; below
  // 1920 bytes the table is incomplete too.
  for (std::size_t length = 0; length < file.size(); ++length) {
    const Result result = List(Code(file.begin(), file.begin() + length));
    EXPECT_NE(result.status, disasm::kClean) << length;
  }
}

TEST(DisassemblerFile, ReadsTheFileOrReportsIt) {
  const Code file = BuildObject({{1, kCaseCode}});
  const std::filesystem::path path =
      std::filesystem::path(testing::TempDir()) / "disasm_test.obj";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::string listing;
  std::string errors;
  EXPECT_EQ(disasm::DisassembleFile(path.string(), listing, errors), disasm::kClean);
  EXPECT_EQ(listing, List(file).listing);
  // Removing the file lets the second call use the same path for the unreadable case.
  std::filesystem::remove(path);

  // The first listing would otherwise still be in the string when the failed read is checked for
  // adding none.
  listing.clear();
  EXPECT_EQ(disasm::DisassembleFile(path.string(), listing, errors), disasm::kNotObjectFile);
  EXPECT_EQ(errors, "cannot read " + path.string() + ": No such file or directory\n");
  EXPECT_EQ(listing, "");
}

}  // namespace
