#include "compose/text_mode.h"

#include <cstring>
#include <string>

#include "compose/capture_reader.h"
#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "core/identity.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// What the text-mode driver owns for the whole run: the message being
// built (one body and one set of header values; a receiver carries over
// from one file to the next) and the two readers.
struct TextRun {
  Draft& draft;
  BaseWriter& writer;
  StatusScreen& screen;
  TextReader& texts;
  CaptureReader& captures;
};

// The values every file starts from; the first part's header lines may
// change them. The receiver of the copy being posted carries over.
void startFile(Draft& draft) {
  const RunSettings& settings = draft.settings;
  MessageFields& messageFields = draft.fields;
  messageFields.receiverOnly = settings.receiverOnly ? 1 : 0;
  messageFields.echo = settings.echo || settings.conference.forceEcho ? 1 : 0;
  copyField(messageFields.mainReceiver, sizeof messageFields.mainReceiver, settings.receiver);
  copyField(messageFields.sender, sizeof messageFields.sender, settings.sender);
  copyField(messageFields.subject, sizeof messageFields.subject, settings.subject);
  copyField(messageFields.date, sizeof messageFields.date, draft.start.date);
  copyField(messageFields.time, sizeof messageFields.time, draft.start.time);
  messageFields.ccCount = 0;
  for (int entry = 1; entry < kCcEntries; ++entry) messageFields.ccList[entry][0] = '\0';
  messageFields.returnReceipt = settings.returnReceipt;
  messageFields.packOut[0] = '\0';
  messageFields.attach[0] = '\0';
}

// A conference whose CNAMES.ADD record says ForceEcho gets every message
// echoed, as the board echoes its callers' messages there, whatever -e and
// -l say (startFile set the flag) or a NOECHO: line, the one thing that
// clears the flag after startFile. The first NOECHO: line not followed is
// told, once for the run.
void keepConferenceEcho(TextRun& run, const char* path) {
  const ConferenceSettings& conference = run.draft.settings.conference;
  MessageFields& messageFields = run.draft.fields;
  if (!conference.forceEcho || messageFields.echo != 0) return;
  messageFields.echo = 1;
  if (!run.draft.notes) return;
  run.draft.notes->tell(RunNote::kNoEchoNotFollowed, std::string("NOECHO: not followed [") + path +
                                                         "]: conference " + std::to_string(conference.number) +
                                                         " echoes every message");
}

void showPanel(StatusScreen& screen, const MessageFields& messageFields) {
  screen.showTextPanel(messageFields.receiver, messageFields.sender, messageFields.subject,
                       messageFields.receiverOnly != 0, messageFields.echo != 0);
}

// Posts the part to the main receiver and then to each carbon copy; an entry
// that begins with a blank, a control byte or nothing ends the list, and the
// list's end ends it at the latest.
Status postToEveryReceiver(Draft& draft, BaseWriter& writer, StatusScreen& screen, const char* path,
                           unsigned part) {
  MessageFields& messageFields = draft.fields;
  copyField(messageFields.ccList[0], kCcEntrySize, messageFields.mainReceiver);
  copyField(messageFields.receiver, sizeof messageFields.receiver, messageFields.mainReceiver);
  VELMORA_TRY(screen.showStatus("Writing Message..."));
  for (int entry = 0; entry < kCcEntries; ++entry) {
    const char* name = messageFields.ccList[entry];
    if (entry > 0 && static_cast<unsigned char>(name[0]) <= 32) break;
    copyField(messageFields.receiver, sizeof messageFields.receiver, name);
    if (entry >= 2) VELMORA_TRY(screen.showStatus("Carbon Copy..."));
    showPanel(screen, messageFields);
    VELMORA_TRY(postDraft(draft, writer, MessageSource{"text", path, part, entry > 0}));
  }
  return Status();
}

