#include "answer/answer_mode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "answer/body_limit.h"
#include "answer/caller_log.h"
#include "compose/line_reader.h"
#include "compose/message_text.h"
#include "compose/draft.h"
#include "core/exit.h"
#include "core/failure.h"
#include "msgbase/message_header.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"
#include "platform/dos_path.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/kept_file.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// "SQ: " and the answer file's name (8 characters at most) and extension
// (its dot and 3 more at most) always fit the 25 characters of a subject.
constexpr char kSubjectPrefix[] = "SQ: ";
constexpr std::size_t kSubjectNameLength = 8;
constexpr std::size_t kSubjectExtLength = 4;
static_assert(sizeof kSubjectPrefix - 1 + kSubjectNameLength + kSubjectExtLength <= kNameLength);

void setSubjectFromPath(AnswerNames& names, const char* path) {
  PathParts answerPathParts;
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
  copyField(names.subject, sizeof names.subject, subject);
}

// The name of a "From: " line: up to the first comma or the line's end, at
// most 25 characters. With no name at all the sender is 25 blanks, which
// names no caller in the logs.
void setSenderFromLine(AnswerNames& names, const char* line) {
  const char* name = line + std::strlen(kRecordStart);
  std::size_t length = 0;
  while (length < kNameLength && name[length] != '\0' && name[length] != ',' &&
         name[length] != LineEnd) {
    ++length;
  }
  std::memset(names.sender, ' ', kNameLength);
  names.sender[kNameLength] = '\0';
  if (length > 0) {
    std::memcpy(names.sender, name, length);
    names.sender[length] = '\0';
  }
}

bool beginsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

AnswerNames answerNamesOf(const RunSettings& settings) {
  AnswerNames names;
  copyField(names.receiver, sizeof names.receiver, settings.receiver);
  copyField(names.sender, sizeof names.sender, settings.sender);
  copyField(names.subject, sizeof names.subject, settings.subject);
  names.returnReceipt = settings.returnReceipt;
  return names;
}

