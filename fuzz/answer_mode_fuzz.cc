// AnswerReader::readRecord over every record of an answer file, each followed by
// CallerLogs::append over two caller logs and the ID tagline step, as
// runAnswerMode builds its messages.
//
// Input: byte 0 holds the switches (bit 0 alterLowAscii, bit 1 idTagline,
// bit 2 subjectFromFileName); the rest is the answer file, then, behind
// "\0CALLER\0" each, the caller logs CALLER1 and CALLER2.
//
// The caller logs are read twice for every record: once in full, once from
// the header index the full read left. Both must give the same body.
#include <cstdint>
#include <cstring>

#include "answer/answer_mode.h"
#include "answer/body_limit.h"
#include "answer/caller_log.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "core/run_settings.h"
#include "harness.h"
#include "screen/status_screen.h"

using namespace velmora;

namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
FileList fileList;
RunStart runStart;
MessageText messageText;
AnswerNames answerNames;
AnswerReader answerReader;
// A screen never started: the caller logs show nothing.
StatusScreen screen;

constexpr int kMostRecords = 100000;

struct Run {
  std::string path;
  int records = 0;
};

char bodyBefore[kMessageTextSize];
char bodyFull[kMessageTextSize];

void checkBody() {
  VELMORA_FUZZ_CHECK(messageText.length < kMessageTextSize);
  VELMORA_FUZZ_CHECK(messageText.bytes[messageText.length] == '\0');
  for (std::size_t i = 0; i < messageText.length; ++i) {
    VELMORA_FUZZ_CHECK(messageText.bytes[i] != '\0' && messageText.bytes[i] != '\r' && messageText.bytes[i] != '\n');
  }
  VELMORA_FUZZ_CHECK(strnlen(answerNames.sender, sizeof answerNames.sender) <= 25);
  VELMORA_FUZZ_CHECK(strnlen(answerNames.subject, sizeof answerNames.subject) <= 25);
}

Status readAllRecords(void* context) {
  Run* run = static_cast<Run*>(context);
  std::int32_t position = 0;
  do {
    std::size_t reserve = idTaglineReserve(runSettings.idTagline, runStart);
    Result<std::int32_t> read = answerReader.readRecord(runSettings, answerNames, messageText,
                                                 answerLineCeiling(reserve), run->path.c_str(),
                                                 position);
    VELMORA_TRY(read);
    std::int32_t next = read.value();
    VELMORA_FUZZ_CHECK(next == 0 || next > position);
    checkBody();

    std::memcpy(bodyBefore, messageText.bytes, sizeof messageText.bytes);
    std::uint16_t lengthBefore = messageText.length;
    // A reader of its own for each record: the first read is a full one.
    CallerLogs callerLogs;
    Status full = callerLogs.append(messageText, screen, fileList, answerNames.sender,
                                   callerRecordCeiling(reserve), runSettings.alterLowAscii);
    checkBody();
    std::memcpy(bodyFull, messageText.bytes, sizeof messageText.bytes);
    std::uint16_t lengthFull = messageText.length;

    std::memcpy(messageText.bytes, bodyBefore, sizeof messageText.bytes);
    messageText.length = lengthBefore;
    Status indexed = callerLogs.append(messageText, screen, fileList, answerNames.sender,
                                       callerRecordCeiling(reserve), runSettings.alterLowAscii);
    // Both reads meet the same logs: the same failure or none.
    VELMORA_FUZZ_CHECK(full.ok() == indexed.ok());
    VELMORA_TRY(full);
    VELMORA_FUZZ_CHECK(callerLogs.fullReads() == static_cast<unsigned long>(fileList.fileCount));
    VELMORA_FUZZ_CHECK(messageText.length == lengthFull);
    VELMORA_FUZZ_CHECK(std::memcmp(messageText.bytes, bodyFull, sizeof messageText.bytes) == 0);

    if (runSettings.idTagline) {
      appendIdTagline(messageText, runStart);
      checkBody();
    }
    position = next;
    VELMORA_FUZZ_CHECK(++run->records < kMostRecords);
  } while (position != 0);
  return Status();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  runSettings = RunSettings{};
  const std::uint8_t flags = data[0];
  runSettings.alterLowAscii = flags & 1;
  runSettings.idTagline = flags & 2;
  runSettings.subjectFromFileName = flags & 4;
  runStart = buildRunStart(LocalDateTime{2024, 1, 15, 14, 5, 0}, runSettings.tagline,
                           runSettings.alterLowAscii);
  answerNames = answerNamesOf(runSettings);

  std::vector<std::string> files =
      fuzz::splitInput(data + 1, size - 1, std::string("\0CALLER\0", 8), 3);
  Run run;
  run.path = fuzz::writeScratch("ANSWER1", files[0]);
  copyField(runSettings.answerFilePath, sizeof runSettings.answerFilePath, "ANSWER1");
  fileList.fileCount = 0;
  for (std::size_t i = 1; i < files.size(); ++i) {
    std::string name = "CALLER" + std::to_string(i);
    fuzz::writeScratch(name, files[i]);
    copyField(fileList.entries[fileList.fileCount++], kFileEntryLength + 1, name.c_str());
  }
  fuzz::Outcome outcome = fuzz::runInScratch(readAllRecords, &run);
  VELMORA_FUZZ_CHECK(!outcome.ended);
  return 0;
}
