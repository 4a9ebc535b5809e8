// The layout of an object file and of a frame, as the compiler writes them
// and the interpreter and the disassembler read them. The file is a
// sequence of 128-byte records, every word low byte first: the header at
// offset 0, the procedure table of 256 seven-byte entries from offset 128,
// and the code area from offset 1920 to CodeEnd.
#pragma once

#include <cstdint>

namespace isa {

inline constexpr int kRecordSize = 128;

// The header: five words at the start of record 0.
inline constexpr int kHeaderBytes = 10;
inline constexpr int kCodeEndAt = 0;    // file offset just past the last code byte
inline constexpr int kHighBlockAt = 2;  // the number of records in the file
inline constexpr int kProcCountAt = 4;  // the number of subprograms
inline constexpr int kReservedAt = 6;   // always 0
inline constexpr int kFormatTagAt = 8;
inline constexpr std::uint16_t kFormatTag = 1113;

// The procedure table: entry n (1..256) belongs to subprogram n. A call
// names its callee in one byte, so no more than 256 can be numbered.
inline constexpr int kMaxSubprograms = 256;
inline constexpr int kProcEntryBytes = 7;
inline constexpr int kEntryCodeAddressAt = 0;  // word: code start minus kCodeAreaStart
inline constexpr int kEntryLocalBytesAt = 2;   // word: the frame's local data
inline constexpr int kEntryParamBytesAt = 4;   // word: 2 for each parameter
inline constexpr int kEntryLevelAt = 6;        // byte: 1 for the main procedure

// The file offset of procedure-table entry n (1..256).
constexpr int ProcEntryOffset(int n) { return 121 + kProcEntryBytes * n; }

// The code area follows the table; file offsets are signed 16-bit words, so
// no code byte lies past kMaxFileOffset.
inline constexpr int kCodeAreaStart = ProcEntryOffset(kMaxSubprograms + 1);
inline constexpr int kMaxFileOffset = 32767;
static_assert(kCodeAreaStart == 1920 && kCodeAreaStart % kRecordSize == 0);

// The call linkage: the 14 bytes just below a frame's offset 0, seven words
// that a call writes and its return reads. Offsets count from the frame; the
// parameters lie below the linkage, the last one at -kLinkageBytes - 2.
inline constexpr int kLinkageBytes = 14;
inline constexpr int kReturnAddressAt = -14;  // where the caller resumes
inline constexpr int kCallerAt = -12;         // the caller's subprogram number
inline constexpr int kDynamicLinkAt = -10;    // the caller's frame
inline constexpr int kStaticLinkAt = -8;      // the frame of the enclosing subprogram
inline constexpr int kLevel1FrameAt = -6;     // the main procedure's frame
inline constexpr int kStackTopAt = -4;        // the stack top once the call returns
inline constexpr int kNumberAt = -2;          // the subprogram's own number
static_assert(kNumberAt + 2 == 0 && kReturnAddressAt == -kLinkageBytes);

}  // namespace isa
