// How far an answer-mode body may grow.
//
// The writer needs a body below 8064 bytes. An answer-mode body is built in
// four steps: the answer lines, the separator line of asterisks, the caller
// log records and, with -i, the ID tagline (which arrangeTaglines may give a
// "---" line). Each step appends only up to its own ceiling, so whatever the
// earlier steps took, the later ones still fit: the answers leave room for
// the separator and the tagline, the caller records for the tagline. The
// appending itself is the body builder's (compose/message_text.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compose/message_text.h"

namespace velmora {

/// The most bytes a body may hold when it reaches the writer.
constexpr std::uint16_t kBodyCeiling = kMessageTextSize - 1;
/// The separator line between the answers and the caller records: 71
/// asterisks and a LineEnd.
constexpr std::uint16_t kCallerSeparatorLength = 72;
/// What the ID tagline step may add at most in any run: the longest ID
/// tagline and the "---" line.
constexpr std::uint16_t kMaxIdTaglineRoom = (kIdTaglineSize - 1) + kTaglineSeparatorLength;
static_assert(kMaxIdTaglineRoom == 83);

/// Answer lines are taken while the body holds fewer bytes than this.
constexpr std::uint16_t kAnswerTakeLimit = 8000;
/// Caller log records are taken while the body holds fewer bytes than this.
constexpr std::uint16_t kCallerTakeLimit = 7900;

/// The ceiling of the caller log records: room stays for the ID tagline
/// step of this run (`taglineReserve`, from idTaglineReserve).
std::uint16_t callerRecordCeiling(std::size_t taglineReserve);
/// The ceiling of the answer lines: room stays for the separator as well.
std::uint16_t answerLineCeiling(std::size_t taglineReserve);

}  // namespace velmora
