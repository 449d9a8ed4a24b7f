#include "msgbase/index_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "msgbase/commit_record.h"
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

// A failed write, with the system's text.
Failure writeFailure(const OsStatus& failed) { return Failure{kExitDosError, failed.text()}; }

// Cuts `file` back to `before` bytes when the last write made it longer.
void cutBackTo(FileHandle file, std::int64_t before) {
  if (file == kNoFile || before < 0) return;
  if (seekToEnd(file) > before) truncateFile(file, before);
}

}  // namespace

// Each open index, with its format, in the order the writer writes them.
#define VELMORA_EACH_OPEN_INDEX(format, file)                       \
  for (const IndexFormat& format : kIndexFormats)                   \
    if (FileHandle file = files_[static_cast<std::size_t>(format.kind)]; file != kNoFile)

IndexFiles::IndexFiles() {
  for (std::size_t i = 0; i < kIndexKinds; ++i) {
    files_[i] = kNoFile;
    lengthsBefore_[i] = -1;
  }
}

// Taken with the first write or look behind the high number, for the index
// that is open: a run that posts nothing keeps neither.
void IndexFiles::takeBuffers() {
  VELMORA_EACH_OPEN_INDEX(format, file) {
    std::unique_ptr<std::uint8_t[]>& buffer = buffers_[static_cast<std::size_t>(format.kind)];
    if (!buffer) buffer.reset(new std::uint8_t[kEntriesPerWrite * format.entrySize]);
  }
}

IndexFiles::~IndexFiles() { close(); }

void IndexFiles::close() {
  dropSlots();
  for (std::size_t i = 0; i < kIndexKinds; ++i) {
    closeFile(files_[i]);
    files_[i] = kNoFile;
    lengthsBefore_[i] = -1;
  }
}

Status IndexFiles::open(const char* basePath, const Receipt* receipt) {
  close();
  char paths[kIndexKinds][kIndexPathSize];
  bool exists[kIndexKinds];
  bool any = false;
  for (const IndexFormat& format : kIndexFormats) {
    std::size_t i = static_cast<std::size_t>(format.kind);
    if (!indexPath(basePath, format.suffix, paths[i])) return Failure{kExitMessageBase, basePath};
    exists[i] = pathExists(paths[i]);
    any = any || exists[i];
  }
  // A base needs one index at least; the one that is missing is the board's
  // choice ("Maintain Old MSGS.NDX File" off, or a 14.x board without the
  // .IDX) and is never created.
  if (!any) return Failure{kExitListFile, basePath, "neither .NDX nor .IDX is there"};
  for (const IndexFormat& format : kIndexFormats) {
    std::size_t i = static_cast<std::size_t>(format.kind);
    if (!exists[i]) continue;
    OsResult<FileHandle> opened = openReadWrite(paths[i]);
    files_[i] = opened.value();
    if (files_[i] != kNoFile) continue;
    // Present but not to be opened (a directory, no rights, no handles):
    // reported as the base that cannot be reached; held open by another
    // program that denies writing (on Windows), with that reason.
    int failure = opened.error();
    close();
    return Failure{kExitMessageBase, basePath,
                   format.suffix + std::string(": ") +
                       (failure == EBUSY ? "in use by another program, which denies writing"
                                         : systemErrorText(failure))};
  }
  // A receipt or journal line appended to an index would damage it.
  if (receipt && anyIs([receipt](FileHandle file) { return receipt->isFile(file); })) {
    close();
    return receipt->refused();
  }
  return Status();
}

bool IndexFiles::anyIs(const std::function<bool(FileHandle)>& sameFile) const {
  VELMORA_EACH_OPEN_INDEX(format, file) {
    if (sameFile(file)) return true;
  }
  return false;
}

bool IndexFiles::bothAreOneFile() const {
  for (std::size_t i = 0; i < kIndexKinds; ++i) {
    for (std::size_t j = i + 1; j < kIndexKinds; ++j) {
      if (files_[i] != kNoFile && files_[j] != kNoFile && isSameFile(files_[i], files_[j])) return true;
    }
  }
  return false;
}

bool IndexFiles::carriesNumbers() const {
  VELMORA_EACH_OPEN_INDEX(format, file) {
    if (format.numberOf) return true;
  }
  return false;
}

const IndexFormat* IndexFiles::followed() const {
  for (IndexKind kind : kFollowOrder) {
    if (has(kind)) return &indexFormat(kind);
  }
  return nullptr;
}

