// The commit record: the writer's own small file beside the base, which
// lets the next writer take a stopped commit back exactly.
//
// Before a commit writes anything into the indexes or the base, the writer
// writes into the record what the commit is about to change: the header's
// high number, the lengths of the base and of each index, and the index
// slots the commit will overwrite or zero, with their contents before. A
// locked commit writes the record out to the disk (and, when the record is
// new, its folder) before the first index write. Once the header rewrite is
// on the disk the record is marked clean: one byte, not flushed, since a
// record whose high number is no longer the header's counts for nothing.
// Under -z the record is written without any flush.
//
// The next writer, under the lock on bytes 16-21, that finds a record in
// progress whose high number is still the header's rolls the stopped commit
// back: the recorded slots restored, base and indexes cut to their recorded
// lengths. A record in progress whose high number is another is only marked
// clean: its own header rewrite happened and only the mark was lost, or the
// board posted since, behind the stopped commit's messages, which then stay
// where they are. So is one that names a base longer than the base is (a
// base made anew beside an old record). A record that is torn (a power failure in the middle of
// its own write, before its flush: nothing of that commit was written) or
// not one of ours counts as none.
//
// The file is the base's path with kCommitRecordSuffix appended (MSGS.VCR
// beside MSGS), made once and rewritten in place for every commit; it is
// never cut shorter, so bytes behind the record's own length mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "msgbase/index_format.h"
#include "platform/files.h"

