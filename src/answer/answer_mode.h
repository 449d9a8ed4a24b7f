// Answer mode: questionnaire answers posted one message per caller.
//
// An ANSWERx file holds, for each caller in turn, a line of asterisks, a
// "From: NAME, CITY" line and the caller's answers. A record is the "From: "
// line and every line after it up to the next line that begins with "*".
// Each record becomes one message from that caller, with the caller's
// entries of the CALLERx logs added below the answers.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "msgbase/writer.h"

namespace velmora {

/// The texts of the status window in answer mode.
inline constexpr const char* kReadingScript = "Reading Script...";
inline constexpr const char* kReadingCallers = "Reading Callers...";
inline constexpr const char* kWritingMessage = "Writing Message...";

/// The start of a record; the sender's name follows it.
inline constexpr const char* kRecordStart = "From: ";

/// Posts one message per read of the ANSWERx file through `writer` and
/// closes it; the first failure stops the posting and comes back.
Status runAnswerMode(BaseWriter& writer);

/// Reads one answer record of `path` from `position` into MessageText; sets
/// runSettings.sender (and the subject from the file name). Returns where the
/// next read starts, 0 at the end of the file. Fails with code 11 when the
/// file cannot be opened or read, and 5 when the position cannot be reached.
Result<std::int32_t> readAnswerRecord(const char* path, std::int32_t position);

}  // namespace velmora
