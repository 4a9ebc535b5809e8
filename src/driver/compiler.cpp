#include "driver/compiler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "codegen/object_file.h"
#include "common/codes.h"
#include "common/fatal.h"
#include "driver/error_texts.h"

namespace driver {

namespace {

constexpr const char* kHelp =
    "Usage: vantri [--diagnostics=gnu] {infile} {outfile}\n"
    "       vantri --help | --version | --explain N\n"
    "Compiles the source file infile, and the files it includes, into the object\n"
    "file outfile, which vantri-run runs and vantri-dis lists.\n"
    "\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "  --explain N        print what error N means, with an example, and exit\n"
    "  --diagnostics=gnu  also write every error report to standard error as one\n"
    "                     line FILE:LINE:COLUMN: error: N: TEXT, which editors read\n"
    "                     (or VANTRI_DIAGNOSTICS=gnu; =none switches them off)\n"
    "\n"
    "The dictionary INTERP.DIC is read from the current folder; where there is\n"
    "none, from the file that VANTRI_DIC names, else from\n"
    "../share/vantri/INTERP.DIC beside the command.\n"
    "\n"
    "Exit status: 0 when compiled, 1 after a compile error or for a malformed\n"
    "dictionary, 2 for a usage error, 3 when a file operation failed, 4 after an\n"
    "internal error.\n";

constexpr common::KnownOption kOptions[] = {{"--explain", true}, {"--diagnostics", true}};

// The value of the last `name` on the command line, or null.
const std::string* OptionValue(const common::CommandLine& line, std::string_view name) {
  const std::string* value = nullptr;
  for (const auto& [option, given] : line.options) {
    if (option == name) value = &given;
  }
  return value;
}

}  // namespace

Compiler::Compiler(common::OutStream& console, common::ReplyStream& replies)
    : console_(console),
      diagnostics_(console, replies, reader_, scanner_),
      work_(diagnostics_),
      types_(diagnostics_),
      reader_(console),
      scanner_(reader_, diagnostics_),
      pragmas_(scanner_, reader_, diagnostics_),
      symbols_(diagnostics_, work_),
      cache_(diagnostics_, objectFile_),
      parser_(scanner_, pragmas_, diagnostics_, symbols_, cache_, work_, types_),
      loader_(reader_, scanner_, symbols_) {
  reader_.SetCounters(&parser_);
  reader_.SetSourceFiles(&lines_);
  parser_.SetLineRecorder(&lines_);
}

// Every piece of run-wide state back to its starting value.
void Compiler::Reset() {
  work_.Reset();
  types_.Reset();
  reader_.Reset();
  scanner_.Reset();
  symbols_.Reset();
  cache_.Reset();
  parser_.Reset();
  lines_.Reset();
}

int Compiler::Run(const std::vector<std::string>& arguments, const std::string& dictionaryName,
                  bool clearScreen) {
  return Run(arguments, DictionarySearch(dictionaryName), clearScreen);
}

int Compiler::Run(const std::vector<std::string>& arguments, const DictionarySearch& dictionary,
                  bool clearScreen) {
  common::CommandLine line = common::ParseCommandLine("vantri", arguments, kOptions);
  if (const std::string answer = common::HelpOrVersion(line, "vantri", kHelp); !answer.empty()) {
    console_.Write(answer);
    console_.Flush();
    return common::exitOk;
  }
  if (line.lacksValue == "--explain" || OptionValue(line, "--explain") != nullptr) return Explain(line);
  ChooseDiagnostics(line);
  if (clearScreen) console_.Write("\x1b[2J\x1b[H");
  console_.WriteLine(kBanner);
  int status = common::exitOk;
  try {
    Compile(line, dictionary);
  } catch (const common::FatalStop& stop) {
    status = stop.status;
    Abandon(false);
  } catch (const common::FileFailure& failure) {
    console_.WriteLine(failure.message);
    status = failure.status;
    Abandon(failure.objectIsInput);
  }
  console_.Flush();
  return status;
}

// A section of the page without the blank lines that part it from the next.
void Compiler::WriteSection(std::string_view text) {
  while (text.ends_with("\n\n")) text.remove_suffix(1);
  console_.Write(text);
}

// The entry of the page of errors, as it stands there, and the table of
// token codes after an entry that sends the reader to it; a number that has
// none is refused with the numbers that have one.
int Compiler::Explain(const common::CommandLine& line) {
  const std::string* value = OptionValue(line, "--explain");
  int n = 0;
  const char* end = value == nullptr ? nullptr : value->data() + value->size();
  if (value != nullptr && std::from_chars(value->data(), end, n).ptr == end) {
    if (std::string_view entry = ErrorEntry(n); !entry.empty()) {
      WriteSection(entry);
      if (entry.find("](#token-codes)") != std::string_view::npos) {
        console_.Write("\n");
        WriteSection(TokenCodes());
      }
      console_.Flush();
      return common::exitOk;
    }
  }
  common::OutStream& out = errors_ != nullptr ? *errors_ : console_;
  out.Write("vantri: --explain takes an error number: " + KnownErrorsText());
  out.Write(value == nullptr ? "\n" : ", not " + *value + "\n");
  out.Flush();
  return common::exitUsage;
}

// The command line's choice wins over the environment's; a value that is
// neither format is a usage error of the command line.
void Compiler::ChooseDiagnostics(common::CommandLine& line) {
  const std::string* given = OptionValue(line, "--diagnostics");
  const std::string& format = given != nullptr ? *given : environmentFormat_;
  diagnostics_.SetEditorLines(format == "gnu" ? errors_ : nullptr);
  if (format == "gnu" || format == "none" || (given == nullptr && format.empty()) || !line.fault.empty()) return;
  line.fault = std::string("vantri: ") + (given != nullptr ? "--diagnostics" : "VANTRI_DIAGNOSTICS") +
               " takes gnu or none, not \"" + format + "\"";
}

// A usage error goes before the dictionary's failure only where no
// dictionary is found; otherwise the dictionary is read first.
void Compiler::Compile(const common::CommandLine& line, const DictionarySearch& dictionary) {
  Reset();
  const std::string* dictionaryName = dictionary.Found();
  if (dictionaryName == nullptr) {
    RefuseCommandLine(line);
    if (!dictionary.OnePlace()) throw common::FileFailure{dictionary.NotFound()};
    dictionaryName = &dictionary.First();  // opening it names the reason
  }
  loader_.LoadDictionary(dictionaryName->c_str());
  RefuseCommandLine(line);
  // Reset gave the start values, and reading the dictionary keeps them: it
  // fills the scanner's tables, the listing's header and the predefined
  // entries of the symbol table, each of them at level 0.
  const std::vector<std::string>& arguments = line.names;
  scanner_.SetTokenText(arguments[0]);
  reader_.OpenSource(scanner_.TokenText());
  objectFileName_ = arguments[1];
  RefuseOverwriting(objectFileName_, arguments[0], *dictionaryName);
  // A device gets the object file whole at the end; a pipe is written as a
  // file, which fails at its first record as it always has.
  const int objectFd = stagedObject_.Create(objectFileName_);
  objectFile_.Open(objectFd, objectFileName_, stagedObject_.IsDevice() && !stagedObject_.IsPipe());
  if (auto earlier = stagedObject_.Earlier()) reader_.RefuseObjectFile(*earlier, objectFileName_);
  cache_.StartCodeArea();
  reader_.ReadLine();
  scanner_.NextToken();
  parser_.CompilationUnit();
  EndSequence();
}

void Compiler::RefuseCommandLine(const common::CommandLine& line) {
  if (line.fault.empty() && line.names.size() == 2) return;
  console_.WriteLine(line.fault.empty() ? kUsage : line.fault);
  throw common::FatalStop{common::exitUsage};
}

// A failed run removes the earlier object file: never when it is the source or the dictionary.
void Compiler::RefuseOverwriting(const std::string& objectName, const std::string& sourceName,
                                 const std::string& dictionaryName) {
  struct stat object;
  if (::stat(objectName.c_str(), &object) != 0) return;
  for (const std::string* other : {&sourceName, &dictionaryName}) {
    struct stat info;
    if (::stat(other->c_str(), &info) == 0 && info.st_dev == object.st_dev && info.st_ino == object.st_ino) {
      common::ThrowObjectIsInput(objectName, *other);
    }
  }
}

void Compiler::EndSequence() {
  std::uint8_t header[isa::kHeaderBytes];
  codegen::BuildHeader(parser_.CodeEnd, cache_.HighBlock, parser_.ProcCount, header);
  cache_.FlushObjectFile(header, isa::kHeaderBytes);
  // The map describes the bytes of this compile, taken before the rename:
  // afterwards the name may already hold another compile's object file.
  if (!stagedObject_.IsDevice()) objectBytes_ = objectFile_.Contents();
  objectFile_.Close();
  stagedObject_.Commit();
  console_.Write(common::kLineBreak);
  console_.WriteLine("Compiled OK");
  console_.WriteNumber(reader_.LineNo);
  console_.Write(" lines. ");
  console_.WriteNumber(static_cast<std::int16_t>(parser_.CodeEnd - isa::kCodeAreaStart));
  console_.WriteLine(" bytes.");
  WriteLineMap();
}

// A stopped run closes what is open and leaves no object file behind: the
// unfinished one goes, and so does the earlier one of its name, with its
// line map, unless the run reads it. A device or a pipe named as the object
// file is not its to remove.
void Compiler::Abandon(bool keepEarlierObject) {
  reader_.CloseAll();
  try {
    objectFile_.Close();
  } catch (const common::FileFailure&) {
    // The file is removed below either way.
  }
  if (stagedObject_.HoldsTemporary() && !keepEarlierObject) RemoveLineMap();
  stagedObject_.Discard(!keepEarlierObject);
  stagedMap_.Discard(false);
}

}  // namespace driver
