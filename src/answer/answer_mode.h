// Answer mode: questionnaire answers posted one message per caller.
//
// An ANSWERx file holds, for each caller in turn, a line of asterisks, a
// "From: NAME, CITY" line and the caller's answers. A record is the "From: "
// line and every line after it up to the next line that begins with "*".
// Each record becomes one message from that caller, with the caller's
// entries of the CALLERx logs added below the answers.
#pragma once

#include <cstdint>

namespace velmora {

/// The texts of the status window in answer mode.
inline constexpr const char* kReadingScript = "Reading Script...";
inline constexpr const char* kReadingCallers = "Reading Callers...";
inline constexpr const char* kWritingMessage = "Writing Message...";

/// The start of a record; the sender's name follows it.
inline constexpr const char* kRecordStart = "From: ";

/// Posts one message per read of the ANSWERx file, makes the writer's
/// closing call and ends the run normally.
[[noreturn]] void runAnswerMode();

/// Reads one answer record of `path` from `position` into MessageText; sets
/// runSettings.sender (and the subject from the file name). Returns where the
/// next read starts, 0 at the end of the file.
std::int32_t readAnswerRecord(const char* path, std::int32_t position);

}  // namespace velmora
