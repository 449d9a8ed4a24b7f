#include "answer/header_index.h"

#include <cstring>

namespace velmora {

namespace {

static_assert(sizeof(HeaderEntry) == 32, "an entry takes 32 bytes of the arena");

// The logs' segments lie one after the other from the arena's start.
HeaderEntry arena[kHeaderArenaEntries];
std::size_t arenaUsed = 0;
LogIndex indexes[kFileListSize];
// The log being gathered lost its headers when the arena ran full.
bool gatherFailed = false;

bool validLog(int log) { return log >= 0 && log < kFileListSize; }

// Removes the segment of `log`, moving the segments behind it forward.
void dropSegment(int log) {
  LogIndex& index = indexes[log];
  if (index.count > 0) {
    std::size_t end = index.first + index.count;
    std::memmove(arena + index.first, arena + end, (arenaUsed - end) * sizeof(HeaderEntry));
    arenaUsed -= index.count;
    for (LogIndex& other : indexes) {
      if (&other != &index && other.count > 0 && other.first > index.first) {
        other.first -= index.count;
      }
    }
  }
  index = LogIndex{};
  index.first = static_cast<std::uint32_t>(arenaUsed);
}

}  // namespace

const LogIndex* findLogIndex(int log, const FileStamp& stamp) {
  if (!validLog(log) || !indexes[log].valid) return nullptr;
  return sameFileStamp(indexes[log].stamp, stamp) ? &indexes[log] : nullptr;
}

const HeaderEntry* logIndexEntries(const LogIndex& index) { return arena + index.first; }

void beginLogIndex(int log) {
  if (!validLog(log)) return;
  dropSegment(log);
  gatherFailed = false;
}

void addLogHeader(int log, std::uint32_t record, bool starred, const char* name,
                  std::size_t nameLength) {
  if (!validLog(log) || gatherFailed) return;
  LogIndex& index = indexes[log];
  // The log being gathered is always the last segment.
  if (arenaUsed >= kHeaderArenaEntries || index.first + index.count != arenaUsed) {
    gatherFailed = true;
    return;
  }
  HeaderEntry& entry = arena[arenaUsed++];
  ++index.count;
  entry.record = record;
  entry.starred = starred;
  if (nameLength > kHeaderNameKept) nameLength = kHeaderNameKept;
  entry.nameLength = static_cast<std::uint8_t>(nameLength);
  std::memset(entry.name, 0, sizeof entry.name);
  if (nameLength > 0) std::memcpy(entry.name, name, nameLength);
}

void finishLogIndex(int log, const FileStamp& stamp, std::uint32_t recordCount, bool complete) {
  if (!validLog(log)) return;
  if (!complete || gatherFailed) {
    dropSegment(log);
    return;
  }
  LogIndex& index = indexes[log];
  index.valid = true;
  index.stamp = stamp;
  index.recordCount = recordCount;
}

void resetLogIndexes() {
  for (LogIndex& index : indexes) index = LogIndex{};
  arenaUsed = 0;
  gatherFailed = false;
}

std::size_t logIndexEntriesInUse() { return arenaUsed; }

}  // namespace velmora
