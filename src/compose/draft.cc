#include "compose/draft.h"

#include "core/identity.h"
#include "msgbase/message_header.h"
#include "platform/charset.h"
#include "screen/status_screen.h"

namespace velmora {

std::string nameInCodePage437(const char* utf8) {
  std::string name = utf8TextToCodePage437(utf8);
  for (char& c : name) {
    if (c == LineEnd) c = '?';
    // The no-break space (0xFF in the code page) becomes a blank, as the
    // text's cleaning makes it in a TO: line: a name with one would match
    // no caller's.
    if (static_cast<unsigned char>(c) == 0xFF) c = ' ';
  }
  return name;
}

ExtendedHeaders extendedHeadersOf(const RunSettings& settings, const MessageFields& fields,
                                  const char* receiver) {
  if (!settings.extendedHeaders) return ExtendedHeaders{};
  ExtendedValues values;
  values.receiver = receiver;
  values.sender = fields.sender;
  values.subject = fields.subject;
  values.returnReceipt = fields.returnReceipt && fields.receiverOnly != 0;
  values.packOut = fields.packOut;
  return extendedHeadersFor(values);
}

std::size_t recordRoom(const RunSettings& settings, const MessageFields& fields, const char* receiver) {
  if (!settings.extendedHeaders) return 0;
  std::size_t attach = fields.attach[0] ? kAttachRoom : 0;
  std::size_t most = extendedHeadersOf(settings, fields, receiver).length;
  // The carbon copies as the driver posts them: the list ends at its first
  // entry that begins with a blank, a control byte or nothing.
  for (int entry = 1; entry <= fields.ccCount && entry < kCcEntries; ++entry) {
    const char* name = fields.ccList[entry];
    if (static_cast<unsigned char>(name[0]) <= 32) break;
    std::size_t room = extendedHeadersOf(settings, fields, name).length;
    if (room > most) most = room;
  }
  return most + attach;
}

namespace {

// What a message asks of the board and cannot get, told once a run.
void noteWhatIsIgnored(const RunSettings& settings, const MessageFields& fields, RunNotes& notes) {
  if (!settings.extendedHeaders && (fields.returnReceipt || fields.packOut[0])) {
    notes.tell(RunNote::kNoExtendedHeaders,
               "return receipts and PACKOUT: dates ignored: this base gets no extended headers (it has no "
               ".IDX; VELMORA_EXTENDED=yes writes them)");
  } else if (settings.extendedHeaders && fields.returnReceipt && fields.receiverOnly == 0) {
    notes.tell(RunNote::kPublicReturnReceipt,
               "return receipt ignored on public messages: only a receiver-only message asks for one");
  }
}

}  // namespace

Status postDraft(Draft& draft, BaseWriter& writer, const MessageSource& source) {
  const RunSettings& settings = draft.settings;
  MessageFields& fields = draft.fields;
  if (!settings.utf8Text && draft.notes && !draft.notes->told(RunNote::kUnconvertedUtf8Name) &&
      (looksLikeUtf8Name(fields.receiver) || looksLikeUtf8Name(fields.sender) ||
       looksLikeUtf8Name(fields.subject))) {
    draft.notes->tell(RunNote::kUnconvertedUtf8Name,
                      "a name or subject is in UTF-8 and is not converted; set VELMORA_CHARSET=utf-8 to "
                      "convert names, subjects and text to the board's code page 437");
  }
  upperCaseStoredName(fields.receiver, settings.utf8Text);
  upperCaseStoredName(fields.sender, settings.utf8Text);
  VELMORA_TRY(writer.open(settings.messageBasePath));
  if (draft.notes) noteWhatIsIgnored(settings, fields, *draft.notes);
  const ExtendedHeaders records = extendedHeadersOf(settings, fields, fields.receiver);
  // The fixed fields as the board's display rule has them: a long receiver
  // or sender leaves its field blank (the board then shows the long name
  // alone), a long subject keeps its first 25 characters (the header takes
  // no more).
  const char* receiver = records.status & kExtendedTo ? "" : fields.receiver;
  const char* sender = records.status & kExtendedFrom ? "" : fields.sender;
  Message message{receiver,          sender,      fields.subject,
                  fields.date,       fields.time, fields.receiverOnly != 0,
                  fields.echo != 0,  {draft.text.bytes, draft.text.length},
                  source,            records.length > 0 ? &records : nullptr,
                  fields.attach[0] ? fields.attach : nullptr};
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
