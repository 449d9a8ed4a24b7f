#include "compose/draft.h"

#include "msgbase/message_header.h"
#include "screen/status_screen.h"

namespace velmora {

Status postDraft(Draft& draft, BaseWriter& writer, const MessageSource& source) {
  const RunSettings& settings = draft.settings;
  MessageFields& fields = draft.fields;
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
