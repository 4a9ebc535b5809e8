// What both machines share: the loader, the run-time error, the checked
// memory accesses with their messages, the string operations and the
// predefined routines. Only the machines include this.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "interp/machine.h"
#include "interp/program.h"
#include "isa/object_format.h"
#include "isa/opcodes.h"

namespace interp {

inline constexpr int kCodeStart = isa::kCodeAreaStart;

// A run-time error. Raised anywhere below Run, which reports where it happened.
struct Trap {
  std::string message;
};

[[noreturn]] void Fail(std::string message);

std::string Num(long long value);

inline int Signed(int word) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word)); }

inline int Truth(bool value) { return value ? 1 : 0; }

int Divide(int a, int b);
int Modulo(int a, int b);

// The checks of a byte or word access; each throws the machine's message.
[[noreturn]] void FailAddress(int address);
[[noreturn]] void FailCodeAddress(int address);
int CheckedAddress(int address);
int ReadByte(const std::uint8_t* memory, int address);
int ReadWord(const std::uint8_t* memory, int address);
void CheckStore(int address, int bytes, int codeEnd);
void WriteWord(std::uint8_t* memory, int address, int value, int codeEnd);

std::string StringAt(const std::uint8_t* memory, int address);
void CopyString(std::uint8_t* memory, int codeEnd, int target, int source);
int CompareStrings(const std::uint8_t* memory, int s, int t);
bool StringRelation(isa::Op op, int order);

// The running activation's evaluation stack, words in `memory` from `base`
// up to `top`, as the predefined routines see it.
struct Stack {
  std::uint8_t* memory;
  int base;
  int top;

  void Push(int value);
  int Pop();
};

// Predefined routine k: the one place both machines run them.
void CallRoutine(int k, Stack& stack, std::istream& input, std::ostream& output);

// The active frames after a run-time error, innermost first: the running
// subprogram at `codeAddress`, then each caller at its call, read from the
// call linkage below `frame`, `depth` activations down.
std::vector<ActiveFrame> ActiveFrames(const std::uint8_t* memory, const std::vector<Proc>& procs,
                                      int proc, int codeAddress, int frame, int depth);

}  // namespace interp
