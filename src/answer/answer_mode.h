// Answer mode: questionnaire answers posted one message per caller.
#pragma once

#include <cstdint>

namespace velmora {

/// Posts one message per read of the ANSWERx file, makes the writer's
/// closing call and ends the run normally.
[[noreturn]] void runAnswerMode();

/// Reads one answer record of `path` from `position` into MessageText; sets
/// runSettings.sender (and the subject from the file name). Returns where the
/// next read starts, 0 at the end of the file.
std::int32_t readAnswerRecord(const char* path, std::int32_t position);

}  // namespace velmora
