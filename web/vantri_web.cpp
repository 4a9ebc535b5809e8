// The page's entry points into the compiler, the disassembler and the
// interpreter, built to WebAssembly from the same libraries as the three
// commands. Files live in the module's in-memory file system, where the page
// writes the source and reads the object file; the dictionary is built in
// and written to INTERP.DIC in the current folder before a compile. Each
// result goes back through one call into the page (the Page* functions), so
// nothing is kept between calls.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "disasm/disassembler.h"
#include "driver/compiler.h"
#include "driver/dictionary_search.h"
#include "interp/input_buffer.h"
#include "interp/reference_machine.h"
#include "interp/trace.h"
#include "isa/object_reader.h"
#include "linemap/line_map.h"
#include "linemap/traceback.h"

// The page's side of each call; `Module.page` is set by the page's script.
EM_JS(void, PageConsole, (const char* text, int size, const int* asked, int askedCount), {
  Module.page.console(HEAPU8.slice(text, text + size), HEAP32.slice(asked >> 2, (asked >> 2) + askedCount));
});
EM_JS(void, PageListing, (const char* listing, int listingSize, const char* errors, int errorsSize), {
  Module.page.listing(HEAPU8.slice(listing, listing + listingSize), HEAPU8.slice(errors, errors + errorsSize));
});
EM_JS(void, PageOutput, (const char* text, int size), {
  Module.page.output(HEAPU8.slice(text, text + size));
});
EM_JS(void, PageTrace, (const char* text, int size), {
  Module.page.trace(HEAPU8.slice(text, text + size));
});
EM_JS(void, PageError, (const char* report, int size, const char* place), {
  Module.page.error(HEAPU8.slice(report, report + size), UTF8ToString(place));
});

extern const unsigned char kDictionaryBytes[];
extern const std::size_t kDictionarySize;

namespace {

constexpr const char* kDictionary = "INTERP.DIC";

// The folder as a shell would leave it for the compiler, with the shipped
// dictionary in it. emscripten's starting umask of 0777 would give the
// object file no permissions at all, and the compiler reads it back for the
// line map.
void PrepareFolder() {
  ::umask(022);
  std::ofstream(kDictionary, std::ios::binary)
      .write(reinterpret_cast<const char*>(kDictionaryBytes), static_cast<std::streamsize>(kDictionarySize));
}

// The replies typed at "Reenter+ " so far. A compile that asks for one more
// finds the end of input and stops as natively; the console's length at
// each question tells the page where the prompts are, so that it can show
// the replies there and ask for the next one.
class PageReplies : public common::ReplyStream {
 public:
  PageReplies(std::string typed, common::StringOut& console)
      : typed_(std::move(typed)), console_(console) {}
  bool ReadLine(std::string& line) override {
    asked_.push_back(static_cast<int>(console_.Text().size()));
    return typed_.ReadLine(line);
  }
  const std::vector<int>& Asked() const { return asked_; }

 private:
  common::StringReplies typed_;
  common::StringOut& console_;
  std::vector<int> asked_;
};

// The program's output written since the last call, handed to the page.
void SendOutput(std::ostringstream& output) {
  const std::string text = output.str();
  if (text.empty()) return;
  PageOutput(text.data(), static_cast<int>(text.size()));
  output.str("");
}

// Told of every instruction: passes the first `limit` to the trace, and
// hands the trace to the page as soon as it is complete, so that a run that
// never ends shows it too; every few thousand instructions, it hands the
// output written since to the page, so that output shows while a long run
// goes on (the run is synchronous in its worker).
class Pacer : public interp::Tracer {
 public:
  Pacer(interp::TraceWriter& trace, const std::ostringstream& traced, long long limit, std::ostringstream& output)
      : trace_(trace), traced_(traced), limit_(limit), output_(output), last_(emscripten_get_now()) {}
  void Executed(int subprogram, int codeAddress, std::optional<int> top) override {
    if (count_ < limit_) {
      trace_.Executed(subprogram, codeAddress, top);
      if (count_ + 1 == limit_) SendTrace();
    }
    if (++count_ % kCheckEvery != 0) return;
    const double now = emscripten_get_now();
    if (now - last_ < kSendEveryMs) return;
    SendOutput(output_);
    last_ = now;
  }
  // Hands the trace to the page once: when it reaches the limit, or at the
  // end of a shorter run.
  void SendTrace() {
    if (traceSent_) return;
    trace_.Flush();
    const std::string text = traced_.str();
    PageTrace(text.data(), static_cast<int>(text.size()));
    traceSent_ = true;
  }

