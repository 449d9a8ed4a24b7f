#include "compose/draft.h"

#include "core/identity.h"
#include "msgbase/message_header.h"
#include "platform/charset.h"
#include "screen/status_screen.h"

namespace velmora {

std::string noticeLines(const RunNotices& notices) {
  std::string lines;
  if (notices.unconvertedUtf8Name) {
    lines += std::string(kProgramName) +
             ": a name or subject is in UTF-8 and is not converted; set VELMORA_CHARSET=utf-8 "
             "to convert names, subjects and text to the board's code page 437\n";
  }
  return lines;
}

std::string nameInCodePage437(const char* utf8) {
  std::string name = utf8TextToCodePage437(utf8);
  for (char& c : name) {
    if (c == LineEnd) c = '?';
  }
  return name;
}

Status postDraft(Draft& draft, BaseWriter& writer, const MessageSource& source) {
  const RunSettings& settings = draft.settings;
  MessageFields& fields = draft.fields;
  if (!settings.utf8Text && draft.notices && !draft.notices->unconvertedUtf8Name) {
    draft.notices->unconvertedUtf8Name = looksLikeUtf8Name(fields.receiver) ||
                                         looksLikeUtf8Name(fields.sender) ||
                                         looksLikeUtf8Name(fields.subject);
  }
  upperCaseStoredName(fields.receiver, settings.utf8Text);
  upperCaseStoredName(fields.sender, settings.utf8Text);
  VELMORA_TRY(writer.open(settings.messageBasePath));
  Message message{fields.receiver,       fields.sender, fields.subject,
                  fields.date,           fields.time,   fields.receiverOnly != 0,
                  fields.echo != 0,      {draft.text.bytes, draft.text.length},
                  source};
  return writer.queue(message);
}

Status commitTheRest(BaseWriter& writer, StatusScreen& screen, const Status& posted) {
  Status shown;
  if (writer.hasQueued()) shown = screen.showStatus("Writing Message...");
  Status committed = writer.flush();
  screen.closeStatusWindows();
  writer.close();
  if (!committed.ok()) return committed;
  return posted.ok() ? shown : posted;
}

}  // namespace velmora
