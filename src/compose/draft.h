// The message a driver builds: its header values and the view a reader
// fills it through.
#pragma once

#include <cstdint>
#include <string>

#include "compose/message_text.h"
#include "core/failure.h"
#include "core/run_notes.h"
#include "core/run_settings.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"
#include "screen/status_screen.h"

namespace velmora {

/// Entries of the carbon-copy list: entry 0 is the main receiver, 1-24 the
/// carbon copies; each holds a whole name.
constexpr int kCcEntries = 25;
constexpr int kCcEntrySize = kLongNameLength + 1;

/// Room for the path of an "ATTACH:" line: a line's bytes, each of them up
/// to three in UTF-8, and the terminator.
constexpr std::size_t kAttachPathSize = 3 * kMaxLineRead + 1;

/// The header values of the message being built. The names and the subject
/// are whole (up to kLongNameLength and kLongSubjectLength characters) where
/// the run writes extended headers, and at most 25 characters elsewhere.
struct MessageFields {
  std::uint16_t receiverOnly = 0;  ///< 1: private
  std::uint16_t echo = 0;          ///< 1: echoed
  std::uint16_t ccCount = 0;       ///< index of the last ccList entry in use; 0: none
  char mainReceiver[kLongNameLength + 1] = "";
  char receiver[kLongNameLength + 1] = "";  ///< of the copy being posted
  char sender[kLongNameLength + 1] = "";
  char subject[kLongSubjectLength + 1] = "";
  char date[9] = "";  ///< mm-dd-yy
  char time[6] = "";  ///< hh:mm
  char ccList[kCcEntries][kCcEntrySize] = {};
  /// The board is asked for a return receipt (VELMORA_RETURN_RECEIPT, a
  /// RETURN-RECEIPT: line); only a receiver-only message gets one.
  bool returnReceipt = false;
  /// The date until which the board keeps the message, MM/DD/YY (a PACKOUT:
  /// line), or "".
  char packOut[9] = "";
  /// The file an "ATTACH:" line names, as written, or "": the first part of
  /// the text file (each copy of it) gets it attached, no later part.
  char attach[kAttachPathSize] = "";
};

/// A name or subject typed in UTF-8 (VELMORA_CHARSET=utf-8: -t, -f, -s, a
/// file's name), in code page 437 by the table the text takes, before it is
/// cut or upper-cased: "π", the board's line end, becomes "?" as it does in
/// the text, and a no-break space a blank. Bytes that are no UTF-8 stay as
/// they are.
std::string nameInCodePage437(const char* utf8);
/// The extended header records the message of `fields` to `receiver`
/// gets: none where the run writes none; else TO, FROM and SUBJECT records
/// for the values past 25 characters, REQRR for a receiver-only message
/// that asks for a return receipt, PACKOUT for its date.
ExtendedHeaders extendedHeadersOf(const RunSettings& settings, const MessageFields& fields,
                                  const char* receiver);

/// The room the records take in front of the text: the most that any copy
/// of the message gets, to `receiver` or to one of the carbon copies of
/// `fields`, and the ATTACH record of a file attached. A reader keeps the
/// text that much shorter.
std::size_t recordRoom(const RunSettings& settings, const MessageFields& fields, const char* receiver);

/// What a reader needs to build one message: the run's settings and start,
/// which it only reads, and the message's body and header values, which it
/// fills. The driver owns the body and the values.
struct Draft {
  const RunSettings& settings;
  const RunStart& start;
  MessageText& text;
  MessageFields& fields;
  /// The run's notes, or null: nothing is told.
  RunNotes* notes = nullptr;
};

/// Posts a finished draft, the one way every input mode posts: without
/// VELMORA_CHARSET=utf-8 notes a receiver, sender or subject that reads as
/// UTF-8 (looksLikeUtf8Name) in the draft's notes; upper-cases its
/// receiver and sender where they are kept (ASCII, and code page 437's
/// capitals with VELMORA_CHARSET=utf-8), so that the panel and whatever
/// carries over to the next message see them so too; opens the writer on
/// the run's base; and queues the message with `source`, which the receipt
/// and the run's report tell of, with its extended header records (a
/// receiver or sender past 25 characters leaves its fixed field blank, a
/// subject keeps its first 25 characters there). A return receipt or a
/// PACKOUT date the message cannot carry is told in the draft's notes.
Status postDraft(Draft& draft, BaseWriter& writer, const MessageSource& source);

/// The end of a driver's run: commits the messages still queued, with the
/// status window showing "Writing Message..." (and the log-line window as it
/// was) until they are written, then closes both and the writer. The commit's
/// failure comes first: it would have come before `posted`'s had each
/// message been committed alone; then `posted`, then a status window that
/// could not open.
Status commitTheRest(BaseWriter& writer, StatusScreen& screen, const Status& posted);

}  // namespace velmora
