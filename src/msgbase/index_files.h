// The indexes of one message base, as the writer keeps them up to date.
//
// A board keeps the 14.x `.NDX` (one MbfSingle block number per message),
// the 15.x `.IDX` (one 64-byte record per message), or both: a 15.x board
// finds messages through the `.IDX` and keeps the `.NDX` only while its
// sysop has "Maintain Old MSGS.NDX File" on. IndexFiles works from the
// table of formats (index_format.h), one open file per format: it opens
// whichever exist beside the base, found as the base is found (so `MSGS.idx`
// beside `MSGS` counts), and never creates the one that is missing. It
// writes the entries of one message, or of a run of consecutive messages,
// into each of them, takes the last write back when the posting fails
// after it, writes them out to the disk, and reads back the block an entry
// names for the writer's checks of the base.
//
// The writer calls it under the lock on bytes 16-21 of the base: the
// indexes have no lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/failure.h"
#include "msgbase/format.h"
#include "msgbase/index_format.h"
#include "msgbase/receipt.h"
#include "platform/files.h"

namespace velmora {

/// The most messages the writer takes into one commit; their entries go to
/// each index in one write.
constexpr std::size_t kMaxCommitMessages = 4096;

/// One message's entry, as every index gets it: the block its header begins
/// at in the base, and that header (128 bytes, its number already set): the
/// `.IDX` record takes number, names, status and date from it.
struct RecordedCommit;

struct IndexEntry {
  std::int32_t block = 0;
  const std::uint8_t* header = nullptr;
};

class IndexFiles {
 public:
  IndexFiles();
  ~IndexFiles();
  IndexFiles(const IndexFiles&) = delete;
  IndexFiles& operator=(const IndexFiles&) = delete;

  /// Opens basePath + ".NDX" and basePath + ".IDX", each that exists, for
  /// reading and writing. Fails with code 2 (the base path as its text)
  /// when neither exists, code 4 when one that exists cannot be opened, and
  /// code 5 when the receipt file is one of them. Nothing stays open after
  /// a failure.
  Status open(const char* basePath, const Receipt* receipt = nullptr);
  /// Closes both; harmless when nothing is open.
  void close();

  /// Whether the index of `kind` is open.
  bool has(IndexKind kind) const { return file(kind) != kNoFile; }
  bool hasNdx() const { return has(IndexKind::kNdx); }
  bool hasIdx() const { return has(IndexKind::kIdx); }
  /// The open file of `kind`, kNoFile when the base keeps none.
  FileHandle file(IndexKind kind) const { return files_[static_cast<std::size_t>(kind)]; }
  /// Whether two of the open indexes are one file under two names (a hard
  /// or symbolic link): each would overwrite the other's entries.
  bool bothAreOneFile() const;
  /// Whether an open index's entries carry their messages' numbers.
  bool carriesNumbers() const;
  /// Whether `sameFile` holds for one of the open indexes: for the files
  /// the run appends lines to (a journal), which must be none of them.
  bool anyIs(const std::function<bool(FileHandle)>& sameFile) const;

  /// Writes the entries of the messages numbered firstNumber,
  /// firstNumber + 1, ... (one per element of `entries`, in that order) into
  /// each open index: the `.NDX` entry of message n at (n - low) * 4, the
  /// `.IDX` record at (n - low) * 64. Consecutive entries go to each file in
  /// as few writes as its buffer allows. An index shorter than the slot
  /// grows (a gap reads as empty entries). A failed write (code 13, the
  /// system's text) takes back what this call wrote, as cutBack does.
  /// firstNumber must not be below low.
  Status writeEntries(std::int64_t low, std::int64_t firstNumber, std::span<const IndexEntry> entries);
  /// Zeroes, in each open index, the entries of the messages above
  /// lastNumber (the new high; one commit's worth of slots) that name block
  /// fromBlock or one behind it: a commit stopped before its header rewrite
  /// wrote them for messages that this commit's now replace. Left in place,
  /// one could name a text block of the new messages that reads as a header
  /// of its very number, which the writer would take for a set-back header's
  /// message. Zero entries are what a board leaves in the slots it keeps
  /// ahead. Called after writeEntries, before the flush. The reason of the
  /// first write that fails (each index is still looked at).
  OsStatus zeroStaleAbove(std::int64_t low, std::int64_t lastNumber, std::int64_t fromBlock);
  /// Takes back the last writeEntries: each index it made longer is cut
  /// back to its length before. For a posting that fails after its entries
  /// were written (the append, the header rewrite): the `.IDX` covers low to
  /// high only, and a record behind high would stand for no message.
  void cutBack();
  /// Writes each open index out to the disk; the reason when one could not
  /// be (and that index's suffix in `*failedSuffix` when given).
  OsStatus flush(const char** failedSuffix = nullptr);

