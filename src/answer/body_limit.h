// How far an answer-mode body may grow.
//
// The writer needs textLength below 8064. An answer-mode body is built in
// four steps: the answer lines, the separator line of asterisks, the caller
// log records and, with -i, the ID tagline (which arrangeTaglines may give a
// "---" line). Each step appends only up to its own ceiling, so whatever the
// earlier steps took, the later ones still fit: the answers leave room for
// the separator and the tagline, the caller records for the tagline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compose/message_text.h"

namespace velmora {

/// The most bytes a body may hold when it reaches the writer.
constexpr std::uint16_t kBodyCeiling = kMessageTextSize - 1;
/// The separator line between the answers and the caller records: 71
/// asterisks and a LineEnd.
constexpr std::uint16_t kSeparatorLength = 72;
/// What the ID tagline step may add at most in any run: the longest
/// idTaglineText and the four bytes of a "---" line.
constexpr std::uint16_t kMaxIdTaglineRoom = (sizeof idTaglineText - 1) + 4;
static_assert(kMaxIdTaglineRoom == 83);

/// What the ID tagline step of this run may add: nothing without -i, else
/// the run's idTaglineText (built before the first message) and the four
/// bytes of a "---" line.
std::uint16_t idTaglineRoom();

/// Answer lines are taken while the body holds fewer bytes than this.
constexpr std::uint16_t kAnswerTakeLimit = 8000;
/// Caller log records are taken while the body holds fewer bytes than this.
constexpr std::uint16_t kCallerTakeLimit = 7900;

/// The ceiling of the caller log records: room stays for the ID tagline
/// step of this run.
std::uint16_t callerRecordCeiling();
/// The ceiling of the answer lines: room stays for the separator as well.
std::uint16_t answerLineCeiling();

/// Appends the zero-terminated `line` at textLength and keeps the zero byte
/// behind the body. A line that would carry the body past `ceiling` is cut
/// to what fits and ended with a LineEnd; when not even one byte and its
/// LineEnd fit, nothing is appended. Returns the number of bytes appended.
std::size_t appendBounded(const char* line, std::uint16_t ceiling);

}  // namespace velmora
