#include "msgbase/index_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "msgbase/commit_record.h"
#include "msgbase/idx_record.h"
#include "msgbase/mbf.h"
#include "msgbase/receipt.h"
#include "platform/files.h"

namespace velmora {

namespace {

/// Room for an index path: a base path, the suffix and the terminator.
constexpr std::size_t kIndexPathSize = 4096;

// The path of one index: the base path with `suffix` appended, nothing
// removed; false when it does not fit.
bool indexPath(const char* basePath, const char* suffix, char (&out)[kIndexPathSize]) {
  std::size_t length = std::strlen(basePath), extra = std::strlen(suffix);
  if (length + extra + 1 > sizeof out) return false;
  std::memcpy(out, basePath, length);
  std::memcpy(out + length, suffix, extra + 1);
  return true;
}

// A failed write, with the system's text. A write that fell short without
// an error number can only have run out of room.
Failure writeFailure(int errorNumber) {
  return Failure{kExitDosError, systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC)};
}

// Cuts `file` back to `before` bytes when the last write made it longer.
void cutBackTo(FileHandle file, std::int64_t before) {
  if (file == kNoFile || before < 0) return;
  if (seekToEnd(file) > before) truncateFile(file, before);
}

}  // namespace

IndexFiles::IndexFiles() = default;

// Taken with the first write or look behind the high number, for the index
// that is open: a run that posts nothing keeps neither.
void IndexFiles::takeBuffers() {
  if (hasNdx() && !ndxBuffer_) ndxBuffer_.reset(new std::uint8_t[kEntriesPerWrite * kIndexEntrySize]);
  if (hasIdx() && !idxBuffer_) idxBuffer_.reset(new std::uint8_t[kEntriesPerWrite * idx_record::kSize]);
}

IndexFiles::~IndexFiles() { close(); }

void IndexFiles::close() {
  closeFile(ndx_);
  closeFile(idx_);
  ndx_ = kNoFile;
  idx_ = kNoFile;
  ndxLengthBefore_ = -1;
  idxLengthBefore_ = -1;
}

Status IndexFiles::open(const char* basePath, const Receipt* receipt) {
  close();
  char ndxPath[kIndexPathSize], idxPath[kIndexPathSize];
  if (!indexPath(basePath, kIndexSuffix, ndxPath) || !indexPath(basePath, kIdxSuffix, idxPath)) {
    return Failure{kExitMessageBase, basePath};
  }
  bool ndxExists = pathExists(ndxPath), idxExists = pathExists(idxPath);
  // A base needs one index at least; the one that is missing is the board's
  // choice ("Maintain Old MSGS.NDX File" off, or a 14.x board without the
  // .IDX) and is never created.
  if (!ndxExists && !idxExists) return Failure{kExitListFile, basePath, "neither .NDX nor .IDX is there"};
  int failure = 0;
  if (ndxExists) {
    ndx_ = openReadWrite(ndxPath);
    if (ndx_ == kNoFile) failure = errno;
  }
  if (idxExists && failure == 0) {
    idx_ = openReadWrite(idxPath);
    if (idx_ == kNoFile) failure = errno;
  }
  if ((ndxExists && ndx_ == kNoFile) || (idxExists && idx_ == kNoFile)) {
    // Present but not to be opened (a directory, no rights, no handles):
    // reported as the base that cannot be reached; held open by another
    // program that denies writing (on Windows), with that reason.
    const char* which = ndxExists && ndx_ == kNoFile ? ".NDX: " : ".IDX: ";
    close();
    return Failure{kExitMessageBase, basePath,
                   which + std::string(failure == EBUSY ? "in use by another program, which denies writing"
                                                        : systemErrorText(failure))};
  }
  // A receipt or journal line appended to an index would damage it.
  if (receipt && ((hasNdx() && receipt->isFile(ndx_)) || (hasIdx() && receipt->isFile(idx_)))) {
    close();
    return receipt->refused();
  }
  return Status();
}

bool IndexFiles::anyIs(const std::function<bool(FileHandle)>& sameFile) const {
  return (hasNdx() && sameFile(ndx_)) || (hasIdx() && sameFile(idx_));
}