Status postTextFile(TextRun& run, const char* path) {
  Draft& draft = run.draft;
  BaseWriter& writer = run.writer;
  StatusScreen& screen = run.screen;
  // -x: 0 is no limit, the most a subject's part number shows.
  std::uint16_t limit = draft.settings.messageLimit == 0 ? 9999 : draft.settings.messageLimit;
  std::uint32_t position = 0;
  std::uint16_t part = 0;
  do {
    showPanel(screen, draft.fields);
    VELMORA_TRY(screen.showStatus(position == 0 ? "Analyzing Text..." : "Reading Text..."));
    bool firstPart = position == 0;
    Result<std::uint32_t> next = run.texts.readPart(draft, path, position);
    VELMORA_TRY(next);
    position = next.value();
    if (firstPart) keepConferenceEcho(run, path);
    if (draft.settings.idTagline) appendIdTagline(draft.text, draft.start);
    ++part;
    if (part > 1 || position != 0) numberSubject(draft.fields.subject, part);
    VELMORA_TRY(postToEveryReceiver(draft, writer, screen, path, part));
    // A file attached goes with the first part only.
    draft.fields.attach[0] = '\0';
  } while (position != 0 && part < limit);
  // Every message of the file is handed over.
  writer.endFile(path);
  return Status();
}

Status postCapture(TextRun& run, const char* path) {
  Draft& draft = run.draft;
  BaseWriter& writer = run.writer;
  StatusScreen& screen = run.screen;
  std::uint32_t position = 0;
  unsigned message = 0;
  do {
    VELMORA_TRY(screen.showStatus("Reading Text..."));
    Result<CaptureRead> read = run.captures.read(draft, path, position);
    VELMORA_TRY(read);
    position = read.value().next;
    // A read that finds no further message posts nothing: an empty message
    // under the previous message's header would be noise.
    if (!read.value().found) continue;
    // A capture carries no echo flag of its own: its conference's rule
    // decides.
    if (draft.settings.conference.forceEcho) draft.fields.echo = 1;
    if (draft.settings.idTagline) appendIdTagline(draft.text, draft.start);
    showPanel(screen, draft.fields);
    VELMORA_TRY(screen.showStatus("Writing Message..."));
    VELMORA_TRY(postDraft(draft, writer, MessageSource{"capture", path, ++message, false}));
  } while (position != 0);
  writer.endFile(path);
  return Status();
}

}  // namespace

void numberSubject(char* subject, unsigned part) {
  std::size_t length = std::strlen(subject);
  // A subject past 25 characters (its trailing blanks not counted), which
  // only a run that writes extended headers keeps, is numbered as its
  // SUBJECT record shows it: in the last of its 60 characters.
  std::size_t text = length;
  while (text > 0 && subject[text - 1] == ' ') --text;
  const int width = text > static_cast<std::size_t>(kNameLength) ? kLongSubjectLength : kNameLength;
  if (length < static_cast<std::size_t>(width)) {
    std::memset(subject + length, ' ', static_cast<std::size_t>(width) - length);
    subject[width] = '\0';
  }
  // The digits end at the 25th (60th) character: parts 1 to 9 take one, 10
  // to 99 two, and larger numbers as many as they have.
  int at = width - 1;
  do {
    subject[at--] = static_cast<char>('0' + part % 10);
    part /= 10;
  } while (part > 0 && at >= 0);
}

namespace {

Status postEveryFile(TextRun& run, const FileList& files) {
  Draft& draft = run.draft;
  StatusScreen& screen = run.screen;
  int count = files.fileCount < kFileListSize ? files.fileCount : kFileListSize;
  for (int file = 0; file < count; ++file) {
    const char* path = files.entries[file];
    startFile(draft);
    screen.showFileName(path);
    VELMORA_TRY(draft.settings.inputMode == InputMode::kCapture ? postCapture(run, path)
                                                                : postTextFile(run, path));
    // The last file's windows stay until its messages are committed.
    if (file + 1 < count) screen.closeStatusWindows();
  }
  return Status();
}

}  // namespace

Status runTextMode(const RunSettings& settings, const FileList& files, const RunStart& start,
                   BaseWriter& writer, StatusScreen& screen, RunNotes* notes) {
  // The message being built: one body and one set of header values for the
  // whole run (a receiver carries over from one file to the next).
  MessageText text;
  MessageFields fields;
  Draft draft{settings, start, text, fields, notes};
  TextReader texts;
  CaptureReader captures;
  TextRun run{draft, writer, screen, texts, captures};
  // The writer commits the messages handed over in batches; what is queued
  // when the run has no next message (its end, or a failure that stops it)
  // is committed at once.
  Status posted = postEveryFile(run, files);
  return commitTheRest(writer, screen, posted);
}

}  // namespace velmora
