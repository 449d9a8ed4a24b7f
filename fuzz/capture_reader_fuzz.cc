// CaptureReader::read over every message of a capture file, with the ID
// tagline step after each.
//
// Input: byte 0 holds the switches (bit 0 alterLowAscii, bit 1 idTagline,
// bit 2 useFileDate); the rest is the capture.
#include <cstdint>
#include <cstring>

#include "compose/capture_reader.h"
#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "core/run_settings.h"
#include "harness.h"

using namespace velmora;

namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
RunStart runStart;
MessageText messageText;
MessageFields messageFields;
Draft draft{runSettings, runStart, messageText, messageFields};
CaptureReader captureReader;

constexpr int kMostMessages = 100000;

struct Run {
  std::string path;
  int messages = 0;
};

// Runs after each read and again after the tagline step, so a bad body is caught at the step that
// left it. The length is checked first because the next line uses it as an index.
void checkBody() {
  VELMORA_FUZZ_CHECK(messageText.length < kMessageTextSize);
  VELMORA_FUZZ_CHECK(messageText.bytes[messageText.length] == '\0');
  for (std::size_t i = 0; i < messageText.length; ++i) {
    VELMORA_FUZZ_CHECK(messageText.bytes[i] != '\0' && messageText.bytes[i] != '\r' && messageText.bytes[i] != '\n');
  }
  VELMORA_FUZZ_CHECK(std::strlen(messageFields.receiver) == 25 || messageFields.receiver[0] == '\0');
  // strnlen stops at the end of the array, so a field without its terminator is measured without
  // reading beyond it.
  VELMORA_FUZZ_CHECK(strnlen(messageFields.sender, sizeof messageFields.sender) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.subject, sizeof messageFields.subject) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.date, sizeof messageFields.date) <= 8);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.time, sizeof messageFields.time) <= 5);
  VELMORA_FUZZ_CHECK(messageFields.echo == 0);
}

// Position 0 is both the start of the capture and the sign that nothing follows, so the loop tests
// it only after a read; even an empty capture gets one call.
Status readAllMessages(void* context) {
  Run* run = static_cast<Run*>(context);
  std::uint32_t position = 0;
  do {
    Result<CaptureRead> read = captureReader.read(draft, run->path.c_str(), position);
    VELMORA_TRY(read);
    std::uint32_t next = read.value().next;
    // A next position at or before the current one would read the same bytes again and might never
    // finish.
    VELMORA_FUZZ_CHECK(next == 0 || next > position);
    checkBody();
    if (read.value().found && runSettings.idTagline) {
      appendIdTagline(messageText, runStart);
      checkBody();
    }
    position = next;
    VELMORA_FUZZ_CHECK(++run->messages < kMostMessages);
  } while (position != 0);
  return Status();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The globals outlive one call, so settings and fields left by the previous input are cleared
  // before this one's switches are applied.
  runSettings = RunSettings{};
  messageFields = MessageFields{};
  const std::uint8_t flags = data[0];
  runSettings.alterLowAscii = flags & 1;
  runSettings.idTagline = flags & 2;
  runSettings.useFileDate = flags & 4;
  // Comes after the switches because it takes alterLowAscii; the fixed time keeps the clock out of
  // the result.
  runStart = buildRunStart(LocalDateTime{2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  Run run;
  run.path = fuzz::writeScratch("CAPTURE.CAP", data + 1, size - 1);
  fuzz::Outcome outcome = fuzz::runInScratch(readAllMessages, &run);
  // Nothing in a capture's bytes ends the run.
  VELMORA_FUZZ_CHECK(!outcome.ended);
  return 0;
}
