// The journal of committed messages (VELMORA_JOURNAL=FILE): one JSON line
// per message, so that a run repeated after a failure skips what is already
// posted and posts what is not.
//
// A journal that has grown past kKeyTableStep gets a key table beside it
// (journal_keys.h, the journal's path with ".keys"): a run then reads only
// the table's header and what the journal gained since the table was made,
// however long the journal is.
//
// A line is the receipt line of the message (receipt.h) with nine more
// fields:
//   "digest"      SHA-256 of the whole input file, as hex
//   "fileWritten" the input file's last-write time, "seconds.nanoseconds"
//   "baseDevice", "baseInode", "baseBirth", "basePath"
//                 the base's identity: the file system and inode number of
//                 the base file, its birth time (null where the file system
//                 keeps none) and its path with links resolved
//   "stored"      SHA-256 of the message as the commit stored it (storedDigest)
//   "key"         SHA-256 over all that identifies the message: the base's
//                 identity, the digest and the last-write time, the source
//                 ("text" or "capture"), the place ("part": a text file's
//                 part, a capture's message), and the receiver as stored
//                 (its 25-byte field, and behind it the whole name of a
//                 receiver that has TO records) with the carbon-copy flag;
//                 a message to such a long receiver is also found by the
//                 key versions that cut it to 25 characters gave it (its
//                 first 25 in the field, nothing behind), a line of that
//                 key standing for one message only
// The input counts as the same when its content is (SHA-256: a skipped
// message must really be the same text) and it was last written at the same
// time: a rerun finds its files untouched, while a new report that repeats
// an old one's text word for word ("no new uploads today") is a new file and
// must be posted. A stream (/dev/stdin) gets its time when it is read, so a
// later run never skips it. The base counts as the same only when all four
// of its identity fields are: the inode alone is given to the next new file
// once a base is deleted, and a base made anew under the old name must get
// every message again; a path alone would take a restored or replaced base
// for the one posted to.
//
// The key does not name the input file, so two files of the same content
// written within one tick of the file system's clock (reports that a
// shell loop writes alike) share it. A key therefore does not make a
// message the same: a line, or a message of this run checked before, of
// the same key stands for the message only when its sender and subject as
// stored are the message's too (MessageNames, sameMessageNames: the 25-byte
// fields, and the whole values of FROM and SUBJECT records). A rerun of a
// file, or a file named twice, gives the same subject and is skipped;
// another file gets the subject of its own name and is posted. Two files
// whose SUBJECT: lines (or -s) give them one subject, and two identical
// captures, make the same message, which is posted once. The names are
// taken from the message the base holds at the line's block, not from the
// line, so lines of versions that wrote no stored digest count as well.
//
// A commit writes its lines and flushes them after the base and its indexes
// are on the disk and before the header that announces the messages is
// rewritten, so no kill, full disk or failed write can leave a committed
// message without its line. A line therefore does not prove a message: a
// commit stopped before its header rewrite, cut back or rolled back, leaves
// lines of messages the base does not hold. A line counts only when the base
// holds its message (StoredMessageCheck): its number announced, its header at
// the line's block, the stored digest the same, and its sender and subject
// the ones of the message checked. That is looked at only for a line whose
// key would skip a message, so a long journal costs a lookup per message,
// not a read of the base per line. A line written before lines had a stored
// digest counts when the header at its block carries its number.
//
// Runs may share one journal at the same time. Appends are made under a lock
// of the journal file (bytes from kJournalLockOffset), one write per commit,
// each ending with a line end; reading needs no lock: a line that has no
// line end yet is read again next time. Before a commit numbers its messages
// (under the base lock), the writer reads the lines the journal gained
// since it last read it (readGained), so a message another run posted
// meanwhile is skipped (covers). A journal replaced by a prune
// (pruneJournal) is opened anew under its name.
//
// The journal must be a regular file. It is read as a stream: a line longer
// than kMaxJournalLine is damage, skipped and counted (damagedLines), never
// held whole. Lines without a key are damage too; empty lines are not.
//
// Answer mode is not journaled: its records gather the callers' log
// entries, which grow between runs, so no digest of its input says that a
// message is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/failure.h"
#include "msgbase/extended_header.h"
#include "msgbase/journal_keys.h"
#include "msgbase/receipt.h"
#include "platform/digest.h"
#include "platform/file_identity.h"
#include "platform/files.h"

