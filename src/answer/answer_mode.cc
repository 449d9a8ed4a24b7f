#include "answer/answer_mode.h"

#include <cstdint>
#include <cstring>

#include "answer/body_limit.h"
#include "answer/caller_log.h"
#include "compose/line_reader.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/message_header.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"
#include "platform/dos_path.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// "SQ: " and the answer file's name (8 characters at most) and extension
// (its dot and 3 more at most) always fit the 25 characters of a subject.
constexpr char kSubjectPrefix[] = "SQ: ";
constexpr std::size_t kSubjectNameLength = 8;
constexpr std::size_t kSubjectExtLength = 4;
static_assert(sizeof kSubjectPrefix - 1 + kSubjectNameLength + kSubjectExtLength <= kNameLength);

// The answer file is read as bytes, in pieces of at most 255 bytes; a last
// line without a line feed is a line like any other, and only a run of
// end-of-file marks (0x1A) that reaches the end of the file is left out (a
// mark typed into an answer is text). One reader serves all records, and the file
// stays open from one record to the next for as long as the stamp of what
// its path names stays the stamp it had when it was opened: the next record
// then usually lies in the block read last.
constexpr LineRules kAnswerLineRules = {kMaxLineRead, false, true, true};
LineReader answerReader;
FileHandle answerFile = kNoFile;
char answerFilePath[kPathLength + 1] = "";
FileStamp answerFileStamp;

void closeAnswerFile() {
  closeFile(answerFile);
  answerFile = kNoFile;
  answerFilePath[0] = '\0';
}
char answerLine[kLineBufferSize];
PathParts answerPathParts;

void setSubjectFromPath(const char* path) {
  splitPath(path, &answerPathParts);
  char subject[kNameLength + 1];
  std::size_t length = sizeof kSubjectPrefix - 1;
  std::memcpy(subject, kSubjectPrefix, length);
  std::size_t name = std::strlen(answerPathParts.name);
  if (name > kSubjectNameLength) name = kSubjectNameLength;
  std::memcpy(subject + length, answerPathParts.name, name);
  length += name;
  std::size_t ext = std::strlen(answerPathParts.ext);
  if (ext > kSubjectExtLength) ext = kSubjectExtLength;
  std::memcpy(subject + length, answerPathParts.ext, ext);
  length += ext;
  subject[length] = '\0';
  copyField(runSettings.subject, sizeof runSettings.subject, subject);
}

// The name of a "From: " line: up to the first comma or the line's end, at
// most 25 characters. With no name at all the sender is 25 blanks, which
// names no caller in the logs.
void setSenderFromLine(const char* line) {
  const char* name = line + std::strlen(kRecordStart);
  std::size_t length = 0;
  while (length < kNameLength && name[length] != '\0' && name[length] != ',' &&
         name[length] != LineEnd) {
    ++length;
  }
  std::memset(runSettings.sender, ' ', kNameLength);
  runSettings.sender[kNameLength] = '\0';
  if (length > 0) {
    std::memcpy(runSettings.sender, name, length);
    runSettings.sender[length] = '\0';
  }
}

bool beginsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

