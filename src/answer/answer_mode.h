// Answer mode: questionnaire answers posted one message per caller.
//
// An ANSWERx file holds, for each caller in turn, a line of asterisks, a
// "From: NAME, CITY" line and the caller's answers. A record is the "From: "
// line and every line after it up to the next line that begins with "*".
// Each record becomes one message from that caller, with the caller's
// entries of the CALLERx logs added below the answers.
#pragma once

#include <cstdint>

#include "compose/message_text.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/writer.h"
#include "screen/status_screen.h"

namespace velmora {

/// The texts of the status window in answer mode.
inline constexpr const char* kReadingScript = "Reading Script...";
inline constexpr const char* kReadingCallers = "Reading Callers...";
inline constexpr const char* kWritingMessage = "Writing Message...";

/// The start of a record; the sender's name follows it.
inline constexpr const char* kRecordStart = "From: ";

/// The names of the answer message being built: the run's to begin with;
/// each record with a "From: " line sets the sender, and the answer file's
/// name the subject. A record without one keeps the sender before it.
struct AnswerNames {
  char receiver[kNameLength + 1] = "";
  char sender[kNameLength + 1] = "";
  char subject[kNameLength + 1] = "";
};

/// The run's names, as the first record starts from.
AnswerNames answerNamesOf(const RunSettings& settings);

/// Posts one message per read of the ANSWERx file of `settings`, with the
/// sender's entries of every caller log of `logs`, through `writer`, and
/// closes it, showing its progress on `screen`; the first failure stops the
/// posting and comes back.
Status runAnswerMode(const RunSettings& settings, const FileList& logs, const RunStart& start,
                     BaseWriter& writer, StatusScreen& screen);

/// Reads one answer record of `path` from `position` into `text`, with the
/// answer lines' ceiling `ceiling` (answerLineCeiling); sets the sender of
/// `names` (and the subject from the file name with the run's
/// subjectFromFileName). Returns where the next read starts, 0 at the end of
/// the file. Fails with code 11 when the file cannot be opened or read, and
/// 5 when the position cannot be reached.
Result<std::int32_t> readAnswerRecord(const RunSettings& settings, AnswerNames& names,
                                      MessageText& text, std::uint16_t ceiling, const char* path,
                                      std::int32_t position);

}  // namespace velmora
