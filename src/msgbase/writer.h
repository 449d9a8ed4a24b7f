// The message base writer: appends messages in commits of one or many.
//
// A BaseWriter keeps the base file and its indexes (the .NDX, the .IDX or
// both, as the board keeps them: IndexFiles) open from one message to the
// next, for as long as it is asked for the same base. The messages a run
// hands over are queued and committed together: for each commit it takes
// the lock on bytes 16-21 of the base (the BaseHeader's lock field, an fcntl
// write lock that other programs see), reads the BaseHeader, numbers the
// messages in order (refusing a header that its own index and messages show
// to be set back), writes their entries into each index, appends their
// headers and text in one write, writes base and indexes out to the disk,
// writes and flushes the journal's lines (VELMORA_JOURNAL), rewrites the
// BaseHeader, writes it out, and unlocks. Only then are the
// messages posted: their receipt lines follow. A commit takes at most
// kMaxCommitMessages messages and kMaxCommitBytes bytes, so the board is
// never kept out long; the run flushes the writer as soon as it has no next
// message ready. Every failure comes back as a value, with the lock released
// and the base as whole as the failure left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/failure.h"
#include "msgbase/base_lock.h"
#include "msgbase/commit_record.h"
#include "msgbase/extended_header.h"
#include "msgbase/format.h"
#include "msgbase/index_files.h"
#include "msgbase/receipt.h"
#include "platform/files.h"

namespace velmora {

/// The text of a message: `length` bytes of lines, each ended by LineEnd
/// (0xE3); the length always travels with the bytes.
struct MessageTextView {
  const char* bytes = "";
  std::uint16_t length = 0;
};

/// One message to post. The names go into the header upper-cased and cut to
/// 25; the subject as given. Null texts count as empty.
struct Message {
  const char* receiver = "";
  const char* sender = "";
  const char* subject = "";
  const char* date = "";  ///< mm-dd-yy
  const char* time = "";  ///< hh:mm
  bool receiverOnly = false;
  bool echo = false;
  MessageTextView text;
  MessageSource source;
  /// The PCBoard 15.x extended header records the message carries, or null
  /// for none: they are stored at the start of its text blocks, in front of
  /// the text, and the header's byte 126 gets their bits. The names and the
  /// subject above are the header's fixed fields as the records leave them.
  const ExtendedHeaders* extended = nullptr;
  /// The file an "ATTACH:" header line names, or null for none: the writer
  /// copies it into the attachment folder (WriterOptions::attachments) when
  /// it queues the message, and the message carries its ATTACH record. The
  /// text must leave kAttachRoom bytes for the record.
  const char* attach = nullptr;
};

/// The room a message with a file attached keeps for its ATTACH record.
constexpr std::size_t kAttachRoom = 72;

class AttachmentStore;

class Journal;
struct JournalLineFacts;
struct MessageNames;
class PostingWatch;

struct WriterOptions {
  bool fastInsert = false;  ///< -z: no lock, no commit
  bool dryRun = false;      ///< plan every message on standard output, write nothing
  LockNotice lockNotice;    ///< empty: try again at once
  /// The journal the writer keeps (VELMORA_JOURNAL), or null for none: a
  /// message it knows as posted to the base, and finds there, is skipped
  /// (post gives 0), also one another run sharing the journal posted while
  /// it was queued; every other one gets its line in the commit, written
  /// out to the disk before the header rewrite.
  Journal* journal = nullptr;
  /// Told of every message queued, left out and committed, or null.
  PostingWatch* watch = nullptr;
  /// The receipt file (VELMORA_RECEIPT) a line is appended to for every
  /// message committed, or null for none; the base, its indexes and the
  /// commit record are refused when they are it.
  Receipt* receipt = nullptr;
  /// The exit code of the failure open gives for a base that is not there,
  /// chosen by the run (code 2, as a listed file not found, for velmora);
  /// the failure's text is the path, its cause the system's reason.
  int missingBaseCode = kExitListFile;
  /// The attachment folder of the run, or null (or one not known) for
  /// none: a message with a file to attach is then refused with code 5.
  const AttachmentStore* attachments = nullptr;
};

/// The most bytes (message headers and text blocks) one commit appends.
constexpr std::size_t kMaxCommitBytes = std::size_t{1} << 20;

/// Whether `messages` messages of `bytes` bytes in all could be what one
/// commit appended: the one bound the writer and check both go by.
constexpr bool fitsOneCommit(std::int64_t messages, std::int64_t bytes) {
  return messages >= 0 && messages <= static_cast<std::int64_t>(kMaxCommitMessages) && bytes >= 0 &&
         bytes <= static_cast<std::int64_t>(kMaxCommitBytes);
}

class BaseWriter {
 public:
  explicit BaseWriter(WriterOptions options);
  ~BaseWriter();
  BaseWriter(const BaseWriter&) = delete;
  BaseWriter& operator=(const BaseWriter&) = delete;

