// The disassembler: a plain-text listing of an object file, with its header,
// its procedure table and the code of every subprogram, and a check of what
// the listing finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disasm {

// Exit statuses.
inline constexpr int kClean = 0;
inline constexpr int kFaultsFound = 1;    // listed, but something is wrong
inline constexpr int kNotObjectFile = 2;  // unreadable, or no object file at all

// Lists `file` into `listing` and adds one line to `errors` for every fault.
// Returns one of the exit statuses above.
int Disassemble(const std::vector<std::uint8_t>& file, std::string& listing,
                std::string& errors);

// Reads the file at `path` and disassembles it.
int DisassembleFile(const std::string& path, std::string& listing, std::string& errors);

}  // namespace disasm
