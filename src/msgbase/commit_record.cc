/*
 * Saves on disk what a message base and its two indexes looked like before a commit, so that an
 * unfinished commit can be undone. A record is a fixed part, the saved bytes of both indexes and
 * an optional attachments' part, guarded by two chained checksums. CommitRecord keeps the record's
 * file open: write() stores the record as in progress and markClean() ends it with a single byte.
 * After an interruption, findInProgress() or readCommitRecord() decodes what was left, and
 * rollBackCommit() takes a decoded record and puts the files back.
 */
#include "msgbase/commit_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exit.h"
#include "msgbase/attachment.h"
#include "msgbase/index_files.h"
#include "msgbase/index_format.h"
#include "platform/dos_path.h"

namespace velmora {

namespace {

using namespace commit_record;

// Lowest byte first, whatever the machine's own order: 0x1234 in 2 bytes is stored as 0x34, 0x12.
// Bytes of the value above `bytes` are dropped.
void putLittle(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLittle(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  // Widened before the shift, because shifting a plain int by 32 or more is undefined and 8-byte
  // fields need shifts up to 56.
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

std::int64_t getSigned64(const std::uint8_t* at) { return static_cast<std::int64_t>(getLittle(at, 8)); }

// FNV-1a: it tells a torn or foreign record from a whole one; nobody gains
// from making one pass, since a record only ever takes back what its own
// writer did.
std::uint32_t checksum(std::uint32_t hash, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

constexpr std::uint32_t kChecksumStart = 2166136261u;

// The second call carries on from the first hash, so fixed fields and saved index bytes count as
// one run. The checksum field itself lies outside the range, as it is filled in afterwards.
std::uint32_t checksumOf(const std::uint8_t* record, const std::uint8_t* saved, std::size_t savedSize) {
  std::uint32_t hash = checksum(kChecksumStart, record + kHighBefore, kChecksum - kHighBefore);
  return checksum(hash, saved, savedSize);
}

// The attachments' part of a record whose checksum is `recordChecksum`, as
// its bytes (none for a commit that stored no attachment).
std::vector<std::uint8_t> encodeAttached(const RecordedCommit& c, std::uint32_t recordChecksum) {
  if (c.attachments.empty()) return {};
  std::size_t folder = c.attachFolder.size();
  // Zero-filled, so each name slot is padded with zeros and a shorter name needs no terminator
  // written.
  std::vector<std::uint8_t> part(kAttachedFolder + folder + c.attachments.size() * kAttachedNameSize, 0);
  putLittle(part.data() + kAttachedFolderLength, folder, 2);
  putLittle(part.data() + kAttachedCount, c.attachments.size(), 2);
  std::copy(c.attachFolder.begin(), c.attachFolder.end(), part.begin() + kAttachedFolder);
  std::size_t name = kAttachedFolder + folder;
  for (const std::string& stored : c.attachments) {
    // A name is cut to leave at least one zero byte at the end of its slot.
    std::size_t length = stored.size() < kAttachedNameSize ? stored.size() : kAttachedNameSize - 1;
    std::copy_n(stored.begin(), length, part.begin() + static_cast<std::ptrdiff_t>(name));
    name += kAttachedNameSize;
  }
  std::uint8_t length[4];
  putLittle(length, part.size(), 4);
  // Starting from the record's checksum ties this part to that one record, so a part left in the
  // file by an earlier commit does not match. The length is hashed as well, since the record's own
  // checksum is taken before that field is filled in.
  std::uint32_t hash = checksum(recordChecksum, length, sizeof length);
  putLittle(part.data() + kAttachedChecksum, checksum(hash, part.data() + 4, part.size() - 4), 4);
  return part;
}

// The most bytes an attachments' part can take: the longest folder and a
// name for every message of a commit.
constexpr std::size_t kMaxAttachedBytes = kAttachedFolder + kHostPathSize + kMaxCommitMessages * kAttachedNameSize;

// Reads the attachments' part `part` (`size` bytes, as bytes 68-71 give)
// into `c`; false when it is not whole.
bool decodeAttached(const std::uint8_t* part, std::size_t size, std::uint32_t recordChecksum, RecordedCommit* c) {
  // Must come first: with fewer than 4 bytes, `size - 4` below would wrap round to a huge count.
  if (size < static_cast<std::size_t>(kAttachedFolder)) return false;
  std::uint8_t length[4];
  putLittle(length, size, 4);
  std::uint32_t hash = checksum(checksum(recordChecksum, length, sizeof length), part + 4, size - 4);
  if (getLittle(part + kAttachedChecksum, 4) != hash) return false;
  std::size_t folder = getLittle(part + kAttachedFolderLength, 2);
  std::size_t count = getLittle(part + kAttachedCount, 2);
  // The length must match exactly, which keeps the folder and every name slot read below inside
  // the part. A folder of 10 characters and 2 names, for example, must give kAttachedFolder + 10 +
  // 2 * kAttachedNameSize.
  if (size != kAttachedFolder + folder + count * kAttachedNameSize) return false;
  c->attachFolder.assign(reinterpret_cast<const char*>(part + kAttachedFolder), folder);
  const std::uint8_t* name = part + kAttachedFolder + folder;
  for (std::size_t i = 0; i < count; ++i, name += kAttachedNameSize) {
    const char* text = reinterpret_cast<const char*>(name);
    std::string stored(text, strnlen(text, kAttachedNameSize - 1));
    // Only a name the writer makes: a record never removes anything else.
    if (!isStoredName(stored.c_str())) return false;
    c->attachments.push_back(std::move(stored));
  }
  return true;
}

std::string recordPath(const char* basePath) { return std::string(basePath) + kCommitRecordSuffix; }

// A record that cannot be made or written, named: a base whose folder the
// poster may not write to says so.
Failure recordFailure(const char* basePath, int errorNumber) {
  // A write that stops short may carry no error number; 0 is then reported as a full disk.
  return Failure{kExitDosError,
                 recordPath(basePath) + ": " + systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC)};
}

}  // namespace

// The saved bytes follow the fixed part, .ndx first and then .idx, with no gap, and the
// attachments' part comes last. The decoder finds each piece only by adding up the lengths before
// it, so both sides must keep this order.
std::vector<std::uint8_t> encodeCommitRecord(const RecordedCommit& c) {
  std::vector<std::uint8_t> bytes(kSize + c.ndxSaved.size() + c.idxSaved.size(), 0);
  std::uint8_t* r = bytes.data();
  std::memcpy(r + kMagic, kMagicText, kMagicLength);
  r[kState] = kInProgress;
  putLittle(r + kHighBefore, static_cast<std::uint32_t>(c.highBefore), 4);
  putLittle(r + kBaseLength, static_cast<std::uint64_t>(c.baseLength), 8);
  putLittle(r + kNdxLength, static_cast<std::uint64_t>(c.ndxLength), 8);
  putLittle(r + kIdxLength, static_cast<std::uint64_t>(c.idxLength), 8);
  putLittle(r + kNdxSavedAt, static_cast<std::uint64_t>(c.ndxSavedAt), 8);
  putLittle(r + kNdxSavedLength, c.ndxSaved.size(), 4);
  putLittle(r + kIdxSavedAt, static_cast<std::uint64_t>(c.idxSavedAt), 8);
  putLittle(r + kIdxSavedLength, c.idxSaved.size(), 4);
  if (!c.ndxSaved.empty()) std::memcpy(r + kSize, c.ndxSaved.data(), c.ndxSaved.size());
  if (!c.idxSaved.empty()) std::memcpy(r + kSize + c.ndxSaved.size(), c.idxSaved.data(), c.idxSaved.size());
  std::uint32_t recordChecksum = checksumOf(r, r + kSize, bytes.size() - kSize);
  putLittle(r + kChecksum, recordChecksum, 4);
  std::vector<std::uint8_t> attached = encodeAttached(c, recordChecksum);
  putLittle(bytes.data() + kAttachedLength, attached.size(), 4);
  // The insert may move the buffer, so `r` must not be used after it.
  bytes.insert(bytes.end(), attached.begin(), attached.end());
  return bytes;
}

RecordState decodeCommitRecord(const std::uint8_t* r, std::size_t size, RecordedCommit* c) {
  // An empty file is one that open() created but no write() filled, so there is nothing to undo.
  // Anything else shorter than the fixed part is a torn record.
  if (size < static_cast<std::size_t>(kSize)) return size == 0 ? RecordState::kNone : RecordState::kDamaged;
  if (std::memcmp(r + kMagic, kMagicText, kMagicLength) != 0) return RecordState::kDamaged;
  // Tested before lengths and checksum, so whatever else a finished record still holds does not
  // matter.
  if (r[kState] == kClean) return RecordState::kNone;
  if (r[kState] != kInProgress) return RecordState::kDamaged;
  std::uint64_t ndxSaved = getLittle(r + kNdxSavedLength, 4), idxSaved = getLittle(r + kIdxSavedLength, 4);
  std::uint64_t attached = getLittle(r + kAttachedLength, 4);
  // The lengths are bounded before they are used to reach into the buffer. Bytes beyond the sum
  // are accepted, because a short record written over a longer one leaves the old tail in the
  // file.
  if (ndxSaved > kMaxSavedIndexBytes || idxSaved > kMaxSavedIndexBytes || attached > kMaxAttachedBytes ||
      size < kSize + ndxSaved + idxSaved + attached) {
    return RecordState::kDamaged;
  }
  std::uint32_t recordChecksum = checksumOf(r, r + kSize, static_cast<std::size_t>(ndxSaved + idxSaved));
  if (getLittle(r + kChecksum, 4) != recordChecksum) return RecordState::kDamaged;
  // Filled apart from `*c`, so a record rejected further down leaves the caller's copy as it was.
  RecordedCommit out;
  out.highBefore = static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(r + kHighBefore, 4)));
  out.baseLength = getSigned64(r + kBaseLength);
  out.ndxLength = getSigned64(r + kNdxLength);
  out.idxLength = getSigned64(r + kIdxLength);
  out.ndxSavedAt = getSigned64(r + kNdxSavedAt);
  out.idxSavedAt = getSigned64(r + kIdxSavedAt);
  // A matching checksum does not prove sensible values, and rollBackCommit() cuts the base to this
  // length. It must be one or more whole 128-byte blocks: 128 and 1280 pass, 0 and 200 do not. An
  // index length may be -1 but nothing lower.
  if (out.baseLength < 128 || out.baseLength % 128 != 0 || out.ndxLength < -1 || out.idxLength < -1 || out.ndxSavedAt < 0 ||
      out.idxSavedAt < 0) {
    return RecordState::kDamaged;
  }
  out.ndxSaved.assign(reinterpret_cast<const char*>(r + kSize), static_cast<std::size_t>(ndxSaved));
  out.idxSaved.assign(reinterpret_cast<const char*>(r + kSize + ndxSaved), static_cast<std::size_t>(idxSaved));
  if (attached > 0 && !decodeAttached(r + kSize + ndxSaved + idxSaved, static_cast<std::size_t>(attached),
                                      recordChecksum, &out)) {
    return RecordState::kDamaged;
  }
  *c = std::move(out);
  return RecordState::kInProgress;
}

namespace {

// The record in `file`, read whole (its fixed part first, then as many
// saved bytes as it names, bounded); kDamaged when a read fails.
RecordState readRecordFrom(FileHandle file, RecordedCommit* c) {
  std::uint8_t fixed[kSize];
  long got = readAt(file, 0, fixed, sizeof fixed);
  if (got < 0) return RecordState::kDamaged;
  // A short or clean record needs no saved bytes, so the fixed part alone settles it.
  if (got < kSize || fixed[kState] == kClean) {
    return decodeCommitRecord(fixed, static_cast<std::size_t>(got), c);
  }
  std::uint64_t saved = getLittle(fixed + kNdxSavedLength, 4) + getLittle(fixed + kIdxSavedLength, 4) +
                        getLittle(fixed + kAttachedLength, 4);
  // These lengths are not yet covered by a checked checksum, so their sum is limited before memory
  // is allocated for it. The limit on each single length is left to decodeCommitRecord().
  if (saved > 2 * kMaxSavedIndexBytes + kMaxAttachedBytes) return RecordState::kDamaged;
  std::vector<std::uint8_t> whole(kSize + static_cast<std::size_t>(saved));
  // Reads again from the start, so the decoder gets one unbroken buffer. If the file ends early,
  // `got` falls below the sum of the lengths and the record is found damaged.
  got = readAt(file, 0, whole.data(), whole.size());
  if (got < 0) return RecordState::kDamaged;
  return decodeCommitRecord(whole.data(), static_cast<std::size_t>(got), c);
}

}  // namespace

RecordState readCommitRecord(const char* basePath, RecordedCommit* c) {
  std::string path = recordPath(basePath);
  // Tells a base with no record from one whose record exists but cannot be opened, which counts as
  // damaged.
  if (!pathExists(path.c_str())) return RecordState::kNone;
  FileHandle file = openReadOnly(path.c_str());
  if (file == kNoFile) return RecordState::kDamaged;
  RecordState state = readRecordFrom(file, c);
  closeFile(file);
  return state;
}

// The pointers lead into `c`, so they are good only while it lives, and writing through them
// changes the record.
RecordedIndex recordedIndex(RecordedCommit& c, IndexKind kind) {
  if (kind == IndexKind::kNdx) return {&c.ndxLength, &c.ndxSavedAt, &c.ndxSaved};
  return {&c.idxLength, &c.idxSavedAt, &c.idxSaved};
}

RecordedIndexView recordedIndex(const RecordedCommit& c, IndexKind kind) {
  if (kind == IndexKind::kNdx) return {c.ndxLength, c.ndxSavedAt, &c.ndxSaved};
  return {c.idxLength, c.idxSavedAt, &c.idxSaved};
}

// Every failure returns before the attachments are removed, so they stay as long as the base may
// still hold messages that name them. A removal that fails is ignored and only leaves a stray
// file.
OsStatus rollBackCommit(FileHandle base, IndexFiles& indexes, const RecordedCommit& c, bool flush) {
  OsStatus restored = indexes.restore(c);
  if (!restored.ok()) return restored;
  // Only ever shortens the base: with a recorded length of 1280 and a file of 1536, the last 256
  // bytes go. A base already at that length is left alone.
  if (seekToEnd(base) > c.baseLength) {
    OsStatus cut = truncateFile(base, c.baseLength);
    if (!cut.ok()) return cut;
  }
  if (flush) {
    OsStatus flushed = commitFileData(base);
    if (flushed.ok()) flushed = indexes.flush();
    if (!flushed.ok()) return flushed;
  }
  // No message names them now.
  for (const std::string& stored : c.attachments) (void)removeFile(pathInFolder(c.attachFolder, stored.c_str()).c_str());
  return OsStatus();
}

CommitRecord::~CommitRecord() { close(); }

// Does not mark the record clean: one still in progress stays so on disk for a later
// findInProgress() to find.
void CommitRecord::close() {
  closeFile(file_);
  file_ = kNoFile;
  inProgress_ = false;
}

Status CommitRecord::open(const char* basePath, bool create, bool flush) {
  // An open file is kept whatever `basePath` says, so one object serves one base until close().
  if (file_ != kNoFile) return Status();
  std::string path = recordPath(basePath);
  OsResult<FileHandle> opened = openReadWrite(path.c_str());
  file_ = opened.value();
  // Without `create`, failing to open is no error; the caller has to look at `file_`.
  if (file_ != kNoFile || !create) return Status();
  // Only a missing file is created. Any other error is reported, since a record may be there that
  // could not be opened.
  if (opened.error() != ENOENT) return recordFailure(basePath, opened.error());
  OsResult<FileHandle> created = createNewFile(path.c_str());
  file_ = created.value();
  if (file_ == kNoFile) return recordFailure(basePath, created.error());
  // A record that a power failure could take away with its folder entry
  // would be no record.
  if (flush) {
    OsStatus entered = commitFolderHolding(path.c_str());
    if (!entered.ok()) return recordFailure(basePath, entered.error());
  }
  return Status();
}

Result<bool> CommitRecord::findInProgress(const char* basePath, RecordedCommit* c) {
  VELMORA_TRY(open(basePath, false, false));
  if (file_ == kNoFile) return false;
  RecordState state = readRecordFrom(file_, c);
  // A damaged record sets this too, though the caller gets false, so that markClean() can still
  // clear it.
  inProgress_ = state != RecordState::kNone;
  return state == RecordState::kInProgress;
}

// Has to succeed before the commit changes the base or its indexes, or there would be nothing to
// roll back from. With `flush`, the record is on disk by the time this returns.
Status CommitRecord::write(const char* basePath, const RecordedCommit& c, bool flush) {
  VELMORA_TRY(open(basePath, true, flush));
  std::vector<std::uint8_t> bytes = encodeCommitRecord(c);
  OsResult<long> written = writeAt(file_, 0, bytes.data(), bytes.size());
  if (written.value() != static_cast<long>(bytes.size())) return recordFailure(basePath, written.error());
  // Set before the flush, so that markClean() can still clear the record if the flush fails.
  inProgress_ = true;
  if (flush) {
    OsStatus flushed = commitFileData(file_);
    if (!flushed.ok()) return recordFailure(basePath, flushed.error());
  }
  return Status();
}

// Call it once the commit is complete or rolled back, since the saved state can no longer be
// recovered through the record afterwards. If the write fails, `inProgress_` stays set and a later
// call tries again.
void CommitRecord::markClean() {
  if (file_ == kNoFile || !inProgress_) return;
  const std::uint8_t clean = kClean;
  if (writeAt(file_, kState, &clean, 1) == 1) inProgress_ = false;
}

}  // namespace velmora