  /// Opens the base at `basePath` and each of its indexes that exists
  /// (basePath + ".NDX", basePath + ".IDX") for posting; a base that is
  /// already open under the same path stays open, and any other is
  /// committed to and closed first. Fails with code 2 when the base or both
  /// indexes are missing and code 4 when one that exists cannot be opened.
  Status open(const char* basePath);
  /// Hands `message` over for the next commit: the names are upper-cased
  /// into its header and its text is copied now. A message the journal
  /// holds as posted already is left out. The source's file name is
  /// kept as a pointer until the message is committed (the run's file names
  /// live as long as the run). A full queue is committed at once; a failure
  /// of that commit comes back here. The text and the records together
  /// must be below 8064 bytes.
  Status queue(const Message& message);
  /// Commits every queued message. A message the base's header refuses
  /// (its number above 999,999, a header set back) ends the commit: the
  /// messages before it are posted, it and those behind it are not, and its
  /// failure comes back.
  Status flush();
  /// Tells the watch that the driver has handed over every message of the
  /// input file `file`; what of it is still queued follows with the commit.
  void endFile(const char* file);
  /// Queues `message` and commits it with whatever was queued before; the
  /// number it was given, or 0 for a message the journal holds as posted
  /// already.
  Result<std::int32_t> post(const Message& message);
  /// True while messages handed over wait for their commit.
  bool hasQueued() const { return queuedCount_ != 0; }
  /// The number the last committed message was given; 0 before the first.
  std::int32_t lastNumber() const { return lastNumber_; }
  /// Closes the base and its indexes; the next open opens afresh. Messages
  /// still queued are dropped, and the files stored for them removed:
  /// flush first.
  void close();

 private:
  /// A message handed over and not yet committed: its header and text
  /// blocks lie at `at` in the commit buffer.
  struct Queued {
    std::size_t at = 0;
    std::uint16_t textLength = 0;
    std::uint16_t recordBytes = 0;  ///< of the extended header records in front of the text
    int blockCount = 0;
    MessageSource source;
    std::string key;  ///< its journal key; "" when the journal keeps no line for it
  };