namespace velmora {

class IndexFiles;

/// The commit record's name: the base path with this appended.
inline constexpr char kCommitRecordSuffix[] = ".VCR";

/// The record's layout; integers little-endian:
///   0   8  "VELMCREC"
///   8   1  state: kInProgress while a commit runs, kClean after it
///   9   3  zero bytes
///  12   4  the header's high number before the commit (signed)
///  16   8  the base's length before the commit
///  24   8  the .NDX's length before the commit; -1 where there is none
///  32   8  the .IDX's length before the commit; -1 where there is none
///  40   8  offset in the .NDX of the saved bytes
///  48   4  how many bytes of the .NDX are saved
///  52   8  offset in the .IDX of the saved bytes
///  60   4  how many bytes of the .IDX are saved
///  64   4  checksum (FNV-1a, 32 bits) of bytes 12-63 and of the saved bytes
///  68   4  the length of the attachments' part behind the saved bytes; 0
///          for none (a record of a writer that stored no attachments)
///  72      the saved .NDX bytes, then the saved .IDX bytes, then the
///          attachments' part:
///            0   4  checksum (FNV-1a, from the record's checksum) of bytes
///                   68-71 and of the part's bytes from 4 on
///            4   2  the folder's length F
///            6   2  the count N of stored names
///            8   F  the folder (a host path)
///        8 + F  13  each stored name, zero-filled
/// A reader that knows no attachments' part takes the record as before and
/// leaves the stored files where they are.
namespace commit_record {
constexpr int kMagic = 0;
constexpr int kMagicLength = 8;
constexpr int kState = 8;
constexpr int kHighBefore = 12;
constexpr int kBaseLength = 16;
constexpr int kNdxLength = 24;
constexpr int kIdxLength = 32;
constexpr int kNdxSavedAt = 40;
constexpr int kNdxSavedLength = 48;
constexpr int kIdxSavedAt = 52;
constexpr int kIdxSavedLength = 60;
constexpr int kChecksum = 64;
constexpr int kAttachedLength = 68;
constexpr int kSize = 72;  ///< the fixed part; the saved bytes follow
inline constexpr char kMagicText[] = "VELMCREC";
constexpr std::uint8_t kInProgress = 'C';
constexpr std::uint8_t kClean = 0;
static_assert(sizeof kMagicText == kMagicLength + 1 && kState == kMagic + kMagicLength);
static_assert(kBaseLength == kHighBefore + 4 && kNdxLength == kBaseLength + 8 && kIdxLength == kNdxLength + 8);
static_assert(kNdxSavedAt == kIdxLength + 8 && kNdxSavedLength == kNdxSavedAt + 8);
static_assert(kIdxSavedAt == kNdxSavedLength + 4 && kIdxSavedLength == kIdxSavedAt + 8);
static_assert(kChecksum == kIdxSavedLength + 4 && kAttachedLength == kChecksum + 4 &&
              kSize == kAttachedLength + 4);
// The attachments' part, by its offsets from its start.
constexpr int kAttachedChecksum = 0;
constexpr int kAttachedFolderLength = 4;
constexpr int kAttachedCount = 6;
constexpr int kAttachedFolder = 8;
constexpr int kAttachedNameSize = 13;
static_assert(kAttachedFolderLength == kAttachedChecksum + 4 && kAttachedCount == kAttachedFolderLength + 2 &&
              kAttachedFolder == kAttachedCount + 2);
}  // namespace commit_record

/// The most bytes of one index a record saves: every slot one commit
/// writes and the slots behind them it may zero, in the .IDX's records.
constexpr std::size_t kMaxSavedIndexBytes = std::size_t{2} * 4096 * 64;

/// What one commit is about to change, as the record holds it.
struct RecordedCommit {
  std::int32_t highBefore = 0;
  std::int64_t baseLength = 0;
  std::int64_t ndxLength = -1;  ///< -1: no .NDX
  std::int64_t idxLength = -1;  ///< -1: no .IDX
  std::int64_t ndxSavedAt = 0;
  std::string ndxSaved;  ///< the .NDX bytes at ndxSavedAt before the commit
  std::int64_t idxSavedAt = 0;
  std::string idxSaved;
  /// The folder of the attachments the commit's messages name (a host
  /// path), and their stored names: a rollback removes them.
  std::string attachFolder;
  std::vector<std::string> attachments;
};

/// One index's part of a RecordedCommit, for the code that works from the
/// table of index formats.
struct RecordedIndex {
  std::int64_t* length;
  std::int64_t* savedAt;
  std::string* saved;
};
RecordedIndex recordedIndex(RecordedCommit& commit, IndexKind kind);
struct RecordedIndexView {
  std::int64_t length;
  std::int64_t savedAt;
  const std::string* saved;
};
RecordedIndexView recordedIndex(const RecordedCommit& commit, IndexKind kind);

/// The record of `commit`, in progress, as its bytes on disk.
std::vector<std::uint8_t> encodeCommitRecord(const RecordedCommit& commit);

/// What a record's bytes say.
enum class RecordState {
  kNone,        ///< no record, one marked clean, or one too short to be one
  kInProgress,  ///< a commit that has not been marked clean
  kDamaged,     ///< not a whole record of ours (a torn write, another file)
};

/// Reads the record out of `bytes`; `commit` is filled for kInProgress.
RecordState decodeCommitRecord(const std::uint8_t* bytes, std::size_t size, RecordedCommit* commit);

/// Reads the record beside the base at `basePath` without opening it for
/// writing, for check and repair; a missing file is kNone.
RecordState readCommitRecord(const char* basePath, RecordedCommit* commit);

/// Takes the commit in `commit` back: each index's saved bytes written back
/// and each index cut to its recorded length, then the base cut to its
/// own. With `flush`, base and indexes are written out to the disk after.
/// Then the attachments the commit stored are removed from their folder
/// (one that is gone already, or cannot be removed, stays as it is: no
/// message names it any more). The reason when a write fails (ENOSPC for
/// one short without a reason).
OsStatus rollBackCommit(FileHandle base, IndexFiles& indexes, const RecordedCommit& commit, bool flush);

/// The record file of the base a writer has open.
class CommitRecord {
 public:
  CommitRecord() = default;
  ~CommitRecord();
  CommitRecord(const CommitRecord&) = delete;
  CommitRecord& operator=(const CommitRecord&) = delete;

  /// Forgets the base; the next call opens its record afresh.
  void close();
  /// The commit the record beside `basePath` holds in progress: true with
  /// `commit` filled, false when there is none (no file, a clean or a
  /// damaged record). A record that cannot be read is code 13.
  Result<bool> findInProgress(const char* basePath, RecordedCommit* commit);
  /// Writes `commit` as the record in progress, the file made when there is
  /// none; with `flush` it is written out to the disk (a new one with its
  /// folder) before this returns. Code 13, the record's path and the
  /// system's text, when it cannot be made or written.
  Status write(const char* basePath, const RecordedCommit& commit, bool flush);
  /// Marks the record clean: one byte, not written out to the disk.
  void markClean();
  /// Whether the open record file is `other`.
  bool is(FileHandle other) const { return file_ != kNoFile && isSameFile(file_, other); }
  /// The open record file, kNoFile before one is open.
  FileHandle handle() const { return file_; }

 private:
  Status open(const char* basePath, bool create, bool flush);

  FileHandle file_ = kNoFile;
  bool inProgress_ = false;  ///< the record on file is marked in progress
};

}  // namespace velmora
