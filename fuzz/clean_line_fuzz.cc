// cleanLine on every line of the input, the lines gathered into a body the
// way the readers gather them, then the ID tagline step (appendIdTagline,
// which calls arrangeTaglines).
//
// Input: byte 0 holds the switches (bit 0 alterLowAscii, bit 1 a TAGLINE
// text, taken from the input's last line, bit 2 a marker of 0 for
// arrangeTaglines instead of the tagline marker); the rest is text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/message_text.h"
#include "core/run_settings.h"
#include "harness.h"

using namespace velmora;

namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
RunStart runStart;
MessageText messageText;

constexpr std::uint16_t kGatherLimit = 8000;

// Every step leaves the body zero-terminated inside its buffer, with no
// carriage return, line feed or zero byte in it.
void checkBody() {
  VELMORA_FUZZ_CHECK(messageText.length < kMessageTextSize);
  VELMORA_FUZZ_CHECK(messageText.bytes[messageText.length] == '\0');
  for (std::size_t i = 0; i < messageText.length; ++i) {
    VELMORA_FUZZ_CHECK(messageText.bytes[i] != '\0' && messageText.bytes[i] != '\r' && messageText.bytes[i] != '\n');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  runSettings = RunSettings{};
  const std::uint8_t flags = data[0];
  runSettings.alterLowAscii = flags & 1;
  ++data;
  --size;

  if (flags & 2) {
    // The last line of the input is the TAGLINE text, cut to its field.
    const std::uint8_t* lastLine = static_cast<const std::uint8_t*>(memrchr(data, '\n', size));
    std::size_t from = lastLine ? static_cast<std::size_t>(lastLine - data) + 1 : 0;
    char tagline[512] = {};
    std::size_t n = size - from < sizeof tagline - 1 ? size - from : sizeof tagline - 1;
    std::memcpy(tagline, data + from, n);
    copyField(runSettings.tagline, sizeof runSettings.tagline, tagline);
    size = from;
  }
  runStart = buildRunStart(LocalDateTime{2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  VELMORA_FUZZ_CHECK(std::strlen(runStart.idTagline) < sizeof runStart.idTagline);
  VELMORA_FUZZ_CHECK(runStart.idTagline[0] == LineEnd);

  std::memset(messageText.bytes, 0, sizeof messageText.bytes);
  messageText.length = 0;
  std::size_t at = 0;
  while (at < size) {
    // One read: up to the line feed, at most 255 bytes; a zero byte ends
    // the string as it would for the readers' callers.
    std::size_t length = 0;
    while (at + length < size && length < kMaxLineRead) {
      if (data[at + length++] == '\n') break;
    }
    char line[kLineBufferSize] = {};
    std::memcpy(line, data + at, length);
    at += length;
    std::size_t before = std::strlen(line);

    // A buffer of exactly the line and its zero: tab growth must stay
    // inside it (AddressSanitizer watches the heap block's end).
    char* tight = static_cast<char*>(std::malloc(before + 1));
    std::memcpy(tight, line, before + 1);
    cleanLine(tight, runSettings.alterLowAscii, before + 1);
    VELMORA_FUZZ_CHECK(std::strlen(tight) <= before);
    std::free(tight);

    cleanLine(line, runSettings.alterLowAscii, sizeof line);
    std::size_t after = std::strlen(line);
    VELMORA_FUZZ_CHECK(after < sizeof line);
    VELMORA_FUZZ_CHECK(after >= 1);
    for (std::size_t i = 0; i < after; ++i) VELMORA_FUZZ_CHECK(line[i] != '\r' && line[i] != '\n');
    if (runSettings.alterLowAscii) {
      for (std::size_t i = 0; i < after; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        VELMORA_FUZZ_CHECK(c >= 0x20 && c != 0xFF);
      }
    }
    if (messageText.length < kGatherLimit && messageText.length + after < kMessageTextSize) {
      std::memcpy(messageText.bytes + messageText.length, line, after);
      messageText.length = static_cast<std::uint16_t>(messageText.length + after);
      messageText.bytes[messageText.length] = '\0';
    }
  }
  checkBody();
  if (flags & 4) {
    arrangeTaglines(messageText, 0);
    checkBody();
  }
  appendIdTagline(messageText, runStart);
  checkBody();
  return 0;
}
