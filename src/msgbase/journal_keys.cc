/*
 * Keeps an on-disk hash table from 64-bit keys to the offsets of journal lines. The open call
 * accepts a table only if its header fits both the table file and the journal, and its return
 * value tells the caller where reading the journal itself must begin. Lookups then probe the file
 * in small chunks, without loading it. An update merges the open table's entries with the new
 * lines into a larger image, swaps that in and opens it again, so open must come before update or
 * the old entries are not carried over.
 */
#include "msgbase/journal_keys.h"

#include <cerrno>
#include <cstring>

#include "platform/file_stamp.h"

namespace velmora {

namespace {

using namespace key_table;

// Built byte by byte, so the result does not depend on the host's byte order or on alignment:
// bytes 01 02 and six zeros give 0x0201, 513.
std::uint64_t get64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void put64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// The journal's up to 64 bytes before `covered`, zeros before them.
bool readTail(FileHandle journal, std::int64_t covered, std::uint8_t tail[kTailLength]) {
  std::memset(tail, 0, kTailLength);
  // A short journal fills the end of the buffer: with covered = 10, from is 0 and the ten bytes
  // land at tail[54] to tail[63].
  std::int64_t from = covered > kTailLength ? covered - kTailLength : 0;
  std::size_t count = static_cast<std::size_t>(covered - from);
  return readAt(journal, from, tail + (kTailLength - count), count) == static_cast<long>(count);
}

}  // namespace

JournalKeys::~JournalKeys() { close(); }

void JournalKeys::close() {
  closeFile(file_);
  file_ = kNoFile;
  slots_ = 0;
  used_ = 0;
}

std::int64_t JournalKeys::open(const std::string& path, FileHandle journal) {
  close();
  FileHandle file = openHostReadOnly(path.c_str());
  if (file == kNoFile) return 0;
  std::uint8_t header[kHeaderSize];
  std::uint8_t tail[kTailLength];
  FileStamp stamp;
  bool valid = readAt(file, 0, header, sizeof header) == kHeaderSize &&
               std::memcmp(header + kMagic, kMagicText, kMagicLength) == 0 && readFileStamp(journal, &stamp);
  std::uint64_t slots = valid ? get64(header + kSlots) : 0;
  std::int64_t covered = valid ? static_cast<std::int64_t>(get64(header + kCovered)) : 0;
  // The order matters: stamp is filled only when the first checks passed, slots is bounded before
  // it is multiplied into a file length, and covered is checked against the journal's length
  // before the tail is read there. At most half the slots may be used, so a probe meets an empty
  // one.
  valid = valid && get64(header + kDevice) == stamp.device && get64(header + kInode) == stamp.inode &&
          covered > 0 && covered <= stamp.length && slots > 0 && slots <= (std::uint64_t{1} << 40) &&
          (slots & (slots - 1)) == 0 && get64(header + kUsed) <= slots / 2 &&
          fileLength(file) == kHeaderSize + static_cast<std::int64_t>(slots) * kSlotSize &&
          readTail(journal, covered, tail) && std::memcmp(tail, header + kTail, kTailLength) == 0;
  if (!valid) {
    closeFile(file);
    return 0;
  }
  file_ = file;
  slots_ = slots;
  used_ = get64(header + kUsed);
  return covered;
}

void JournalKeys::find(std::uint64_t key, std::vector<std::int64_t>* offsets) const {
  if (file_ == kNoFile) return;
  constexpr std::uint64_t kChunk = 8;
  std::uint8_t chunk[kChunk * kSlotSize];
  std::uint64_t slot = key & (slots_ - 1);
  // No run of filled slots is longer than the slots used: a damaged table
  // is never read further than that.
  std::uint64_t most = used_ + 1 < slots_ ? used_ + 1 : slots_;
  for (std::uint64_t looked = 0; looked < most;) {
    // A chunk stops at the table's end and the mask below wraps to slot 0: from slot 1020 of 1024,
    // four slots are read, then the probe goes on at 0.
    std::uint64_t count = slots_ - slot < kChunk ? slots_ - slot : kChunk;
    long size = static_cast<long>(count * kSlotSize);
    if (readAt(file_, kHeaderSize + static_cast<std::int64_t>(slot) * kSlotSize, chunk,
               static_cast<std::size_t>(size)) != size) {
      return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t stored = get64(chunk + i * kSlotSize + kSlotKey);
      // An empty slot ends the key's run. Offsets found before a failed read stay in the list.
      if (stored == 0) return;
      if (stored == key) offsets->push_back(static_cast<std::int64_t>(get64(chunk + i * kSlotSize + kSlotOffset)));
    }
    looked += count;
    slot = (slot + count) & (slots_ - 1);
  }
}

bool JournalKeys::update(const std::string& path, FileHandle journal, std::int64_t covered,
                         const std::vector<KeyedLine>& lines) {
  return rebuild(path, journal, covered, lines);
}

// The table is written whole into a new file beside it, written out to the
// disk, and put in its place: a reader has either the old or the new one.
bool JournalKeys::rebuild(const std::string& path, FileHandle journal, std::int64_t covered,
                          const std::vector<KeyedLine>& lines) {
  std::vector<KeyedLine> all;
  all.reserve(static_cast<std::size_t>(used_) + lines.size());
  // Without an open table, `lines` must hold every line up to `covered`, since nothing else is put
  // in.
  if (file_ != kNoFile) {
    std::vector<std::uint8_t> old(static_cast<std::size_t>(slots_) * kSlotSize);
    if (readAt(file_, kHeaderSize, old.data(), old.size()) != static_cast<long>(old.size())) return false;
    for (std::uint64_t i = 0; i < slots_; ++i) {
      std::uint64_t key = get64(old.data() + i * kSlotSize + kSlotKey);
      if (key != 0) all.emplace_back(key, static_cast<std::int64_t>(get64(old.data() + i * kSlotSize + kSlotOffset)));
    }
  }
  all.insert(all.end(), lines.begin(), lines.end());
  // Doubling keeps the count a power of two, which the masks need, and the table at most half
  // full: 600 lines need 1200 slots and get 2048.
  std::uint64_t slots = 1024;
  while (slots < 2 * static_cast<std::uint64_t>(all.size())) slots *= 2;
  std::vector<std::uint8_t> table(kHeaderSize + static_cast<std::size_t>(slots) * kSlotSize, 0);
  std::memcpy(table.data() + kMagic, kMagicText, kMagicLength);
  FileStamp stamp;
  if (!readFileStamp(journal, &stamp) || !readTail(journal, covered, table.data() + kTail)) return false;
  put64(table.data() + kDevice, stamp.device);
  put64(table.data() + kInode, stamp.inode);
  put64(table.data() + kCovered, static_cast<std::uint64_t>(covered));
  put64(table.data() + kSlots, slots);
  put64(table.data() + kUsed, all.size());
  std::uint8_t* slotsAt = table.data() + kHeaderSize;
  // Keys must not be zero, or their slot would still look empty. Lines of equal key each take a
  // slot of their own.
  for (const KeyedLine& line : all) {
    std::uint64_t slot = line.first & (slots - 1);
    while (get64(slotsAt + slot * kSlotSize + kSlotKey) != 0) slot = (slot + 1) & (slots - 1);
    put64(slotsAt + slot * kSlotSize + kSlotKey, line.first);
    put64(slotsAt + slot * kSlotSize + kSlotOffset, static_cast<std::uint64_t>(line.second));
  }
  std::string fresh = path + ".new";
  removeFile(fresh.c_str());
  FileHandle file = createNewFile(fresh.c_str());
  if (file == kNoFile) return false;
  // The data is committed before the rename, so the name never passes to a table whose write or
  // commit failed.
  bool written = writeAt(file, 0, table.data(), table.size()) == static_cast<long>(table.size()) &&
                 commitFileData(file);
  closeFile(file);
  if (!written || !replaceFile(fresh.c_str(), path.c_str())) {
    removeFile(fresh.c_str());
    return false;
  }
  // Until here file_ is still the old table; opening closes it and runs the new one through the
  // same checks a reader makes.
  return open(path, journal) == covered;
}

}  // namespace velmora