Status IndexFiles::writeEntries(std::int64_t low, std::int64_t firstNumber,
                                std::span<const IndexEntry> entries) {
  dropSlots();
  takeBuffers();
  if (firstNumber < low) return Failure{kExitMessageBase, "Bad Messagebase Header"};
  // The lengths are taken before the write, so that a failure, here or in
  // the posting after it, can take back what it added.
  for (std::size_t i = 0; i < kIndexKinds; ++i) {
    lengthsBefore_[i] = files_[i] != kNoFile ? seekToEnd(files_[i]).value() : -1;
  }
  std::size_t count = 0;
  for (std::size_t done = 0; done < entries.size(); done += count) {
    count = std::min(kEntriesPerWrite, entries.size() - done);
    std::int64_t slot = firstNumber - low + static_cast<std::int64_t>(done);
    VELMORA_EACH_OPEN_INDEX(format, file) {
      std::uint8_t* buffer = buffers_[static_cast<std::size_t>(format.kind)].get();
      for (std::size_t i = 0; i < count; ++i) {
        const IndexEntry& entry = entries[done + i];
        format.encode(entry.header, entry.block, buffer + i * format.entrySize);
      }
      std::size_t bytes = count * format.entrySize;
      std::int64_t at = slot * static_cast<std::int64_t>(format.entrySize);
      OsStatus written = wroteAll(writeAt(file, at, buffer, bytes), bytes);
      if (!written.ok()) {
        cutBack();
        return writeFailure(written);
      }
    }
  }
  return Status();
}

OsStatus IndexFiles::zeroStaleAbove(std::int64_t low, std::int64_t lastNumber, std::int64_t fromBlock) {
  dropSlots();
  takeBuffers();
  std::int64_t slot = lastNumber - low + 1;
  // One pass over the slots behind the new high, as many as one commit
  // writes; each entry that names a block from fromBlock on becomes zero.
  OsStatus all;
  VELMORA_EACH_OPEN_INDEX(format, file) {
    std::size_t size = format.entrySize;
    std::uint8_t* buffer = buffers_[static_cast<std::size_t>(format.kind)].get();
    long got = readAt(file, slot * static_cast<std::int64_t>(size), buffer, kEntriesPerWrite * size);
    if (got <= 0) continue;
    bool changed = false;
    for (std::size_t i = 0; (i + 1) * size <= static_cast<std::size_t>(got); ++i) {
      if (format.blockOf(buffer + i * size) < fromBlock) continue;
      std::memset(buffer + i * size, 0, size);
      changed = true;
    }
    std::size_t bytes = static_cast<std::size_t>(got) / size * size;
    if (!changed) continue;
    OsStatus zeroed = wroteAll(writeAt(file, slot * static_cast<std::int64_t>(size), buffer, bytes), bytes);
    if (all.ok()) all = zeroed;
  }
  return all;
}

void IndexFiles::cutBack() {
  dropSlots();
  for (std::size_t i = 0; i < kIndexKinds; ++i) {
    cutBackTo(files_[i], lengthsBefore_[i]);
    lengthsBefore_[i] = -1;
  }
}

OsStatus IndexFiles::flush(const char** failedSuffix) {
  VELMORA_EACH_OPEN_INDEX(format, file) {
    OsStatus flushed = commitFileData(file);
    if (flushed.ok()) continue;
    if (failedSuffix) *failedSuffix = format.suffix;
    return flushed;
  }
  return OsStatus();
}

OsStatus IndexFiles::save(std::int64_t low, std::int64_t firstNumber, std::size_t count, std::int64_t staleFromBlock,
                      RecordedCommit* commit) {
  dropSlots();
  // The look behind the stale slots reads into the index's buffer.
  takeBuffers();
  std::int64_t firstSlot = firstNumber - low;
  std::int64_t staleSlot = firstSlot + static_cast<std::int64_t>(count);
  // One index: its length, and its bytes from the first slot written to the
  // last one written or zeroed, as far as the file reaches.
  for (const IndexFormat& format : kIndexFormats) {
    RecordedIndex saved = recordedIndex(*commit, format.kind);
    saved.saved->clear();
    *saved.length = -1;
    *saved.savedAt = 0;
    FileHandle file = files_[static_cast<std::size_t>(format.kind)];
    if (file == kNoFile) continue;
    OsResult<std::int64_t> length = seekToEnd(file);
    *saved.length = length.value();
    if (*saved.length < 0) return length.status();
    std::size_t size = format.entrySize;
    std::int64_t entry = static_cast<std::int64_t>(size);
    std::int64_t end = staleSlot * entry;
    if (staleFromBlock > 0) {
      std::uint8_t* buffer = buffers_[static_cast<std::size_t>(format.kind)].get();
      OsResult<long> got = readAt(file, staleSlot * entry, buffer, kEntriesPerWrite * size);
      if (got < 0) return got.status();
      for (std::size_t i = 0; (i + 1) * size <= static_cast<std::size_t>(got); ++i) {
        if (format.blockOf(buffer + i * size) >= staleFromBlock) {
          end = (staleSlot + static_cast<std::int64_t>(i) + 1) * entry;
        }
      }
    }
    *saved.savedAt = firstSlot * entry;
    if (end > *saved.length) end = *saved.length;
    if (end <= *saved.savedAt) continue;
    saved.saved->resize(static_cast<std::size_t>(end - *saved.savedAt));
    OsResult<long> read = readAt(file, *saved.savedAt, saved.saved->data(), saved.saved->size());
    // A read short of what the length promised (a file cut under it) has no
    // reason of its own: it is told as every failure without one.
    if (read.value() != static_cast<long>(saved.saved->size())) {
      return OsStatus::failed(read.error() != 0 ? read.error() : ENOSPC);
    }
  }
  return OsStatus();
}