Result<std::int32_t> AnswerReader::readRecord(const RunSettings& settings, AnswerNames& names,
                                              MessageText& text, std::uint16_t ceiling,
                                              const char* path, std::int32_t position) {
  LineReader& answerReader = lines_;
  KeptFile& answerFile = file_;
  char* answerLine = line_;
  constexpr std::size_t kAnswerLine = sizeof line_;
  // A file that opens exists: the test for it is not needed first.
  FileStamp opened;
  FileHandle file =
      answerFile.take(path, position == 0 ? KeptFile::Check::kNone : KeptFile::Check::kPath, &opened);
  bool goOn = answerFile.holds(file);
  if (file == kNoFile) return Failure{kExitAnswerFile, path, systemErrorText(errno)};

  text.clear();
  if (settings.subjectFromFileName) setSubjectFromPath(names, path);

  bool placed = goOn ? moveLines(&answerReader, position)
                     : position == 0 || seekTo(file, position);
  if (!placed) {
    answerFile.drop(file);
    return Failure{kExitFile, "Multi-message seek failed"};
  }
  if (!goOn) startLines(&answerReader, file, position, EndMark::kTrailingRun);

  // The answer file is the sysop's: UTF-8 with VELMORA_CHARSET=utf-8.
  const LineRules lineRules{kMaxLineRead, false, true, settings.utf8Text};
  // Where the next read starts, kept in 64 bits until it is returned.
  std::int64_t resume = position;
  int linesTaken = 0;
  // The extended header records the message gets stand in front of its
  // text: the answers hold that much less. The names are the record's
  // once its "From: " line is read, before its first answer line.
  std::size_t records = 0;
  bool started = false;
  bool ended = false;
  bool atEnd = false;
  for (;;) {
    if (nextLine(&answerReader, answerLine, lineRules) == 0) {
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
    cleanLine(answerLine, settings.alterLowAscii, kAnswerLine);
    if (answerLine[0] == '*' && linesTaken > 0) ended = true;
    if (!started && beginsWith(answerLine, kRecordStart)) {
      setSenderFromLine(names, answerLine);
      started = true;
      records = recordRoom(settings, names, names.receiver);
    }
    if (ended || !started) continue;
    if (text.length + records < kAnswerTakeLimit) appendBounded(text, answerLine, ceiling - records);
    // Lines of the record that found no room are passed over as well, so
    // the next read starts at the record's end and never takes a line of
    // this record for the start of another.
    resume = linePosition(answerReader);
    ++linesTaken;
  }
  if (answerReader.readFailed) {
    answerFile.drop(file);
    return Failure{kExitAnswerFile, path};
  }
  // Positions are 32-bit and signed: a record that ends beyond 2 GiB could
  // not be found again, and a wrapped position would read from elsewhere.
  if (!atEnd && resume > INT32_MAX) {
    answerFile.drop(file);
    return Failure{kExitAnswerFile, path};
  }
  position = atEnd ? 0 : static_cast<std::int32_t>(resume);
  answerFile.settle(file, path, opened, position == 0);
  return position;
}

namespace {

Status postEveryRecord(const RunSettings& settings, const FileList& logs, const RunStart& start,
                       BaseWriter& writer, StatusScreen& screen) {
  // The message being built and the readers, owned here for the whole run.
  MessageText text;
  AnswerNames names = answerNamesOf(settings);
  copyField(names.date, sizeof names.date, start.date);
  copyField(names.time, sizeof names.time, start.time);
  names.receiverOnly = settings.receiverOnly ? 1 : 0;
  // A conference whose CNAMES.ADD record says ForceEcho gets every message
  // echoed, whatever -l says.
  names.echo = settings.echo || settings.conference.forceEcho ? 1 : 0;
  Draft draft{settings, start, text, names};
  AnswerReader answers;
  CallerLogs callerLogs;
  std::size_t reserve = idTaglineReserve(settings.idTagline, start);
  std::int32_t position = 0;
  unsigned record = 0;
  do {
    screen.showAnswerPanel(names.receiver, names.sender, names.subject, settings.receiverOnly,
                           names.echo != 0);
    VELMORA_TRY(screen.showStatus(kReadingScript));
    Result<std::int32_t> next = answers.readRecord(settings, names, text, answerLineCeiling(reserve),
                                                 settings.answerFilePath, position);
    VELMORA_TRY(next);
    position = next.value();
    screen.showAnswerPanel(names.receiver, names.sender, names.subject, settings.receiverOnly,
                           names.echo != 0);
    VELMORA_TRY(screen.showStatus(kReadingCallers));
    // The records stand in front of the text: the caller records hold that
    // much less too.
    std::size_t records = recordRoom(settings, names, names.receiver);
    VELMORA_TRY(callerLogs.append(text, screen, logs, names.sender,
                                  static_cast<std::uint16_t>(callerRecordCeiling(reserve) - records),
                                  settings.alterLowAscii, static_cast<std::uint16_t>(records)));
    if (settings.idTagline) appendIdTagline(text, start);
    VELMORA_TRY(screen.showStatus(kWritingMessage));
    // The names are upper-cased where they are kept, not only in the
    // header: a record without a "From: " line keeps the sender before it,
    // and its caller-log search then looks for that sender upper-cased, as
    // the panel shows it.
    VELMORA_TRY(postDraft(draft, writer,
                          MessageSource{"answer", settings.answerFilePath, ++record, false}));
  } while (position != 0);
  return Status();
}

}  // namespace

Status runAnswerMode(const RunSettings& settings, const FileList& logs, const RunStart& start,
                     BaseWriter& writer, StatusScreen& screen) {
  // The writer commits the messages handed over in batches; what is queued
  // when the run has no next record (its end, or a failure that stops it)
  // is committed at once, and that commit's failure comes first.
  Status posted = postEveryRecord(settings, logs, start, writer, screen);
  return commitTheRest(writer, screen, posted);
}

}  // namespace velmora