  /// Saves into `commit`, for the commit record, each open index's length
  /// and the bytes that writeEntries(low, firstNumber, count entries) and,
  /// when `staleFromBlock` is positive, zeroStaleAbove(low, firstNumber +
  /// count - 1, staleFromBlock) will overwrite: one range per index, up to
  /// its end (what lies behind it goes with the cut to its length). The
  /// reason when a read fails.
  OsStatus save(std::int64_t low, std::int64_t firstNumber, std::size_t count, std::int64_t staleFromBlock,
            RecordedCommit* commit);
  /// Writes the saved bytes of `commit` back into each open index and cuts
  /// each one back to its recorded length. The reason when a write fails
  /// (ENOSPC for one that fell short without a reason).
  OsStatus restore(const RecordedCommit& commit);

  /// The block that the entry of message n names: from the `.IDX` when it
  /// is open, else from the `.NDX`. 0 or less when there is none to follow:
  /// n below low, an index that ends before its slot, a zero entry, a
  /// killed message's negative one (unless `killedToo`: then the block it
  /// names), an `.IDX` offset off a block boundary.
  std::int64_t blockOf(std::int64_t n, std::int64_t low, bool killedToo = false) const;
  /// The number the entry in the slot of message n carries (a killed
  /// message's keeps it), from the first open index whose entries carry
  /// one (the `.IDX`); -1 without such an index, for n below low, or when
  /// the file ends before the whole entry.
  std::int64_t idxNumberAt(std::int64_t n, std::int64_t low) const;
  /// Reads the slots of messages `first` to `first` + `count` - 1 (at most
  /// one commit's) of the index that blockOf and idxNumberAt follow in one
  /// read, for a commit's look at each of its messages' slots: while they
  /// are held, those two answer from what was read, exactly as the read of
  /// each slot would (a slot the file does not reach whole has no entry).
  /// Any write to an index, the commit record's save, close and dropSlots
  /// let them go; a read that fails holds nothing, and each slot is read
  /// when asked, as before.
  void holdSlots(std::int64_t low, std::int64_t first, std::size_t count);
  void dropSlots() { heldSlots_ = 0; }

  /// Marks the entry of message n, whose header lies in `block`, killed
  /// (its block negative) or not, in each open index: the kill and
  /// undelete of velmora-base. The reason when a write fails (ENOSPC for
  /// one that fell short without a reason), and the index's suffix in
  /// `*failedSuffix`.
  OsStatus setKilled(std::int64_t n, std::int64_t low, std::int32_t block, bool killed, const char** failedSuffix);

 private:
  /// Entries that go to an index in one write: a whole commit's.
  static constexpr std::size_t kEntriesPerWrite = kMaxCommitMessages;

  void takeBuffers();
  /// The entry of slot `slot` of `format`'s index from the held slots, or
  /// null when they do not cover it; `*reaches` tells whether the file holds
  /// the whole entry.
  const std::uint8_t* heldEntry(const IndexFormat& format, std::int64_t slot, bool* reaches) const;
  /// The first open index a reader follows (kFollowOrder), or null.
  const IndexFormat* followed() const;

  // Each format's open file, indexed by IndexKind.
  FileHandle files_[kIndexKinds];
  // Each index's length before the last writeEntries; -1 when it has not
  // been written since it was opened or taken back.
  std::int64_t lengthsBefore_[kIndexKinds];
  // A commit's entries for each index (16 KiB and 256 KiB), taken when first
  // needed.
  std::unique_ptr<std::uint8_t[]> buffers_[kIndexKinds];
  // The slots holdSlots read into the followed index's buffer: from slot
  // heldFrom_ (0 for the slot of low), heldSlots_ of them asked for (0:
  // none held), heldBytes_ of them in the file.
  const IndexFormat* heldFormat_ = nullptr;
  std::int64_t heldFrom_ = 0;
  std::size_t heldSlots_ = 0;
  std::size_t heldBytes_ = 0;
};

}  // namespace velmora
