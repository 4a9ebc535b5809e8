/*
 * Builds mnemonics from the opcode table: 70 gives LIT6, 70 - 64.
 */
#include "isa/opcodes.h"

namespace isa {

std::string Mnemonic(int code) {
  const OpInfo info = InfoOf(code);
  std::string name(info.mnemonic);
  if (info.count > 1) name += std::to_string(code - info.first);
  return name;
}

}  // namespace isa