Status IndexFiles::writeEntries(std::int64_t low, std::int64_t firstNumber,
                                std::span<const IndexEntry> entries) {
  takeBuffers();
  if (firstNumber < low) return Failure{kExitMessageBase, "Bad Messagebase Header"};
  // The lengths are taken before the write, so that a failure, here or in
  // the posting after it, can take back what it added.
  ndxLengthBefore_ = hasNdx() ? seekToEnd(ndx_) : -1;
  idxLengthBefore_ = hasIdx() ? seekToEnd(idx_) : -1;
  std::size_t count = 0;
  for (std::size_t done = 0; done < entries.size(); done += count) {
    count = std::min(kEntriesPerWrite, entries.size() - done);
    std::int64_t slot = firstNumber - low + static_cast<std::int64_t>(done);
    if (hasNdx()) {
      for (std::size_t i = 0; i < count; ++i) {
        longToMbf(entries[done + i].block, ndxBuffer_.get() + i * kIndexEntrySize);
      }
      std::size_t bytes = count * kIndexEntrySize;
      errno = 0;
      if (writeAt(ndx_, slot * kIndexEntrySize, ndxBuffer_.get(), bytes) != static_cast<long>(bytes)) {
        int failure = errno;
        cutBack();
        return writeFailure(failure);
      }
    }
    if (hasIdx()) {
      for (std::size_t i = 0; i < count; ++i) {
        const IndexEntry& entry = entries[done + i];
        encodeIdxRecord(idxRecordOfMessage(entry.header, entry.block), idxBuffer_.get() + i * idx_record::kSize);
      }
      std::size_t bytes = count * idx_record::kSize;
      errno = 0;
      if (writeAt(idx_, slot * idx_record::kSize, idxBuffer_.get(), bytes) != static_cast<long>(bytes)) {
        int failure = errno;
        cutBack();
        return writeFailure(failure);
      }
    }
  }
  return Status();
}

bool IndexFiles::zeroStaleAbove(std::int64_t low, std::int64_t lastNumber, std::int64_t fromBlock) {
  takeBuffers();
  std::int64_t slot = lastNumber - low + 1;
  // One pass over the slots behind the new high, as many as one commit
  // writes; each entry that names a block from fromBlock on becomes zero.
  auto zero = [&](FileHandle file, std::size_t size, std::uint8_t* buffer, auto blockOfEntry) {
    if (file == kNoFile) return true;
    long got = readAt(file, slot * static_cast<std::int64_t>(size), buffer, kEntriesPerWrite * size);
    if (got <= 0) return true;
    bool changed = false;
    for (std::size_t i = 0; (i + 1) * size <= static_cast<std::size_t>(got); ++i) {
      if (blockOfEntry(buffer + i * size) < fromBlock) continue;
      std::memset(buffer + i * size, 0, size);
      changed = true;
    }
    std::size_t bytes = static_cast<std::size_t>(got) / size * size;
    return !changed || writeAt(file, slot * static_cast<std::int64_t>(size), buffer, bytes) == static_cast<long>(bytes);
  };
  bool ndx = zero(ndx_, kIndexEntrySize, ndxBuffer_.get(), [](const std::uint8_t* entry) -> std::int64_t {
    return mbfToLong(entry);
  });
  bool idx = zero(idx_, idx_record::kSize, idxBuffer_.get(), [](const std::uint8_t* record) -> std::int64_t {
    std::int32_t offset = decodeIdxRecord(record).offset;
    return offset > 0 && offset % kBlockSize == 0 ? offset / kBlockSize + 1 : 0;
  });
  return ndx && idx;
}

void IndexFiles::cutBack() {
  cutBackTo(ndx_, ndxLengthBefore_);
  cutBackTo(idx_, idxLengthBefore_);
  ndxLengthBefore_ = -1;
  idxLengthBefore_ = -1;
}

bool IndexFiles::flush() {
  if (hasNdx() && !commitFileData(ndx_)) return false;
  if (hasIdx() && !commitFileData(idx_)) return false;
  return true;
}

