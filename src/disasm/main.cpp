// vantri-dis OBJECT: prints the listing of an object file on standard output
// and its faults on standard error.
#include <iostream>
#include <string>

#include "disasm/disassembler.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: vantri-dis OBJECT\n";
    return disasm::kNotObjectFile;
  }
  std::string listing;
  std::string errors;
  const int status = disasm::DisassembleFile(argv[1], listing, errors);
  std::cout << listing << std::flush;
  std::cerr << errors;
  return status;
}
