#include "answer/header_index.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

static_assert(sizeof(HeaderEntry) == 32, "an entry takes 32 bytes of the arena");

// The first sixteen bytes of a name as two big-endian numbers (zeros behind
// a shorter name), compared first to last: they order as the names do, a
// name that is the start of another giving a key not above its.
struct NameKey {
  std::uint64_t high;
  std::uint64_t low;
  bool operator<(const NameKey& other) const {
    return high != other.high ? high < other.high : low < other.low;
  }
};
constexpr std::size_t kNameKeyBytes = 16;

bool validLog(int log) { return log >= 0 && log < kFileListSize; }

// Names compare byte for byte as unsigned bytes; a name that is the start
// of another comes before it.
int compareNames(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  int order = std::memcmp(a, b, std::min(aLength, bLength));
  if (order != 0) return order;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

NameKey nameKey(const char* name, std::size_t length) {
  NameKey key{0, 0};
  for (std::size_t i = 0; i < kNameKeyBytes; ++i) {
    std::uint64_t byte = i < length ? static_cast<unsigned char>(name[i]) : 0u;
    std::uint64_t& half = i < 8 ? key.high : key.low;
    half = (half << 8) | byte;
  }
  return key;
}

}  // namespace

// The tables of all logs. The arrays carry no initial values, so that
// taking them from the heap touches none of their pages.
struct HeaderIndex::Tables {
  // The logs' segments lie one after the other from the arena's start.
  HeaderEntry arena[kHeaderArenaEntries];
  // Beside every segment, at the same places: its entries' positions in the
  // order of their names, and for each entry the last one up to it that is
  // not starred. Both hold positions inside the segment, so they move with it.
  std::uint32_t byName[kHeaderArenaEntries];
  std::uint32_t lastPlain[kHeaderArenaEntries];
  // Beside the name order, for each of its places, the key of that entry's
  // name: the search for a sender runs over these dense bytes, not the
  // scattered entries.
  NameKey nameKeys[kHeaderArenaEntries];
  // What findSenderEntries hands out.
  std::uint32_t senderEntries[kHeaderArenaEntries];
  std::size_t arenaUsed = 0;
  LogIndex indexes[kFileListSize];
  // The log being gathered lost its headers when the arena ran full.
  bool gatherFailed = false;
};

// Default-initialised, not value-initialised: the arrays stay untouched.
HeaderIndex::HeaderIndex() : tables_(new Tables) {}
HeaderIndex::~HeaderIndex() = default;

// Removes the segment of `log`, moving the segments behind it forward.
void HeaderIndex::dropSegment(int log) {
  Tables& t = *tables_;
  LogIndex& index = t.indexes[log];
  if (index.count > 0) {
    std::size_t end = index.first + index.count;
    std::memmove(t.arena + index.first, t.arena + end, (t.arenaUsed - end) * sizeof(HeaderEntry));
    std::memmove(t.byName + index.first, t.byName + end, (t.arenaUsed - end) * sizeof t.byName[0]);
    std::memmove(t.lastPlain + index.first, t.lastPlain + end, (t.arenaUsed - end) * sizeof t.lastPlain[0]);
    std::memmove(t.nameKeys + index.first, t.nameKeys + end, (t.arenaUsed - end) * sizeof t.nameKeys[0]);
    t.arenaUsed -= index.count;
    for (LogIndex& other : t.indexes) {
      if (&other != &index && other.count > 0 && other.first > index.first) {
        other.first -= index.count;
      }
    }
  }
  index = LogIndex{};
  index.first = static_cast<std::uint32_t>(t.arenaUsed);
}

// Builds the name order, its keys and the last-plain table of a finished
// segment.
void HeaderIndex::orderSegment(const LogIndex& index) {
  Tables& t = *tables_;
  const HeaderEntry* entries = t.arena + index.first;
  std::uint32_t* order = t.byName + index.first;
  std::uint32_t* plain = t.lastPlain + index.first;
  std::uint32_t last = kNoEntry;
  for (std::uint32_t i = 0; i < index.count; ++i) {
    order[i] = i;
    if (!entries[i].starred) last = i;
    plain[i] = last;
  }
  std::sort(order, order + index.count, [entries](std::uint32_t a, std::uint32_t b) {
    int byNames = compareNames(entries[a].name, entries[a].nameLength, entries[b].name,
                               entries[b].nameLength);
    return byNames != 0 ? byNames < 0 : a < b;
  });
  NameKey* keys = t.nameKeys + index.first;
  for (std::uint32_t i = 0; i < index.count; ++i) {
    keys[i] = nameKey(entries[order[i]].name, entries[order[i]].nameLength);
  }
}


