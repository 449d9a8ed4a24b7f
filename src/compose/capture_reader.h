// Captures of messages saved from a board (joint ZIPM & CAP source).
#pragma once

#include <cstdint>

#include "compose/text_reader.h"
#include "core/failure.h"

namespace velmora {

/// Reads the next captured message of the capture at `path` into the
/// draft's body and values, from `position` (0: the first call for the
/// file, which opens it; the file stays open until the call that returns 0).
/// Returns where the next message is to be looked for, 0 when done.
/// Sets the date, time, receiver, sender, subject and receiverOnly
/// from the message's header lines; echo is always 0. The first call for a
/// file sets the receiver to the run's receiver, which a message without a
/// "To:" line keeps (later ones keep the receiver of the message before). Body lines are taken
/// while the body holds fewer than 7900 bytes; the rest of the body is
/// dropped and passed over, so the next call starts at the line that ended
/// the message.
/// A failure closes the capture.
Result<std::uint32_t> readCapturedMessage(Draft& draft, const char* path, std::uint32_t position);

/// True if the last readCapturedMessage call found a message (a subject
/// line); a call that found none has nothing to post.
bool capturedMessageFound();

}  // namespace velmora
