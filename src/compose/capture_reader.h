// Captures of messages saved from a board (joint ZIPM & CAP source).
#pragma once

#include <cstdint>

namespace velmora {

/// Reads the next captured message of the capture at `path` into
/// MessageText and messageFields, from `position` (0: the first call for the
/// file, which opens it; the file stays open until the call that returns 0).
/// Returns where the next message is to be looked for, 0 when done.
std::uint32_t readCapturedMessage(const char* path, std::uint32_t position);

}  // namespace velmora
