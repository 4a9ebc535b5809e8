// The disassembler: a plain-text listing of an object file, with its header,
// its procedure table and the code of every subprogram, and a check of what
// the listing finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linemap/line_map.h"

namespace disasm {

// Exit statuses.
inline constexpr int kClean = 0;
inline constexpr int kFaultsFound = 1;    // listed, but something is wrong
inline constexpr int kNotObjectFile = 2;  // unreadable, or no object file at all

// Lists `file` into `listing` and adds one line to `errors` for every fault.
// Returns one of the exit statuses above. With a line map, each subprogram
// is named and each source line is shown above the first instruction of its
// code; a source file that cannot be read is noted once in `errors`, and its
// lines are left out.
int Disassemble(const std::vector<std::uint8_t>& file, std::string& listing,
                std::string& errors, const linemap::LineMap* map = nullptr);

// The text of every instruction in the code of `file`, as the listing
// writes it ("LDL    -16"), by its code address; empty where none starts.
std::vector<std::string> InstructionTexts(const std::vector<std::uint8_t>& file);

// Reads the file at `path` and disassembles it, with the source lines when
// `withSource` and the line map beside the file belongs to it. A map that
// does not is noted in `errors` and left aside.
int DisassembleFile(const std::string& path, std::string& listing, std::string& errors,
                    bool withSource = false);

}  // namespace disasm