namespace velmora {

/// The longest journal line read: a line has two paths of up to
/// kMaxReceiptPath bytes, each byte of them up to six in JSON, and the base's
/// resolved path, far below this.
constexpr std::size_t kMaxJournalLine = 64 * 1024;

/// The files beside the journal, its path with these appended: its key
/// table, and the new journal a prune writes.
constexpr char kJournalKeysSuffix[] = ".keys";
constexpr char kJournalPruneSuffix[] = ".prune";

/// Where the lock that serialises appends (and prunes) lies in the journal
/// file: beyond any length the file reaches, so that it locks no line.
constexpr std::int64_t kJournalLockOffset = std::int64_t{1} << 62;

/// What a journal line says of its message.
struct JournalLineFacts {
  std::int64_t number = 0;  ///< the message number
  std::int64_t block = 0;   ///< the block its header begins at
  std::string stored;       ///< its stored digest as hex; "" in a line without one
};

/// Whether the base holds the message a line names, as the line says, and
/// it is the message being checked (sameMessageNames).
using StoredMessageCheck = std::function<bool(const JournalLineFacts&)>;

/// The sender and subject of a message as it is stored: with its key they
/// make it the message a journal line stands for.
struct MessageNames {
  std::string sender, subject;  ///< the header's 25-byte fields, trailing blanks off
  /// The whole sender (FROM and FROM2) and subject (SUBJECT) of its records,
  /// where it has them.
  bool hasWholeSender = false, hasWholeSubject = false;
  std::string wholeSender, wholeSubject;
};

/// The names of the message whose header is `header` (kSize bytes) and
/// whose records are `records`.
MessageNames messageNamesOf(const std::uint8_t* header, StoredRecords records);

/// Whether two messages of one key are the same message: the same sender
/// and the same subject. Where both carry a value whole in their records,
/// the whole values count; where neither does, the 25-byte fields; where
/// one does and the other's base got no records, the other's field is all
/// it kept of it and must be the whole value's first 25 characters.
bool sameMessageNames(const MessageNames& a, const MessageNames& b);

/// The stored digest of a message: SHA-256 of its `bytes` (header and text
/// blocks as the commit appended them) without the header's fields the
/// board changes after the posting (the status byte, the reply date, time
/// and flag, the active flag and the bytes behind the echo flag), as hex.
void storedDigest(const std::uint8_t* bytes, std::size_t size, char hex[kDigestHexSize]);

class Journal {
 public:
  enum class Verdict {
    kPost,    ///< not in the journal: post it, then take() its line
    kSkip,    ///< posted to this base before: leave it out
  };

  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  /// Reads the keys of the journal at `path` (a file that is not there has
  /// none) and, unless `readOnly`, opens it for appending, creating it with
  /// mode 0600. A failure, with the system's reason as its text, when it
  /// cannot be read or opened, or is no regular file.
  Status open(const char* path, bool readOnly);
  bool isOpen() const { return opened_; }
  /// Whether the journal file is the open `file` (the same device and
  /// inode); false when no journal file is open.
  bool isFile(FileHandle file) const;
  /// The path it was opened with.
  const std::string& path() const { return path_; }

  /// Whether the message about to be posted to `basePath`, made from
  /// `source`, with the MessageHeader `header` as built (its receiver as it
  /// will be stored), was committed to that base before: a line of its key
  /// that `holds` confirms (the message at its block is this one, with the
  /// same sender and subject). A skip is counted. For kPost, `key` receives
  /// the message's key ("" for a message that is not journaled); the message
  /// counts as journaled from then on, so a second copy in the same run (of
  /// the same key, sender and subject) is skipped as a later run would skip
  /// it; another message of the key is not. A failure (code 5, the path as
  /// its text) when its input file or the base cannot be read.
  /// A receiver too long for the header's fixed field is in the message's
  /// TO records (`records`), and its whole name goes into the key; a key of
  /// a receiver that fits is what it always was. A message to a long
  /// receiver is also skipped for a line of the key that versions which cut
  /// receivers to 25 characters gave it, once the base holds that line's
  /// message; such a line skips one message of the run, never two. Lines
  /// written now carry the whole name's key alone.
  Result<Verdict> check(const char* basePath, const MessageSource& source, const std::uint8_t* header,
                const StoredMessageCheck& holds, std::string* key, StoredRecords records = {});

  /// Reads the lines the journal gained since it was last read (another
  /// run's), opening it anew when its path names another file now. A
  /// failure, with the system's reason as its text, when it cannot be read.
  Status readGained();
  /// Whether a line of `key` that `holds` confirms (for the queued message
  /// of that key being looked at) is in the journal; a message it covers is
  /// left out, and counted as skipped, with `file` its input.
  bool covers(const std::string& key, const StoredMessageCheck& holds, const char* file);

  /// Prepares the line of a message checked as kPost with `key`, now
  /// numbered and placed in the commit (its receipt fields, the source's
  /// among them, as formatReceiptLine gives them; `stored` its storedDigest),
  /// for writeRecorded.
  void take(const std::string& key, const char* basePath, const std::uint8_t* header,
            std::int32_t block, std::uint16_t textLength, const MessageSource& source,
            const char* stored, StoredRecords records = {});
  /// Appends the lines taken since the last call, under the journal's lock,
  /// and writes them out to the disk; nothing in a read-only journal. A
  /// failure, with the system's reason as its text, when they could not be
  /// written; a stop signal during the wait for the lock is one of code 9.
  Status writeRecorded();
  /// Forgets the lines not yet written: their commit did not post them.
  void dropRecorded() { recorded_.clear(); }