bool IndexFiles::save(std::int64_t low, std::int64_t firstNumber, std::size_t count, std::int64_t staleFromBlock,
                      RecordedCommit* commit) {
  // The look behind the stale slots reads into the index's buffer.
  takeBuffers();
  std::int64_t firstSlot = firstNumber - low;
  std::int64_t staleSlot = firstSlot + static_cast<std::int64_t>(count);
  // One index: its length, and its bytes from the first slot written to the
  // last one written or zeroed, as far as the file reaches.
  auto saveOne = [&](FileHandle file, std::size_t size, std::uint8_t* buffer, auto blockOfEntry,
                     std::int64_t* length, std::int64_t* savedAt, std::string* saved) {
    saved->clear();
    *length = -1;
    *savedAt = 0;
    if (file == kNoFile) return true;
    *length = seekToEnd(file);
    if (*length < 0) return false;
    std::int64_t entry = static_cast<std::int64_t>(size);
    std::int64_t end = staleSlot * entry;
    if (staleFromBlock > 0) {
      long got = readAt(file, staleSlot * entry, buffer, kEntriesPerWrite * size);
      if (got < 0) return false;
      for (std::size_t i = 0; (i + 1) * size <= static_cast<std::size_t>(got); ++i) {
        if (blockOfEntry(buffer + i * size) >= staleFromBlock) {
          end = (staleSlot + static_cast<std::int64_t>(i) + 1) * entry;
        }
      }
    }
    *savedAt = firstSlot * entry;
    if (end > *length) end = *length;
    if (end <= *savedAt) return true;
    saved->resize(static_cast<std::size_t>(end - *savedAt));
    return readAt(file, *savedAt, saved->data(), saved->size()) == static_cast<long>(saved->size());
  };
  bool ndx = saveOne(ndx_, kIndexEntrySize, ndxBuffer_.get(),
                     [](const std::uint8_t* e) -> std::int64_t { return mbfToLong(e); }, &commit->ndxLength,
                     &commit->ndxSavedAt, &commit->ndxSaved);
  bool idx = ndx && saveOne(idx_, idx_record::kSize, idxBuffer_.get(),
                            [](const std::uint8_t* record) -> std::int64_t {
                              std::int32_t offset = decodeIdxRecord(record).offset;
                              return offset > 0 && offset % kBlockSize == 0 ? offset / kBlockSize + 1 : 0;
                            },
                            &commit->idxLength, &commit->idxSavedAt, &commit->idxSaved);
  return ndx && idx;
}

bool IndexFiles::restore(const RecordedCommit& commit) {
  auto restoreOne = [](FileHandle file, std::int64_t length, std::int64_t savedAt, const std::string& saved) {
    if (file == kNoFile || length < 0) return true;
    if (!saved.empty() && writeAt(file, savedAt, saved.data(), saved.size()) != static_cast<long>(saved.size())) {
      if (errno == 0) errno = ENOSPC;
      return false;
    }
    return seekToEnd(file) <= length || truncateFile(file, length);
  };
  ndxLengthBefore_ = -1;
  idxLengthBefore_ = -1;
  return restoreOne(ndx_, commit.ndxLength, commit.ndxSavedAt, commit.ndxSaved) &&
         restoreOne(idx_, commit.idxLength, commit.idxSavedAt, commit.idxSaved);
}

std::int64_t IndexFiles::blockOf(std::int64_t n, std::int64_t low, bool killedToo) const {
  if (n < low) return 0;
  std::int64_t slot = n - low;
  if (hasIdx()) {
    std::uint8_t record[idx_record::kSize];
    if (readAt(idx_, slot * idx_record::kSize, record, sizeof record) != idx_record::kSize) return 0;
    std::int64_t offset = decodeIdxRecord(record).offset;
    if (killedToo && offset < 0) offset = -offset;
    if (offset <= 0 || offset % kBlockSize != 0) return 0;
    return offset / kBlockSize + 1;
  }
  if (!hasNdx()) return 0;
  std::uint8_t entry[kIndexEntrySize];
  if (readAt(ndx_, slot * kIndexEntrySize, entry, sizeof entry) != kIndexEntrySize) return 0;
  std::int64_t block = mbfToLong(entry);
  return killedToo && block < 0 ? -block : block;
}

std::int64_t IndexFiles::idxNumberAt(std::int64_t n, std::int64_t low) const {
  if (!hasIdx() || n < low) return -1;
  std::uint8_t record[idx_record::kSize];
  if (readAt(idx_, (n - low) * idx_record::kSize, record, sizeof record) != idx_record::kSize) return -1;
  return decodeIdxRecord(record).number;
}

}  // namespace velmora
