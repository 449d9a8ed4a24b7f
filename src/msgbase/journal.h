// The journal of committed messages (VELMORA_JOURNAL=FILE): one JSON line
// per message, appended only after the message is committed to its base,
// so that a run repeated after a failure skips what is already posted.
//
// A line is the receipt line of the message (receipt.h) with eight more
// fields:
//   "digest"      SHA-256 of the whole input file, as hex
//   "fileWritten" the input file's last-write time, "seconds.nanoseconds"
//   "baseDevice", "baseInode", "baseBirth", "basePath"
//                 the base's identity: the file system and inode number of
//                 the base file, its birth time (null where the file system
//                 keeps none) and its path with links resolved
//   "key"         SHA-256 over all that identifies the message: the base's
//                 identity, the digest and the last-write time, the source
//                 ("text" or "capture"), the place ("part": a text file's
//                 part, a capture's message), and the receiver as stored
//                 with the carbon-copy flag
// A message whose key is in the journal is skipped. The input counts as the
// same when its content is (SHA-256: a skipped message must really be the
// same text) and it was last written at the same time: a rerun finds its
// files untouched, while a new report that repeats an old one's text word
// for word ("no new uploads today") is a new file and must be posted. A
// stream (/dev/stdin) gets its time when it is read, so a later run never
// skips it. The base counts as the same only when all four of its identity
// fields are: the inode alone is given to the next new file once a base is
// deleted, and a base made anew under the old name must get every message
// again; a path alone would take a restored or replaced base for the one
// posted to.
//
// Answer mode is not journaled: its records gather the callers' log
// entries, which grow between runs, so no digest of its input says that a
// message is the same.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>

#include "msgbase/receipt.h"
#include "platform/digest.h"
#include "platform/file_identity.h"
#include "platform/files.h"

namespace velmora {

class Journal {
 public:
  enum class Verdict {
    kPost,    ///< not in the journal: post it, then record()
    kSkip,    ///< posted to this base before: leave it out
    kFailed,  ///< its input file or the base could not be read (failureText())
  };

  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  /// Reads the keys of the journal at `path` (a file that is not there has
  /// none) and, unless `readOnly`, opens it for appending, creating it with
  /// mode 0600. False when it cannot be read or opened.
  bool open(const char* path, bool readOnly);
  bool isOpen() const { return opened_; }
  /// Whether the journal file is the open `file` (the same device and
  /// inode); false when no journal file is open.
  bool isFile(FileHandle file) const;
  /// The path it was opened with.
  const std::string& path() const { return path_; }

  /// Whether the message about to be posted to `basePath`, made from
  /// `source`, with the MessageHeader `header` as built (its receiver as it
  /// will be stored), was committed to that base before. A skip is counted.
  Verdict check(const char* basePath, const MessageSource& source, const std::uint8_t* header);

  /// Messages checked (kPost, with a key) whose lines wait for record(), in
  /// the order they were checked. A checked message's key counts as
  /// journaled from its check on, so a second copy in the same commit is
  /// skipped as a later run would skip it.
  std::size_t pendingCount() const { return pending_.size(); }

  /// Takes the line of the oldest pending message, which is now committed
  /// (its receipt fields, the source's among them, as formatReceiptLine
  /// gives them from `source`, the one the message was checked with), for
  /// writeRecorded. Only for a message whose check made it pending.
  void take(const char* basePath, const std::uint8_t* header, std::int32_t block,
            std::uint16_t textLength, const MessageSource& source);
  /// take() and writeRecorded() for one message: appends its line and
  /// writes it out to the disk; nothing for a message that has no key
  /// (answer mode) or in a read-only journal. False when the line could not
  /// be written (failureText()).
  bool record(const char* basePath, const std::uint8_t* header, std::int32_t block,
              std::uint16_t textLength, const MessageSource& source) {
    take(basePath, header, block, textLength, source);
    return writeRecorded();
  }
  /// Appends the lines taken since the last call and writes them out to the
  /// disk; nothing in a read-only journal. False when they could not be
  /// written (failureText()).
  bool writeRecorded();
  /// Forgets the pending messages and the lines not yet written: their
  /// commit did not post them.
  void dropRecorded();

  /// The number of messages skipped.
  unsigned skipped() const { return skipped_; }
  /// What failed last, for the exit message.
  const std::string& failureText() const { return failure_; }

  /// The line that reports `count` skipped messages, "" for none.
  static std::string skippedLine(unsigned count);

 private:
  bool identifyBase(const char* basePath);
  bool digestInput(const char* file);

  bool opened_ = false;
  FileHandle file_ = kNoFile;
  bool needsLineEnd_ = false;  ///< the file ends inside a line
  std::string path_;
  std::unordered_set<std::string> keys_;
  unsigned skipped_ = 0;
  std::string failure_;

  std::string basePath_;  ///< the base path identity_ belongs to
  FileIdentity identity_;
  std::string inputPath_;  ///< the input file digest_ belongs to
  char digest_[kDigestHexSize] = "";
  std::string written_;  ///< its last-write time, "seconds.nanoseconds"
  /// A message check() gave kPost with a key: its key and the journal's
  /// fields of its line, as they were when it was checked.
  struct Pending {
    std::string key;
    std::string fields;
  };
  std::deque<Pending> pending_;
  std::string recorded_;  ///< lines taken by record(), not yet written
};

}  // namespace velmora
