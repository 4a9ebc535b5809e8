// Runs whole compilations in-process for the tests, in a private folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/diagnostics.h"

namespace testing_support {

// Records the numbers of the reports; a fatal one still throws FatalStop.
class RecordingDiagnostics : public common::Diagnostics {
 public:
  void ShowErrorLine(int n) override { reported.push_back(n); }
  void ReportExpected(common::Err error) override { reported.push_back(common::Number(error)); }
  void ShowInternalError(const char* invariant) override { internal = invariant; }
  void ExpectToken() override {}
  void Accept() override {}
  std::vector<int> reported;
  std::string internal;  // the invariant named by an internal error
};

struct CompileResult {
  int status = -1;
  std::string console;              // every byte written to the console
  std::string errors;               // every byte written to standard error
  bool objectExists = false;
  // Files the run left in its folder besides its inputs, main.obj and its line map.
  std::vector<std::string> strayFiles;
  std::vector<std::uint8_t> object;  // the object file, when it exists
  int repliesRead = 0;
};

struct CompileInput {
  std::string source;                        // the main source, written as main.adb
  std::string replies;                       // typed corrections, one per line
  std::map<std::string, std::string> files;  // further files (includes), by name
  std::string dictionary;                    // dictionary text; empty means the shipped INTERP.DIC
  std::vector<std::string> options;          // put before the two names
  const char* environmentFormat = nullptr;   // VANTRI_DIAGNOSTICS, unset when null
};

// A private folder that is removed with its files when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string ShippedDictionary();
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Makes `folder` the current folder until it goes.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string previous_;
};

// Compiles with the command line "source object" in `folder`, which holds
// what the compile reads; the object file and its line map stay there.
CompileResult CompileIn(const std::string& folder, const std::string& source, const std::string& object);

// Compiles `input` with the command line "main.adb main.obj", run inside a private folder.
CompileResult Compile(const CompileInput& input);
CompileResult Compile(const std::string& source, const std::string& replies = "");

// A little-endian word of the object file.
int Word(const std::vector<std::uint8_t>& object, int offset);
// The code bytes of subprogram `number`, from its table entry to the next
// subprogram's code or to CodeEnd.
std::vector<std::uint8_t> CodeOf(const CompileResult& result, int number);
// The code of the main procedure, which is subprogram 1.
std::vector<std::uint8_t> MainCode(const CompileResult& result);
// The LocalBytes of subprogram `number`'s table entry.
int LocalBytes(const CompileResult& result, int number);

// A main procedure P with `declarations` and `statements`.
std::string Main(const std::string& declarations, const std::string& statements);
// Every error number the console reports, in order.
std::vector<int> Errors(const std::string& console);
// The number of the first error report, 0 when there is none.
int FirstError(const CompileResult& result);
// A fatal error stops the run with status 1, reports `error` first and
// leaves no object file.
void ExpectFatal(const CompileResult& result, int error);

// What a program's comment promises it prints: the lines after "-- It
// prints:" that start with "-- ", each with its line end.
std::string PromisedOutput(const std::string& source);

// Code as a listing on one line, instructions separated by "; ": each
// mnemonic with its operands, a jump with its target's position (JF ->12),
// a case dispatch with its bounds and table base, the table itself as
// "when v ->t" entries after the default jump.
std::string Listing(const std::vector<std::uint8_t>& code);

}  // namespace testing_support