std::uint32_t HeaderIndex::findSenderEntries(const LogIndex& index, const char* sender,
                                const std::uint32_t** positions) {
  Tables& t = *tables_;
  *positions = t.senderEntries;
  std::size_t senderLength = std::strlen(sender);
  // An empty sender names nobody, and no kept name is longer than this.
  if (senderLength == 0 || senderLength > kHeaderNameKept) return 0;
  const HeaderEntry* entries = t.arena + index.first;
  const std::uint32_t* order = t.byName + index.first;
  // The names that begin with the sender lie together in the name order,
  // from the first name not below the sender on. Every name below the
  // sender's key is below the sender, so the search of the names starts
  // there; a sender of sixteen bytes or fewer is found by its key alone, a
  // longer one among the names that share its key.
  const NameKey* keys = t.nameKeys + index.first;
  NameKey senderKey = nameKey(sender, senderLength);
  const NameKey* keyFrom = std::lower_bound(keys, keys + index.count, senderKey);
  const std::uint32_t* from = order + (keyFrom - keys);
  if (senderLength > kNameKeyBytes) {
    const std::uint32_t* high =
        order + (std::upper_bound(keyFrom, keys + index.count, senderKey) - keys);
    from = std::lower_bound(from, high, sender, [&](std::uint32_t at, const char* s) {
      return compareNames(entries[at].name, entries[at].nameLength, s, senderLength) < 0;
    });
  }
  std::uint32_t count = 0;
  for (const std::uint32_t* at = from; at < order + index.count; ++at) {
    const HeaderEntry& entry = entries[*at];
    if (entry.nameLength < senderLength || std::memcmp(entry.name, sender, senderLength) != 0) {
      break;
    }
    t.senderEntries[count++] = *at;
  }
  std::sort(t.senderEntries, t.senderEntries + count);
  return count;
}

std::uint32_t HeaderIndex::lastPlainEntry(const LogIndex& index, std::uint32_t position) const {
  const Tables& t = *tables_;
  if (position >= index.count) return kNoEntry;
  return t.lastPlain[index.first + position];
}

const LogIndex* HeaderIndex::findLogIndex(int log, const FileStamp& stamp) const {
  const Tables& t = *tables_;
  if (!validLog(log) || !t.indexes[log].valid) return nullptr;
  return sameFileStamp(t.indexes[log].stamp, stamp) ? &t.indexes[log] : nullptr;
}

const HeaderEntry* HeaderIndex::logIndexEntries(const LogIndex& index) const {
  return tables_->arena + index.first;
}

void HeaderIndex::beginLogIndex(int log) {
  Tables& t = *tables_;
  if (!validLog(log)) return;
  dropSegment(log);
  t.gatherFailed = false;
}

void HeaderIndex::addLogHeader(int log, std::uint32_t record, bool starred, const char* name,
                  std::size_t nameLength) {
  Tables& t = *tables_;
  if (!validLog(log) || t.gatherFailed) return;
  LogIndex& index = t.indexes[log];
  // The log being gathered is always the last segment.
  if (t.arenaUsed >= kHeaderArenaEntries || index.first + index.count != t.arenaUsed) {
    t.gatherFailed = true;
    return;
  }
  HeaderEntry& entry = t.arena[t.arenaUsed++];
  ++index.count;
  entry.record = record;
  entry.starred = starred;
  if (nameLength > kHeaderNameKept) nameLength = kHeaderNameKept;
  entry.nameLength = static_cast<std::uint8_t>(nameLength);
  std::memset(entry.name, 0, sizeof entry.name);
  if (nameLength > 0) std::memcpy(entry.name, name, nameLength);
}

void HeaderIndex::finishLogIndex(int log, const FileStamp& stamp, std::uint32_t recordCount, bool complete) {
  Tables& t = *tables_;
  if (!validLog(log)) return;
  if (!complete || t.gatherFailed) {
    dropSegment(log);
    return;
  }
  LogIndex& index = t.indexes[log];
  index.valid = true;
  index.stamp = stamp;
  index.recordCount = recordCount;
  orderSegment(index);
}

std::size_t HeaderIndex::entriesInUse() const { return tables_->arenaUsed; }

}  // namespace velmora