OsStatus IndexFiles::restore(const RecordedCommit& commit) {
  dropSlots();
  for (std::size_t i = 0; i < kIndexKinds; ++i) lengthsBefore_[i] = -1;
  VELMORA_EACH_OPEN_INDEX(format, file) {
    RecordedIndexView saved = recordedIndex(commit, format.kind);
    if (saved.length < 0) continue;
    if (!saved.saved->empty()) {
      OsStatus written = wroteAll(writeAt(file, saved.savedAt, saved.saved->data(), saved.saved->size()),
                                  saved.saved->size());
      if (!written.ok()) return written;
    }
    if (seekToEnd(file) > saved.length) {
      OsStatus cut = truncateFile(file, saved.length);
      if (!cut.ok()) return cut;
    }
  }
  return OsStatus();
}

void IndexFiles::holdSlots(std::int64_t low, std::int64_t first, std::size_t count) {
  dropSlots();
  const IndexFormat* format = followed();
  if (!format || first < low || count == 0) return;
  takeBuffers();
  if (count > kEntriesPerWrite) count = kEntriesPerWrite;
  std::size_t size = format->entrySize;
  std::int64_t from = first - low;
  long got = readAt(file(format->kind), from * static_cast<std::int64_t>(size),
                    buffers_[static_cast<std::size_t>(format->kind)].get(), count * size);
  if (got < 0) return;
  heldFormat_ = format;
  heldFrom_ = from;
  heldSlots_ = count;
  heldBytes_ = static_cast<std::size_t>(got);
}

const std::uint8_t* IndexFiles::heldEntry(const IndexFormat& format, std::int64_t slot, bool* reaches) const {
  if (heldSlots_ == 0 || &format != heldFormat_ || slot < heldFrom_ ||
      slot - heldFrom_ >= static_cast<std::int64_t>(heldSlots_)) {
    return nullptr;
  }
  std::size_t at = static_cast<std::size_t>(slot - heldFrom_) * format.entrySize;
  *reaches = at + format.entrySize <= heldBytes_;
  return buffers_[static_cast<std::size_t>(format.kind)].get() + at;
}

std::int64_t IndexFiles::blockOf(std::int64_t n, std::int64_t low, bool killedToo) const {
  const IndexFormat* format = followed();
  if (n < low || !format) return 0;
  std::uint8_t read[kLargestIndexEntry];
  bool reaches = false;
  const std::uint8_t* entry = heldEntry(*format, n - low, &reaches);
  if (!entry) {
    std::int64_t size = static_cast<std::int64_t>(format->entrySize);
    reaches = readAt(file(format->kind), (n - low) * size, read, format->entrySize) == size;
    entry = read;
  }
  if (!reaches) return 0;
  std::int64_t block = format->blockOf(entry);
  return killedToo && block < 0 ? -block : block;
}

std::int64_t IndexFiles::idxNumberAt(std::int64_t n, std::int64_t low) const {
  if (n < low) return -1;
  VELMORA_EACH_OPEN_INDEX(format, file) {
    if (!format.numberOf) continue;
    std::uint8_t read[kLargestIndexEntry];
    bool reaches = false;
    const std::uint8_t* entry = heldEntry(format, n - low, &reaches);
    if (!entry) {
      std::int64_t size = static_cast<std::int64_t>(format.entrySize);
      reaches = readAt(file, (n - low) * size, read, format.entrySize) == size;
      entry = read;
    }
    if (!reaches) return -1;
    return format.numberOf(entry);
  }
  return -1;
}

OsStatus IndexFiles::setKilled(std::int64_t n, std::int64_t low, std::int32_t block, bool killed,
                               const char** failedSuffix) {
  dropSlots();
  VELMORA_EACH_OPEN_INDEX(format, file) {
    std::uint8_t field[kLargestIndexEntry];
    format.encodeBlock(killed ? -static_cast<std::int64_t>(block) : block, field);
    std::int64_t at = (n - low) * static_cast<std::int64_t>(format.entrySize) +
                      static_cast<std::int64_t>(format.blockFieldAt);
    OsStatus written = wroteAll(writeAt(file, at, field, format.blockFieldSize), format.blockFieldSize);
    if (!written.ok()) {
      *failedSuffix = format.suffix;
      return written;
    }
  }
  return OsStatus();
}

#undef VELMORA_EACH_OPEN_INDEX

}  // namespace velmora