  struct Commit;
  /// Commits the queue in its phases, each a function of the Commit that
  /// holds the lock: an early return from any of them releases it.
  Status commit();
  Status readHeader(Commit& c);
  Status leaveOutGained(Commit& c);
  Status checkHeader(Commit& c);
  Status findAppendOffset(Commit& c);
  Status refusalOf(const Commit& c, std::int64_t number, std::int64_t block);
  Status numberMessages(Commit& c);
  Status planMessages(Commit& c);
  Status recordCommit(Commit& c);
  Status writeIndexEntries(Commit& c);
  Status appendMessages(Commit& c);
  Status flushAppended(Commit& c);
  Status writeJournalLines(Commit& c);
  Status announce(Commit& c);
  Status report(Commit& c);
  /// Takes the commit buffer, and grows the queue to hold one more
  /// message, within a whole commit's bounds.
  void makeRoom();
  void tellCommitted(std::size_t accepted, std::int64_t first);
  StoredRecords recordsOf(std::size_t i) const;
  Status lock(HeldBaseLock& held);
  Status storeAttachment(const Message& message, ExtendedHeaders& records, MessageSource& source);
  /// Removes the stored attachment of each queued message from `from` up
  /// to `to`, which are not posted.
  void dropAttachments(std::size_t from, std::size_t to);
  static Failure writeFailure(const OsStatus& failed);
  void rollBack(bool locked);
  Failure takeBack(const OsStatus& failed, bool locked);
  std::int64_t indexedHeaderAt(std::int64_t n, std::int64_t low, std::int64_t length,
                               std::uint8_t header[message_header::kSize], bool killedToo = false);
  bool indexSlotsMatch(std::int64_t high, std::int64_t low, std::int64_t first, std::int64_t length);
  bool slotFreeFor(std::int64_t n, std::int64_t high, std::int64_t low, std::int64_t length, std::int64_t cutFrom);
  std::int64_t wholeMessageInSlot(std::int64_t n, std::int64_t low, std::int64_t length,
                                  std::int64_t* offset = nullptr);
  bool wholeIndexedMessageFrom(std::int64_t from, std::int64_t length, std::int64_t high, std::int64_t low);
  std::int64_t leftoverAt(std::int64_t announcedEnd, std::int64_t length, std::int64_t high,
                          std::int64_t low, int* complete);
  Status rollBackStopped(std::int64_t high, bool locked, std::int64_t* rolledBackTo);
  /// Whether the BaseHeader's high, low and active fields each hold a
  /// whole number that is not negative.
  bool headerNumbersAreCounts() const;
  Failure badHeader();
  Failure journalFailure(int code, const char* reason);
  bool holdsMessage(const JournalLineFacts& line, const MessageNames& names);
  std::size_t leaveOutJournaled(std::size_t count);

  WriterOptions options_;
  FileHandle baseFile_ = kNoFile;
  IndexFiles indexes_;
  CommitRecord record_;  ///< the commit record beside the base
  RecordedCommit recorded_;  ///< what the commit under way recorded
  std::string path_;  ///< the open base's path as given
  std::uint8_t baseHeader_[base_header::kSize] = {};
  // A dry run writes nothing, so the base's header does not move on: the
  // messages and blocks it has planned since the files were opened number
  // the next one.
  std::int32_t plannedMessages_ = 0;
  std::int64_t plannedBlocks_ = 0;
  /// The stored names a dry run has given attachments: the next one of the
  /// same name takes the name after.
  std::vector<std::string> plannedAttachments_;
  // The base as this writer's last commit left it: its high message number
  // and its length. A base found just so again ends with that message, and
  // no interrupted commit can lie behind it; the look for one is left out.
  std::int64_t postedHigh_ = -1;
  std::int64_t postedLength_ = -1;
  std::int32_t lastNumber_ = 0;
  bool lastSkipped_ = false;  ///< the last message handed over was left out by the journal
  // The queued messages' headers and text blocks, one after the other as
  // they are appended, so the append is a single write: a run stopped
  // between two writes would leave a header without its text.
  // They are taken when the first message is handed over (see makeRoom),
  // so that a run that posts nothing keeps none of them, and a small run
  // touches only the pages it fills.
  std::unique_ptr<std::uint8_t[]> commitBuffer_;
  std::size_t queuedBytes_ = 0;
  std::unique_ptr<Queued[]> queued_;
  std::unique_ptr<IndexEntry[]> entries_;
  std::size_t queuedRoom_ = 0;  ///< entries of queued_ and of entries_
  std::size_t queuedCount_ = 0;
};

}  // namespace velmora
