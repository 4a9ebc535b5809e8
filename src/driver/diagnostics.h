// Every message about the source: the numbered error reports, the
// expected-token line, and the interactive correction of a missing token.
#pragma once

#include <string>

#include "common/console.h"
#include "common/diagnostics.h"
#include "source/scanner.h"
#include "source/source_reader.h"

namespace driver {

class Diagnostics : public common::Diagnostics {
 public:
  // `reader` and `scanner` may be still unbuilt: they are only stored here.
  Diagnostics(common::OutStream& console, common::ReplyStream& replies,
              source::SourceReader& reader, source::Scanner& scanner)
      : console_(console), replies_(replies), reader_(reader), scanner_(scanner) {
    reply_.reserve(common::kMaxLine + 1);
  }

  // Every report is also written to `stream` as one line FILE:LINE:COLUMN:
  // SEVERITY: N: TEXT, the form that editors read from compilers; none when
  // `stream` is null.
  void SetEditorLines(common::OutStream* stream) { editorLines_ = stream; }

  void ShowErrorLine(int n) override;
  void ShowInternalError(const char* invariant) override;
  void ReportExpected(common::Err error) override;
  void ExpectToken() override;
  void Accept() override;

 private:
  void WriteErrorHeading(int n);
  void WriteReportBody(int n);
  void WriteEditorLine(int n, std::string_view text);
  int StarColumn() const;
  void SpliceReply();

  common::OutStream& console_;
  common::ReplyStream& replies_;
  source::SourceReader& reader_;
  source::Scanner& scanner_;
  common::OutStream* editorLines_ = nullptr;
  std::string reply_;
  std::string spliced_;  // the line with the typed text, before the reader takes it
};

}  // namespace driver
