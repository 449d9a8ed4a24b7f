// The key table of a journal: a file beside it (the journal's path with
// ".keys" appended) that says, for the journal's lines up to an offset,
// where the lines of each key lie, so that a run need not read a journal of
// a year of daily runs (a million lines, 650 MB) to know what it holds.
//
// It is only a cache: everything in it comes from the journal, a run that
// finds it missing, damaged or stale reads the journal itself, and it is
// written only when the journal has grown by kKeyTableStep bytes since it
// covered it (so a small journal never gets one). Stale means: made for
// another file (the journal's device and inode differ: a prune or an editor
// put a new file in its place), covering more than the journal holds, or
// the journal's bytes just before the covered end not the ones it saw there.
// A slot that points at a line of another key costs a look and proves
// nothing: a line counts only once it is read from the journal itself and
// names the key; a line the table does not have is read from the journal
// behind the covered end. A slot that is missing would post a message
// twice, so the slots are written out to the disk before the header that
// covers them.
//
// The layout, little-endian:
//   0  16  magic "VELMORA KEYS 1\n" and a zero byte
//   16  8  the journal's device
//   24  8  the journal's inode
//   32  8  covered: the journal's lines before this offset are in the table
//   40  8  the number of slots, a power of two
//   48  8  the number of slots used (at most half of them)
//   56  8  zero
//   64 64  the journal's (up to) 64 bytes before `covered`, zeros before them
//   128    the slots, 16 bytes each: the first 64 bits of a key (a key whose
//          first bits are all zero is stored as 1; 0 is an empty slot) and
//          the offset of its line in the journal. Open addressing: a key's
//          slots follow its home slot (its bits modulo the slot count) up to
//          the next empty one.
// The table is changed under the journal's lock only; readers take none: a
// slot written meanwhile names a line behind what they read from the
// journal itself, and a table made anew replaces the old one by a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace velmora {

namespace key_table {
constexpr int kMagic = 0;
constexpr int kMagicLength = 16;
constexpr int kDevice = 16;
constexpr int kInode = 24;
constexpr int kCovered = 32;
constexpr int kSlots = 40;
constexpr int kUsed = 48;
constexpr int kReserved = 56;
constexpr int kTail = 64;
constexpr int kTailLength = 64;
constexpr int kHeaderSize = 128;
constexpr int kSlotSize = 16;
constexpr int kSlotKey = 0;
constexpr int kSlotOffset = 8;
static_assert(kDevice == kMagic + kMagicLength && kInode == kDevice + 8 && kCovered == kInode + 8 &&
              kSlots == kCovered + 8 && kUsed == kSlots + 8 && kReserved == kUsed + 8 &&
              kTail == kReserved + 8 && kHeaderSize == kTail + kTailLength);
static_assert(kSlotOffset == kSlotKey + 8 && kSlotSize == kSlotOffset + 8);
inline constexpr char kMagicText[kMagicLength + 1] = "VELMORA KEYS 1\n";
static_assert(sizeof kMagicText == kMagicLength + 1);
}  // namespace key_table

/// The journal grows by this much before its table is written anew: what
/// lies behind the table's covered end is read from the journal itself.
constexpr std::int64_t kKeyTableStep = std::int64_t{4} << 20;

/// A key's first 64 bits and the offset of one of its lines.
using KeyedLine = std::pair<std::uint64_t, std::int64_t>;

class JournalKeys {
 public:
  JournalKeys() = default;
  ~JournalKeys();
  JournalKeys(const JournalKeys&) = delete;
  JournalKeys& operator=(const JournalKeys&) = delete;

  /// Opens the table at `path` for the open journal `journal`; the offset
  /// up to which it covers the journal's lines, or 0 when there is none or
  /// it is stale (then nothing is looked up in it).
  std::int64_t open(const std::string& path, FileHandle journal);
  /// Forgets the table.
  void close();
  /// The journal offsets of the lines the table holds for `key` (its first
  /// 64 bits), added to `offsets`.
  void find(std::uint64_t key, std::vector<std::int64_t>* offsets) const;
  /// Under the journal's lock: makes the table cover the journal up to
  /// `covered` (at a line end), adding `lines` (the lines from the covered
  /// end the table had to `covered`; all of them when it had none), and
  /// writes it out to the disk. False when it cannot be written (the run
  /// goes on without it).
  bool update(const std::string& path, FileHandle journal, std::int64_t covered,
              const std::vector<KeyedLine>& lines);

 private:
  bool rebuild(const std::string& path, FileHandle journal, std::int64_t covered,
               const std::vector<KeyedLine>& lines);

  FileHandle file_ = kNoFile;
  std::uint64_t slots_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace velmora
