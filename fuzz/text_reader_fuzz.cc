// TextReader::readPart over every part of a text file, with its header lines and a
// carbon-copy list file, and the ID tagline step after each part.
//
// Input: byte 0 holds the switches (bit 0 txtHeader, bit 1 alterLowAscii,
// bit 2 idTagline, bit 3 subjectFromFileName, bit 4 useFileDate); the rest
// is the text file, and whatever follows "\0LIST\0" in it is the list file
// LIST (named in the text as "CC: !LIST").
#include <cstdint>
#include <cstring>

#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "core/exit.h"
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
TextReader textReader;

/// More parts than any input of the fuzzer's size can have.
constexpr int kMostParts = 100000;

struct Run {
  std::string path;
  int parts = 0;
};

void checkFields() {
  VELMORA_FUZZ_CHECK(messageFields.ccCount < kCcEntries);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.mainReceiver, sizeof messageFields.mainReceiver) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.sender, sizeof messageFields.sender) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.subject, sizeof messageFields.subject) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.date, sizeof messageFields.date) <= 8);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.time, sizeof messageFields.time) <= 5);
  VELMORA_FUZZ_CHECK(strnlen(messageFields.attach, sizeof messageFields.attach) < sizeof messageFields.attach);
  for (int i = 1; i <= messageFields.ccCount; ++i) {
    VELMORA_FUZZ_CHECK(std::strlen(messageFields.ccList[i]) == 25);
  }
}

void checkBody() {
  VELMORA_FUZZ_CHECK(messageText.length < kMessageTextSize);
  VELMORA_FUZZ_CHECK(messageText.bytes[messageText.length] == '\0');
  for (std::size_t i = 0; i < messageText.length; ++i) {
    VELMORA_FUZZ_CHECK(messageText.bytes[i] != '\0' && messageText.bytes[i] != '\r' && messageText.bytes[i] != '\n');
  }
}

Status readAllParts(void* context) {
  Run* run = static_cast<Run*>(context);
  std::uint32_t position = 0;
  do {
    Result<std::uint32_t> read = textReader.readPart(draft, run->path.c_str(), position);
    VELMORA_TRY(read);
    std::uint32_t next = read.value();
    // Every later part begins behind the one before: a reader that stood
    // still would post the same part for ever.
    VELMORA_FUZZ_CHECK(next == 0 || next > position);
    checkBody();
    checkFields();
    if (runSettings.idTagline) {
      appendIdTagline(messageText, runStart);
      checkBody();
    }
    position = next;
    VELMORA_FUZZ_CHECK(++run->parts < kMostParts);
  } while (position != 0);
  return Status();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (fuzz::namesEndlessFiles(data, size)) return -1;
  runSettings = RunSettings{};
  messageFields = MessageFields{};
  const std::uint8_t flags = data[0];
  runSettings.txtHeader = flags & 1;
  runSettings.alterLowAscii = flags & 2;
  runSettings.idTagline = flags & 4;
  runSettings.subjectFromFileName = flags & 8;
  runSettings.useFileDate = flags & 16;
  runStart = buildRunStart(LocalDateTime{2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);

  std::vector<std::string> files = fuzz::splitInput(data + 1, size - 1, std::string("\0LIST\0", 6), 2);
  Run run;
  run.path = fuzz::writeScratch("NEWS.TXT", files[0]);
  if (files.size() > 1) {
    fuzz::writeScratch("LIST", files[1]);
  } else {
    fuzz::removeScratch("LIST");
  }
  fuzz::Outcome outcome = fuzz::runInScratch(readAllParts, &run);
  // The only ways out of the reader on this input: a list file that is not
  // there (or a name that is no file), and a PACKOUT: date that is no
  // calendar day (the bad input file's code).
  if (outcome.ended) VELMORA_FUZZ_CHECK(outcome.code == kExitListFile || outcome.code == kExitFile);
  return 0;
}
