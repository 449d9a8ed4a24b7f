// Answer mode: questionnaire answers posted one message per caller.
//
// An ANSWERx file holds, for each caller in turn, a line of asterisks, a
// "From: NAME, CITY" line and the caller's answers. A record is the "From: "
// line and every line after it up to the next line that begins with "*".
// Each record becomes one message from that caller, with the caller's
// entries of the CALLERx logs added below the answers.
#pragma once

#include <cstdint>

#include "compose/draft.h"
#include "compose/line_reader.h"
#include "compose/message_text.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/writer.h"
#include "platform/kept_file.h"
#include "screen/status_screen.h"

namespace velmora {

/// The texts of the status window in answer mode.
inline constexpr const char* kReadingScript = "Reading Script...";
inline constexpr const char* kReadingCallers = "Reading Callers...";
inline constexpr const char* kWritingMessage = "Writing Message...";

/// The start of a record; the sender's name follows it.
inline constexpr const char* kRecordStart = "From: ";

/// The header values of the answer message being built, a draft's like
/// every mode's: the run's names to begin with; each record with a "From: "
/// line sets the sender, and the answer file's name the subject. A record
/// without one keeps the sender before it. The date, time and flags are the
/// run's for every record.
using AnswerNames = MessageFields;

/// The run's names, as the first record starts from.
AnswerNames answerNamesOf(const RunSettings& settings);

/// Posts one message per read of the ANSWERx file of `settings`, with the
/// sender's entries of every caller log of `logs`, through `writer`, and
/// closes it, showing its progress on `screen`; the first failure stops the
/// posting and comes back; its drafts tell `notes` (or nothing, when
/// null).
Status runAnswerMode(const RunSettings& settings, const FileList& logs, const RunStart& start,
                     BaseWriter& writer, StatusScreen& screen, RunNotes* notes = nullptr);

/// The reader of an answer file, owned by the driver. The file is read as
/// bytes, in pieces of at most 255 bytes; a last line without a line feed is
/// a line like any other, and only a run of end-of-file marks (0x1A) that
/// reaches the end of the file is left out (a mark typed into an answer is
/// text). One line reader serves all records, and the file stays open from
/// one record to the next for as long as the stamp of what its path names
/// stays the stamp it had when it was opened: the next record then usually
/// lies in the block read last.
class AnswerReader {
 public:
  AnswerReader() = default;
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  /// Reads one answer record of `path` from `position` into `text`, with
  /// the answer lines' ceiling `ceiling` (answerLineCeiling); sets the
  /// sender of `names` (and the subject from the file name with the run's
  /// subjectFromFileName). Returns where the next read starts, 0 at the end
  /// of the file. Fails with code 11 when the file cannot be opened or read,
  /// and 5 when the position cannot be reached.
  Result<std::int32_t> readRecord(const RunSettings& settings, AnswerNames& names,
                                  MessageText& text, std::uint16_t ceiling, const char* path,
                                  std::int32_t position);

 private:
  LineReader lines_;
  KeptFile file_;
  char line_[kLineBufferSize];
};

}  // namespace velmora
