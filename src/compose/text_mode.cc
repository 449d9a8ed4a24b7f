#include "compose/text_mode.h"

#include <cstring>

#include "compose/capture_reader.h"
#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "core/exit.h"
#include "core/run_settings.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// The values every file starts from; the first part's header lines may
// change them. The receiver of the copy being posted carries over.
void startFile() {
  messageFields.receiverOnly = runSettings.receiverOnly ? 1 : 0;
  messageFields.echo = runSettings.echo ? 1 : 0;
  copyField(messageFields.mainReceiver, sizeof messageFields.mainReceiver, runSettings.receiver);
  copyField(messageFields.sender, sizeof messageFields.sender, runSettings.sender);
  copyField(messageFields.subject, sizeof messageFields.subject, runSettings.subject);
  copyField(messageFields.date, sizeof messageFields.date, startDate);
  copyField(messageFields.time, sizeof messageFields.time, startTime);
  messageFields.ccCount = 0;
  for (int entry = 1; entry < kCcEntries; ++entry) messageFields.ccList[entry][0] = '\0';
}

void showPanel() {
  showTextPanel(messageFields.receiver, messageFields.sender, messageFields.subject,
                messageFields.receiverOnly != 0, messageFields.echo != 0);
}

void post() {
  postMessage(messageFields.receiver, messageFields.sender, messageFields.subject,
              messageFields.date, messageFields.time, runSettings.fastInsert,
              runSettings.messageBasePath, MessageText, textLength,
              messageFields.receiverOnly != 0, messageFields.echo != 0);
}

// Posts the part to the main receiver and then to each carbon copy; an entry
// that begins with a blank, a control byte or nothing ends the list, and the
// list's end ends it at the latest.
void postToEveryReceiver(const char* path, unsigned part) {
  copyField(messageFields.ccList[0], kNameLength + 1, messageFields.mainReceiver);
  copyField(messageFields.receiver, sizeof messageFields.receiver, messageFields.mainReceiver);
  showStatus("Writing Message...");
  for (int entry = 0; entry < kCcEntries; ++entry) {
    const char* name = messageFields.ccList[entry];
    if (entry > 0 && static_cast<unsigned char>(name[0]) <= 32) break;
    copyField(messageFields.receiver, sizeof messageFields.receiver, name);
    if (entry >= 2) showStatus("Carbon Copy...");
    showPanel();
    setMessageSource("text", path, part, entry > 0);
    post();
  }
}

void postTextFile(const char* path) {
  std::uint32_t position = 0;
  std::uint16_t part = 0;
  do {
    showPanel();
    showStatus(position == 0 ? "Analyzing Text..." : "Reading Text...");
    position = readTextPart(path, position);
    if (runSettings.idTagline) appendIdTagline();
    ++part;
    if (part > 1 || position != 0) numberSubject(messageFields.subject, part);
    postToEveryReceiver(path, part);
  } while (position != 0 && part < runSettings.messageLimit);
}

void postCapture(const char* path) {
  std::uint32_t position = 0;
  unsigned message = 0;
  do {
    showStatus("Reading Text...");
    position = readCapturedMessage(path, position);
    // A call that finds no further message posts nothing: an empty message
    // under the previous message's header would be noise.
    if (!capturedMessageFound()) continue;
    if (runSettings.idTagline) appendIdTagline();
    showPanel();
    showStatus("Writing Message...");
    setMessageSource("capture", path, ++message, false);
    post();
  } while (position != 0);
}

}  // namespace

void numberSubject(char* subject, unsigned part) {
  std::size_t length = std::strlen(subject);
  if (length < static_cast<std::size_t>(kNameLength)) {
    std::memset(subject + length, ' ', kNameLength - length);
    subject[kNameLength] = '\0';
  }
  // The digits end at the 25th character: parts 1 to 9 take one, 10 to 99
  // two, and larger numbers as many as they have.
  int at = kNameLength - 1;
  do {
    subject[at--] = static_cast<char>('0' + part % 10);
    part /= 10;
  } while (part > 0 && at >= 0);
}

void runTextMode() {
  for (int file = 0; file < fileList.fileCount && file < kFileListSize; ++file) {
    const char* path = fileList.entries[file];
    startFile();
    showFileName(path);
    if (runSettings.jointSource) {
      postCapture(path);
    } else {
      postTextFile(path);
    }
    closeStatusWindows();
  }
  char none[1] = "";
  char noText[1] = {};
  postMessage(none, none, "", "", "", false, nullptr, noText, 0, false, false);
  endNormally();
}

}  // namespace velmora
