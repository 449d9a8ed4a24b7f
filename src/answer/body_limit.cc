#include "answer/body_limit.h"

#include <cstring>

#include "core/run_settings.h"

namespace velmora {

static_assert(kBodyCeiling - kMaxIdTaglineRoom - kSeparatorLength > kCallerTakeLimit,
              "the answers and caller records keep their usual room");

std::uint16_t idTaglineRoom() {
  if (!runSettings.idTagline) return 0;
  std::size_t tagline = std::strlen(idTaglineText);
  return static_cast<std::uint16_t>(tagline + 4);
}

std::uint16_t callerRecordCeiling() { return kBodyCeiling - idTaglineRoom(); }

std::uint16_t answerLineCeiling() { return callerRecordCeiling() - kSeparatorLength; }

std::size_t appendBounded(const char* line, std::uint16_t ceiling) {
  if (ceiling > kBodyCeiling) ceiling = kBodyCeiling;
  if (textLength >= ceiling) return 0;
  std::size_t room = ceiling - textLength;
  std::size_t length = std::strlen(line);
  char* at = MessageText + textLength;
  if (length <= room) {
    std::memcpy(at, line, length);
  } else {
    // Cut: keep what fits and end it as a line, so the body keeps its line
    // format and whatever follows starts on a line of its own.
    if (room < 2) return 0;
    length = room;
    std::memcpy(at, line, length - 1);
    at[length - 1] = LineEnd;
  }
  textLength = static_cast<std::uint16_t>(textLength + length);
  MessageText[textLength] = '\0';
  return length;
}

}  // namespace velmora