  /// The number of messages skipped, and their input files (each once, in
  /// the order they were first skipped).
  unsigned skipped() const { return skipped_; }
  const std::vector<std::string>& skippedFiles() const { return skippedFiles_; }
  /// The number of damaged lines met (too long, or without a key).
  unsigned damagedLines() const { return damaged_; }

  /// The line that reports `count` skipped messages, "" for none.
  static std::string skippedLine(unsigned count);
  /// The line that reports `count` damaged lines of the journal at `path`,
  /// "" for none.
  static std::string damagedLine(const std::string& path, unsigned count);

 private:
  Status openFile();
  Status readLines();
  void indexLine(const char* line, std::size_t length, std::int64_t offset);
  bool lineFacts(std::int64_t offset, const std::string& key, JournalLineFacts* facts);
  /// Whether a line of `key` is one the base holds; with `found`, a line
  /// whose block legacyTaken_ has counts for nothing, and the line's facts
  /// go to `found`.
  bool holdsKey(const std::string& key, const StoredMessageCheck& holds, JournalLineFacts* found = nullptr);
  std::string keyOf(const MessageSource& source, const char* receiver, const std::string* longReceiver) const;
  bool legacyPosted(const MessageSource& source, const std::string& longReceiver, const StoredMessageCheck& holds);
  void countSkip(const char* file);
  Status identifyBase(const char* basePath);
  Status digestInput(const char* file);
  Status lockForAppend();
  void refreshTable();

  bool opened_ = false;
  bool readOnly_ = false;
  FileHandle file_ = kNoFile;
  std::string path_;
  /// The lines read so far: each key's first 64 bits, with the offset of
  /// every line of it. Everything before readOffset_ is read.
  std::unordered_multimap<std::uint64_t, std::int64_t> lines_;
  std::int64_t readOffset_ = 0;
  /// The key table of the lines before tableCovered_ (journal_keys.h);
  /// lines_ holds those read behind it.
  JournalKeys table_;
  std::int64_t tableCovered_ = 0;
  /// The offset of a line without a line end that was read last (a line
  /// cut by a crash counts when its key is whole); -1 for none.
  std::int64_t tailIndexed_ = -1;
  /// Keys of messages this run checked as kPost, with the names of each
  /// message of the key: a later message of the key is the same message
  /// only when its names are one's (two files of the same content and
  /// last-write time are two messages of one key).
  std::unordered_map<std::string, std::vector<MessageNames>> ownKeys_;
  /// The blocks of the messages whose lines of an earlier version's key
  /// (legacyPosted) skipped a message of this run: each stands for one.
  std::unordered_set<std::int64_t> legacyTaken_;
  unsigned skipped_ = 0;
  std::vector<std::string> skippedFiles_;
  unsigned damaged_ = 0;
  std::string lineBuffer_;  ///< one line being read, up to kMaxJournalLine

  std::string basePath_;  ///< the base path identity_ belongs to
  FileIdentity identity_;
  std::string inputPath_;  ///< the input file digest_ belongs to
  char digest_[kDigestHexSize] = "";
  std::string written_;  ///< its last-write time, "seconds.nanoseconds"
  /// The journal's own fields of the messages checked as kPost, by key, as
  /// they were when they were checked (the same for every message of a
  /// key: its fields are what the key is made of), and how many of them
  /// are not taken yet.
  struct Pending {
    std::string fields;
    unsigned count = 0;
  };
  std::unordered_map<std::string, Pending> fields_;
  std::string recorded_;  ///< lines taken, not yet written
};

/// What pruneJournal did.
struct JournalPrune {
  std::uint64_t kept = 0;     ///< lines kept
  std::uint64_t dropped = 0;  ///< lines dropped
};

/// The day number of a date: days since 1970-01-01.
std::int64_t dayNumber(int year, int month, int day);

/// Drops from the journal at the host path `path` the lines of messages
/// dated (their "date", mm-dd-yy, the years 79-99 as 19xx, 00-78 as
/// 20xx, as the .IDX dates are read) more than `days` days before the day number `today`; a line
/// without a readable date (damage, another program's) is kept. The kept
/// lines go into a new file beside it (the journal's path with ".prune"),
/// which is written out to the disk and put in the journal's place; its
/// key table is removed. Serialised with the runs that append: the
/// journal's lock is held while the length to be sifted is taken, and
/// again from the copy of what was appended meanwhile to the replacement,
/// so no line is lost; a run that then locks the old file finds the new
/// one in its place and appends there. A file that has lines but no
/// journal line among them (the message base, an index, the run log given
/// by mistake) is refused and left as it is. A failure's text says why it
/// cannot (the system's reason, "stopped", "another file took its place
/// meanwhile", or that no line is a journal line).
Result<JournalPrune> pruneJournal(const std::string& path, std::int64_t today, std::int64_t days);

}  // namespace velmora