Result<std::int32_t> readAnswerRecord(const char* path, std::int32_t position) {
  FileStamp now;
  bool goOn = position != 0 && answerFile != kNoFile && std::strcmp(path, answerFilePath) == 0 &&
              readPathStamp(path, &now) && sameFileStamp(now, answerFileStamp);
  if (!goOn) closeAnswerFile();
  // A file that opens exists: the test for it is not needed first.
  FileStamp opened;
  FileHandle file = goOn ? answerFile : openReadOnlyStamped(path, &opened);
  if (file == kNoFile) return Failure{kExitAnswerFile, path};

  // An empty body: every append keeps the zero behind the text, and the
  // writer takes textLength bytes and its fill, so the buffer behind them
  // needs no clearing (8 KB a message).
  MessageText[0] = '\0';
  textLength = 0;
  if (runSettings.subjectFromFileName) setSubjectFromPath(path);

  bool placed = goOn ? moveLines(&answerReader, position)
                     : position == 0 || seekTo(file, position);
  if (!placed) {
    if (goOn) closeAnswerFile(); else closeFile(file);
    return Failure{kExitFile, "Multi-message seek failed"};
  }
  if (!goOn) startLines(&answerReader, file, position, EndMark::kTrailingRun);

  std::uint16_t ceiling = answerLineCeiling();
  // Where the next read starts, kept in 64 bits until it is returned.
  std::int64_t resume = position;
  int linesTaken = 0;
  bool started = false;
  bool ended = false;
  bool atEnd = false;
  for (;;) {
    if (nextLine(&answerReader, answerLine, kAnswerLineRules) == 0) {
      atEnd = true;
      break;
    }
    // The line after the record's end has been read for nothing: the next
    // read starts again at the "*" line. When that line is the file's last
    // piece, without a line feed, the file ends with the record: the piece
    // is no record of its own and makes no further message.
    if (ended) {
      atEnd = answerReader.lineFeedAdded;
      break;
    }
    cleanLine(answerLine, sizeof answerLine);
    if (answerLine[0] == '*' && linesTaken > 0) ended = true;
    if (!started && beginsWith(answerLine, kRecordStart)) {
      setSenderFromLine(answerLine);
      started = true;
    }
    if (ended || !started) continue;
    if (textLength < kAnswerTakeLimit) appendBounded(answerLine, ceiling);
    // Lines of the record that found no room are passed over as well, so
    // the next read starts at the record's end and never takes a line of
    // this record for the start of another.
    resume = linePosition(answerReader);
    ++linesTaken;
  }
  if (answerReader.readFailed) {
    if (goOn) closeAnswerFile(); else closeFile(file);
    return Failure{kExitAnswerFile, path};
  }
  // Positions are 32-bit and signed: a record that ends beyond 2 GiB could
  // not be found again, and a wrapped position would read from elsewhere.
  if (!atEnd && resume > INT32_MAX) {
    if (goOn) closeAnswerFile(); else closeFile(file);
    return Failure{kExitAnswerFile, path};
  }
  position = atEnd ? 0 : static_cast<std::int32_t>(resume);
  if (goOn) {
    if (position == 0) closeAnswerFile();
  } else if (position != 0 && opened.length >= 0 && std::strlen(path) < sizeof answerFilePath) {
    answerFile = file;
    answerFileStamp = opened;
    std::memcpy(answerFilePath, path, std::strlen(path) + 1);
  } else {
    closeFile(file);
  }
  return position;
}

namespace {

Status postEveryRecord(BaseWriter& writer) {
  std::int32_t position = 0;
  unsigned record = 0;
  do {
    showAnswerPanel();
    VELMORA_TRY(showStatus(kReadingScript));
    Result<std::int32_t> next = readAnswerRecord(runSettings.answerFilePath, position);
    VELMORA_TRY(next);
    position = next.value();
    showAnswerPanel();
    VELMORA_TRY(showStatus(kReadingCallers));
    VELMORA_TRY(appendCallerLogs());
    if (runSettings.idTagline) appendIdTagline();
    VELMORA_TRY(showStatus(kWritingMessage));
    // The names are upper-cased where they are kept, not only in the
    // header: a record without a "From: " line keeps the sender before it,
    // and its caller-log search then looks for that sender upper-cased, as
    // the panel shows it.
    upperCaseStoredName(runSettings.receiver, runSettings.utf8Text);
    upperCaseStoredName(runSettings.sender, runSettings.utf8Text);
    VELMORA_TRY(writer.open(runSettings.messageBasePath));
    Message message{runSettings.receiver, runSettings.sender, runSettings.subject,
                    startDate,            startTime,          runSettings.receiverOnly,
                    runSettings.echo,     {MessageText, textLength},
                    MessageSource{"answer", runSettings.answerFilePath, ++record, false}};
    VELMORA_TRY(writer.queue(message));
  } while (position != 0);
  closeStatusWindows();
  return Status();
}

}  // namespace

Status runAnswerMode(BaseWriter& writer) {
  // The writer commits the messages handed over in batches; what is queued
  // when the run has no next record (its end, or a failure that stops it)
  // is committed at once, and that commit's failure comes first.
  Status posted = postEveryRecord(writer);
  Status committed = writer.flush();
  writer.close();
  return committed.ok() ? posted : committed;
}

}  // namespace velmora
