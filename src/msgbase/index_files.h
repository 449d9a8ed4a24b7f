// The indexes of one message base, as the writer keeps them up to date.
//
// A board keeps the 14.x `.NDX` (one MbfSingle block number per message),
// the 15.x `.IDX` (one 64-byte record per message), or both: a 15.x board
// finds messages through the `.IDX` and keeps the `.NDX` only while its
// sysop has "Maintain Old MSGS.NDX File" on. IndexFiles opens whichever of
// the two exist beside the base, found as the base is found (so `MSGS.idx`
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

  bool hasNdx() const { return ndx_ != kNoFile; }
  bool hasIdx() const { return idx_ != kNoFile; }
  /// Whether the `.NDX` and the `.IDX` are one file under two names (a
  /// hard or symbolic link): each would overwrite the other's entries.
  bool bothAreOneFile() const { return hasNdx() && hasIdx() && isSameFile(ndx_, idx_); }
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
  /// ahead. Called after writeEntries, before the flush. False (errno set)
  /// when a write fails.
  bool zeroStaleAbove(std::int64_t low, std::int64_t lastNumber, std::int64_t fromBlock);
  /// Takes back the last writeEntries: each index it made longer is cut
  /// back to its length before. For a posting that fails after its entries
  /// were written (the append, the header rewrite): the `.IDX` covers low to
  /// high only, and a record behind high would stand for no message.
  void cutBack();
  /// Writes each open index out to the disk; false (errno set) if one
  /// could not be.
  bool flush();

  /// Saves into `commit`, for the commit record, each open index's length
  /// and the bytes that writeEntries(low, firstNumber, count entries) and,
  /// when `staleFromBlock` is positive, zeroStaleAbove(low, firstNumber +
  /// count - 1, staleFromBlock) will overwrite: one range per index, up to
  /// its end (what lies behind it goes with the cut to its length). False
  /// (errno set) when a read fails.
  bool save(std::int64_t low, std::int64_t firstNumber, std::size_t count, std::int64_t staleFromBlock,
            RecordedCommit* commit);
  /// Writes the saved bytes of `commit` back into each open index and cuts
  /// each one back to its recorded length. False (errno set) when a write
  /// fails.
  bool restore(const RecordedCommit& commit);

  /// The block that the entry of message n names: from the `.IDX` when it
  /// is open, else from the `.NDX`. 0 or less when there is none to follow:
  /// n below low, an index that ends before its slot, a zero entry, a
  /// killed message's negative one (unless `killedToo`: then the block it
  /// names), an `.IDX` offset off a block boundary.
  std::int64_t blockOf(std::int64_t n, std::int64_t low, bool killedToo = false) const;
  /// The number the `.IDX` record in the slot of message n carries (a
  /// killed message's record keeps it); -1 without an `.IDX`, for n below
  /// low, or when the file ends before the whole record.
  std::int64_t idxNumberAt(std::int64_t n, std::int64_t low) const;

 private:
  /// Entries that go to an index in one write: a whole commit's.
  static constexpr std::size_t kEntriesPerWrite = kMaxCommitMessages;

  void takeBuffers();

  FileHandle ndx_ = kNoFile;
  FileHandle idx_ = kNoFile;
  // Each index's length before the last writeEntries; -1 when it has not
  // been written since it was opened or taken back.
  std::int64_t ndxLengthBefore_ = -1;
  std::int64_t idxLengthBefore_ = -1;
  // A commit's entries for each index (16 KiB and 256 KiB), taken when first
  // needed.
  std::unique_ptr<std::uint8_t[]> ndxBuffer_;
  std::unique_ptr<std::uint8_t[]> idxBuffer_;
};

}  // namespace velmora