 private:
  static constexpr long long kCheckEvery = 4096;
  static constexpr double kSendEveryMs = 50;
  interp::TraceWriter& trace_;
  const std::ostringstream& traced_;
  long long limit_;
  std::ostringstream& output_;
  double last_;
  long long count_ = 0;
  bool traceSent_ = false;
};

void SendError(const std::string& report, const std::string& place) {
  PageError(report.data(), static_cast<int>(report.size()), place.c_str());
}

}  // namespace

extern "C" {

// vantri SOURCE OBJECT with the typed replies, one a line; the console goes
// to the page without the screen-clear a terminal gets. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int VantriCompile(const char* source, const char* object, const char* replies) {
  PrepareFolder();
  common::StringOut console;
  PageReplies typed(replies, console);
  driver::Compiler compiler(console, typed);
  const int status = compiler.Run({source, object}, driver::DictionarySearch(kDictionary));
  PageConsole(console.Text().data(), static_cast<int>(console.Text().size()), typed.Asked().data(),
              static_cast<int>(typed.Asked().size()));
  return status;
}

// vantri --version, for the page to show.
EMSCRIPTEN_KEEPALIVE int VantriVersion() {
  common::StringOut console;
  common::StringReplies none("");
  driver::Compiler compiler(console, none);
  const int status = compiler.Run({"--version"}, driver::DictionarySearch(kDictionary));
  PageConsole(console.Text().data(), static_cast<int>(console.Text().size()), nullptr, 0);
  return status;
}

// vantri-dis OBJECT: the listing with the source lines, and the faults found.
EMSCRIPTEN_KEEPALIVE int VantriList(const char* object) {
  std::string listing;
  std::string errors;
  const int status = disasm::DisassembleFile(object, listing, errors, true);
  // As on standard error, each fault names the tool.
  std::string faults;
  std::istringstream lines(errors);
  for (std::string error; std::getline(lines, error);) faults += "vantri-dis: " + error + "\n";
  PageListing(listing.data(), static_cast<int>(listing.size()), faults.data(), static_cast<int>(faults.size()));
  return status;
}

// vantri-run --trace OBJECT with the file `input` as standard input, the trace cut
// after `traceLimit` instructions. The run goes through the reference
// machine, the one vantri-run traces with: it alone tells of each
// instruction, which the trace and the pacing of the output need; both
// machines give the same output and errors. Returns vantri-run's exit status.
EMSCRIPTEN_KEEPALIVE int VantriRun(const char* object, const char* input, int traceLimit) {
  std::vector<std::uint8_t> image;
  const std::string unread = isa::ReadObjectFile(object, image);
  if (!unread.empty()) {
    SendError(std::string("vantri-run: cannot read ") + object + ": " + unread + "\n", "");
    return 2;
  }
  interp::ReferenceMachine machine;
  const interp::Result loaded = machine.Load(image);
  if (loaded.status != interp::Status::Finished) {
    SendError(std::string("vantri-run: ") + object + " is not a Vantri object file: " + loaded.message + "\n", "");
    return 2;
  }
  linemap::LineMap map;
  std::string mapProblem;
  const bool mapFound = linemap::LoadBeside(object, image, map, mapProblem);
  const linemap::LineMap* lines = mapFound && mapProblem.empty() ? &map : nullptr;
  // The trace's first lines only: the rest of a long run is not traced at
  // all, so a run costs the trace only its first `traceLimit` instructions.
  std::ostringstream traced;
  if (!mapProblem.empty()) traced << "vantri-run: " << mapProblem << "\n";
  interp::TraceWriter trace(image, lines, traced);
  std::ostringstream output;
  const int inputFile = ::open(input, O_RDONLY);
  interp::InputBuffer inputBuffer(inputFile);
  std::istream inputStream(&inputBuffer);
  Pacer pacer(trace, traced, traceLimit, output);
  machine.SetTracer(&pacer);
  const interp::Result result = machine.Run(inputStream, output);
  SendOutput(output);
  ::close(inputFile);
  pacer.SendTrace();
  if (result.status == interp::Status::Finished) return 0;
  std::string report;
  std::string place;
  if (lines == nullptr) {
    report = "vantri-run: run-time error in subprogram " + std::to_string(result.subprogram) + " at code address " +
             std::to_string(result.codeAddress) + ": " + result.message + "\n";
  } else {
    std::vector<linemap::Frame> frames;
    for (const interp::ActiveFrame& frame : result.frames) frames.push_back({frame.subprogram, frame.codeAddress});
    report = linemap::ErrorReport(map, "vantri-run", result.message, frames);
    place = linemap::SourcePlace(map, result.subprogram, result.codeAddress);
  }
  if (!mapProblem.empty()) report = "vantri-run: " + mapProblem + "\n" + report;
  SendError(report, place);
  return 1;
}

}  // extern "C"
