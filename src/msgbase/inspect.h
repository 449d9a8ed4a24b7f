// Reading a message base back: what velmora-base list, show and check print,
// and what tests read a posted base through.
//
// The reader takes the base as any program may have written it: status
// letters beyond "*" and " ", reply fields, passwords, killed messages
// (negative index entries), a low number above 1, gaps in the numbering and
// names padded with zero bytes instead of blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/attachment.h"
#include "msgbase/commit_record.h"
#include "msgbase/extended_header.h"
#include "msgbase/idx_record.h"
#include "msgbase/index_format.h"

namespace velmora {

struct MessageRecord;

/// The BaseHeader and the index of a base, decoded.
struct BaseSummary {
  std::int64_t fileLength = 0;      ///< bytes in the base file
  std::int64_t indexLength = 0;     ///< bytes in the index file
  std::int32_t high = 0;            ///< newest message number
  std::int32_t low = 0;             ///< number of index entry 0
  std::int32_t active = 0;          ///< active message count
  std::string header;               ///< the 128 header bytes as stored
  std::vector<std::int32_t> index;  ///< every index entry, decoded
  bool ndxPresent = false;          ///< the .NDX index exists
  bool idxPresent = false;          ///< the .IDX index (PCBoard 15.x) exists
  std::int64_t idxLength = 0;       ///< bytes in the .IDX file
  std::vector<IdxRecord> idx;       ///< every whole .IDX record, decoded
  /// Each index's whole entries as stored, by IndexKind (empty where there
  /// is none): what indexedBlock follows through the table of formats.
  std::vector<std::uint8_t> entries[kIndexKinds];
  /// Empty when the walk over the messages reached the end of the file
  /// exactly; otherwise why it stopped (a block count of 0, a message that
  /// runs past the end, a partial block at the end).
  std::string walkProblem;
  /// The number of the message the walk stopped at when that message was
  /// the last one and ran past the end of the file (a posting stopped in the
  /// middle of its write leaves one); 0 otherwise.
  std::int32_t cutShortNumber = 0;
  /// The walk stopped at a block of zeros, and the file holds nothing but
  /// zeros from there to its end: blocks a power failure kept from the disk.
  bool zeroTail = false;
  /// The walk stopped at a whole block of zeros (whatever follows it).
  bool zeroBlock = false;
  /// Behind where the walk stopped (a block of zeros, a block count run
  /// past the end) a whole message numbered above high starts that its
  /// index entry leads to: no tail to cut, the writer refuses the base.
  bool wholeIndexedBehind = false;
  /// Where the walk stopped at a block of zeros or at a message whose
  /// block count runs past the end (its offset), or -1; and the whole
  /// messages behind it that wholeIndexedBehind counts: how many, the
  /// number and block of the first, the number of the last.
  std::int64_t stoppedAt = -1;
  int indexedBehind = 0;
  std::int32_t firstBehind = 0, firstBehindBlock = 0, lastBehind = 0;
  /// The commit record beside the base (path + ".VCR"), and the commit it
  /// holds in progress.
  RecordState recordState = RecordState::kNone;
  RecordedCommit record;
  /// The record holds a commit stopped before its header rewrite whose high
  /// number is still the header's: the summary and the messages are the
  /// base as the next posting leaves it when it rolls that commit back (the
  /// walk ends at the recorded length, each index holds its recorded bytes
  /// and length). fileLengthOnDisk is the base's length as it stands.
  bool rolledBack = false;
  std::int64_t fileLengthOnDisk = 0;
};

/// What lies behind the last message the header announces, as the next
/// posting meets it.
struct TailFinding {
  /// Whole messages numbered high + 1, high + 2, ..., each with its index
  /// entry pointing at it, that no commit record explains: the header may
  /// have been set back over them. The next posting refuses the base.
  int wholeMessages = 0;
  std::int32_t firstNumber = 0, lastNumber = 0;
  int activeMessages = 0;  ///< of the whole messages, those active
  /// The header's active count once they are announced: the active
  /// messages numbered low to lastNumber, each number once, as check counts
  /// them (the header's own count may or may not hold them already).
  std::int64_t activeAnnounced = 0;
  /// Where the tail that the next posting cuts (an incomplete last message,
  /// blocks of zeros) begins; -1 when there is none.
  std::int64_t cutAt = -1;
  /// Where a tail begins that is no message (a block of zeros, a block
  /// count that runs past the end) with whole messages behind it that their
  /// index entries lead to (BaseSummary::indexedBehind): the next posting
  /// refuses the base, and repair leaves it, since a cut would lose those
  /// messages and announcing them would announce what lies in front of
  /// them; -1 when there is none.
  std::int64_t refusedAt = -1;
};

/// The tail of the base that readMessageBase read: the messages behind the
/// announced end, no more than one commit appends, numbered on from high.
TailFinding findTail(const BaseSummary& summary, const std::vector<MessageRecord>& messages);

/// One message of the base, decoded. Text fields lose their trailing blanks
/// and zero bytes.
struct MessageRecord {
  std::int32_t number = 0;      ///< message number
  std::int32_t block = 0;       ///< block number of its header (1-based)
  std::int32_t reference = 0;   ///< the message it answers, 0 if none
  char status = ' ';            ///< status letter: '*' receiver-only, ' ' public, ...
  int blockCount = 0;           ///< blocks, header included, as its header says
  /// Where a message cut short ends: the block of the header of the same
  /// number that the index reaches inside its blocks (a posting stopped in
  /// the middle of its write, another writer's message behind it); 0 when
  /// the message has all its blocks. storedText then holds only the blocks
  /// before it.
  std::int32_t cutShortAt = 0;
  bool active = false;          ///< active flag 0xE1
  bool killed = false;          ///< active flag 0xE2 (a killed message)
  bool echo = false;            ///< echo flag 'E'
  std::string date, time;       ///< mm-dd-yy, hh:mm
  std::string receiver, sender, subject;
  std::int32_t replyDate = 0;   ///< bytes 48-51, yymmdd as the board keeps it; 0 if none
  std::string replyTime;        ///< bytes 52-56
  char replyFlag = 0;           ///< byte 57 ('R' when answered), 0 if none
  std::string password;         ///< bytes 108-119
  std::string rawHeader;        ///< the 128 header bytes as stored
  std::string storedText;       ///< every text block byte as stored (text and fill)
  std::string text;             ///< storedText without the fill: trailing blanks removed
  /// Byte 126 of the header: 0 (or a blank, 32) when it announces no
  /// extended header, otherwise its bits (kExtendedTo, ...).
  std::uint8_t extendedStatus = 0;
  /// The extended headers at the start of storedText, in order, each with
  /// its trailing blanks taken off (readExtendedHeaders); how far they reach
  /// and whether the blocks end inside one is in extendedRead.
  std::vector<ExtendedRecord> extended;
  ExtendedRecords extendedRead;
  /// The record the message's blocks end inside runs on whole in the file
  /// behind them: the block count leaves it out. Only the base reader sets
  /// it, as it alone sees the blocks that follow.
  bool extendedRunsOn = false;
  /// The whole values of the TO and TO2, FROM and FROM2 and SUBJECT records
  /// (the second 60 characters straight after the first 60); empty where
  /// the message has no such record, or byte 126 announces none (the board
  /// then reads none).
  std::string longReceiver, longSender, longSubject;
  /// True when the record is private to its receiver ('*' or '+').
  bool receiverOnly() const { return status == '*' || status == '+'; }
  /// The text as the board shows it: without its extended headers
  /// (nothing when the blocks end inside a record), or all of it where byte
  /// 126 announces none.
  std::string body() const;
};

/// Reads the extended headers at the start of `m`'s storedText into its
/// extended, extendedRead and long fields; the base reader calls it for
/// every message.
void readExtendedHeaders(MessageRecord* m);

/// Whether byte 126 announces extended headers: any value but 0 and 32.
bool announcesExtended(std::uint8_t status);

/// The receiver, sender and subject as the board shows them: a long name
/// alone where its 25-byte field is blank, otherwise the long name, a comma
/// and the field; the long subject instead of the field's. Without a
/// record, the 25-byte field.
std::string shownReceiver(const MessageRecord& m);
std::string shownSender(const MessageRecord& m);
std::string shownSubject(const MessageRecord& m);

/// The block that the entry of message n names in the index a reader
/// follows first (kFollowOrder): negative for a killed message's, 0 for
/// none (no index, n outside its slots, a zero entry).
std::int64_t indexedBlock(const BaseSummary& summary, std::int64_t n);

/// Reads the base at `path` (a DOS or host path) and its indexes (path +
/// ".NDX" and path + ".IDX", found as the base is; a missing index reads as
/// empty). Walks the messages block by
/// block from block 2. Returns false with `error` set only when the base
/// cannot be read at all (missing, unreadable, shorter than its header);
/// damage found on the way is left to checkMessageBase.
bool readMessageBase(const std::string& path, BaseSummary* summary,
                     std::vector<MessageRecord>* messages, std::string* error);

/// Decodes one 128-byte message header (no text); `block` is stored as given.
MessageRecord decodeMessageHeader(const std::uint8_t header[128], std::int32_t block);

/// One finding of checkMessageBase.
struct CheckFinding {
  bool warning = false;  ///< a warning does not make the base inconsistent
  std::string text;
};

/// Checks what readMessageBase read: whole blocks; every message header
/// active (or killed) with a block count that fits the file; every index
/// entry from low to high empty or pointing at the header of its number; no
/// message numbered above high, no number twice. A last message numbered
/// high + 1 in complete blocks (a posting interrupted before the header
/// rewrite), or cut short at a block boundary (stopped in the middle of its
/// write), is a warning: the next posting takes its place. So is such a
/// message with another writer's message of the same number behind it, the
/// one the index reaches: no index entry reaches the one left behind. A
/// number the index reaches twice, or any other overlap, is an error.
/// Each message's extended headers against its byte 126 and its blocks: a
/// bit without its record, a record without its bit, a TO2 or FROM2 alone,
/// a status other than N and R are warnings; a record without its colon or its line end, one the
/// message's blocks end inside, and a block count that leaves out a record
/// that runs on behind the blocks are errors.
std::vector<CheckFinding> checkMessageBase(const BaseSummary& summary,
                                           const std::vector<MessageRecord>& messages);

/// The files attached to the messages (announced ATTACH records) held
/// against the attachment folder `folder`: a warning for each stored file
/// that is not there, or whose size is not the record's, and for a record
/// whose text is not "FILENAME.EXT (SIZE) STORED.NNN"; and for each stored
/// name in the folder that no message names (`stopped`, the commit the
/// base's record holds in progress, or null, tells its own apart).
std::vector<CheckFinding> checkAttachments(const std::vector<MessageRecord>& messages, const std::string& folder,
                                           const RecordedCommit* stopped = nullptr);

/// The file attached to `m`: its announced ATTACH record read, or false.
bool attachmentOf(const MessageRecord& m, AttachRecordText* attached);

/// The part of checkMessageBase that holds each present index against the
/// message headers and the two indexes against each other: no index at all;
/// a message from low to high without an entry; a .IDX record whose offset,
/// number, receiver, sender, status or date is not its message header's; a
/// .NDX entry and a .IDX record of one number that point at different
/// blocks. An entry whose sign disagrees with the header's active flag
/// (negative means killed) is a warning, and so are .IDX records beyond the
/// high number (a posting that did not complete leaves one).
std::vector<CheckFinding> checkIndexes(const BaseSummary& summary,
                                       const std::vector<MessageRecord>& messages);

/// The heading line of `list`.
std::string formatListHeading();

/// The one-line form of `list`, at most 79 characters: number, date, time,
/// receiver (15), sender (15), subject (21), each as the board shows it (a
/// long value from its extended header), and the flags: the status letter
/// as stored, E echo, K killed.
std::string formatListLine(const MessageRecord& message);

/// The JSON form of `list --json` and `show --json`, one object and a new
/// line, with the receipt's names for the receipt's fields (base, number,
/// block, receiver, sender, subject, date, time, receiverOnly, echo, bytes:
/// the text's length, extended headers included, without the blanks that
/// fill its last block) and status, killed, reference, the 25-byte header
/// fields (headerReceiver, headerSender, headerSubject), byte 126
/// (extendedStatus) and the extended headers (extended: function, text and
/// status of each). receiver, sender and subject are the whole values: an
/// extended header's where there is one, else the header field's.
/// `withText` adds the text without the extended headers, each LineEnd a
/// new line. Names and texts are code page 437 turned into UTF-8.
std::string formatJsonLine(const std::string& basePath, const MessageRecord& message, bool withText);

/// The form of `show`: every header field (receiver, sender and subject as
/// the board shows them), byte 126 and every extended header where there
/// are any, then the text without them, each LineEnd as a new line.
std::string formatMessage(const MessageRecord& message);

}  // namespace velmora
