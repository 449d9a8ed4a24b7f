// velmora-base kill and undelete: the board's kill of a message, and its
// taking back, under the lock on bytes 16-21.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/format.h"
#include "msgbase/index_format.h"
#include "msgbase/mbf.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tool/base_tool.h"

namespace velmora::tool {

namespace {

// The first lock notice tells a waiting sysop why nothing happens.
void noteLockRetry(int retry) {
  if (retry == 1) {
    std::fprintf(stderr, "velmora-base: %s\n", kLockWaitText);
  }
}


// Opens the base and its indexes for kill and undelete, each refusal on
// standard error.
bool openForChange(const std::string& path, OpenBase* files) {
  OsResult<FileHandle> base = openReadWrite(path.c_str());
  files->base = base.value();
  if (files->base == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), base.text());
    return false;
  }
  bool anyIndex = false;
  for (const IndexFormat& format : kIndexFormats) anyIndex = anyIndex || pathExists((path + format.suffix).c_str());
  if (!anyIndex) {
    std::fprintf(stderr, "velmora-base: %s: no index (neither %s%s nor %s%s exists)\n", path.c_str(),
                 path.c_str(), kIndexSuffix, path.c_str(), kIdxSuffix);
    return false;
  }
  Status opened = files->indexes.open(path.c_str());
  if (!opened.ok()) {
    // The cause names the index: ".NDX: " and the system's text.
    const Failure& failure = opened.failure();
    std::fprintf(stderr, "velmora-base: %s%s\n", path.c_str(),
                 failure.cause.empty() ? (": " + failure.text).c_str() : failure.cause.c_str());
    return false;
  }
  // An index that is the base under another name, or two indexes one file,
  // would take the entries into the base's blocks or the other's records.
  FileHandle earlier[kIndexKinds];
  std::size_t earlierCount = 0;
  for (const IndexFormat& format : kIndexFormats) {
    FileHandle index = files->indexes.file(format.kind);
    if (index == kNoFile) continue;
    bool same = isSameFile(index, files->base);
    for (std::size_t i = 0; i < earlierCount; ++i) same = same || isSameFile(index, earlier[i]);
    if (same) {
      std::fprintf(stderr, "velmora-base: %s%s: is the base or its other index under another name\n",
                   path.c_str(), format.suffix);
      return false;
    }
    earlier[earlierCount++] = index;
  }
  return true;
}

// Why message `number` cannot change to killed (`kill`) or back; "" if it can.
std::string refusal(const BaseSummary& summary, const std::vector<MessageRecord>& messages, long number,
                    bool kill, const MessageRecord** found) {
  std::string which = "message " + std::to_string(number);
  if (number < summary.low || number > summary.high) {
    return which + " is outside " + std::to_string(summary.low) + ".." + std::to_string(summary.high);
  }
  *found = nullptr;
  for (const MessageRecord& m : messages) {
    if (m.number != number) continue;
    if (*found) return which + " is in the base twice (velmora-base check tells more)";
    *found = &m;
  }
  const MessageRecord* m = *found;
  if (!m) return which + " is not in the base";
  if (!m->active && !m->killed) return which + " has no active message header (velmora-base check tells more)";
  if (kill && m->killed) return which + " is killed already";
  if (!kill && !m->killed) return which + " is not killed";
  std::int64_t slot = static_cast<std::int64_t>(number) - summary.low;
  if (summary.ndxPresent) {
    std::int32_t entry = slot < static_cast<std::int64_t>(summary.index.size())
                             ? summary.index[static_cast<std::size_t>(slot)] : 0;
    if (entry != m->block && entry != -m->block) {
      return which + ": its .NDX entry does not point at it (velmora-base check tells more)";
    }
  }
  if (summary.idxPresent) {
    std::int64_t offset = (static_cast<std::int64_t>(m->block) - 1) * kBlockSize;
    std::int64_t stored = slot < static_cast<std::int64_t>(summary.idx.size())
                              ? summary.idx[static_cast<std::size_t>(slot)].offset : 0;
    if (stored != offset && stored != -offset) {
      return which + ": its .IDX record does not point at it (velmora-base check tells more)";
    }
  }
  return "";
}

}  // namespace

LockNotice waitingNotice() {
  return [](int retry) {
    pauseUnlessStopped(1000);
    noteLockRetry(retry);
    return Status();
  };
}

bool lockForChange(const std::string& path, const OpenBase& files, HeldBaseLock* lock) {
  Result<bool> locked = lock->take(files.base, waitingNotice());
  if (locked.ok() && locked.value()) return true;
  std::fprintf(stderr, "velmora-base: %s: message base still locked after %d retries; nothing was changed\n",
               path.c_str(), kLockRetries);
  return false;
}

namespace {

// The numbers of a kill or undelete, each once; false after the usage
// error.
bool parseNumbers(const std::vector<std::string>& numberTexts, bool kill, std::vector<long>* numbers) {
  for (const std::string& text : numberTexts) {
    long n = 0;
    if (!parseCount(text.c_str(), kMaxMessageNumber, &n)) {
      usageError(((kill ? "kill" : "undelete") + std::string(" needs message numbers")).c_str());
      return false;
    }
    if (std::find(numbers->begin(), numbers->end(), n) == numbers->end()) numbers->push_back(n);
  }
  return true;
}

// The messages of `numbers` (never empty), each as the base holds it; none
// after a line on standard error for each that cannot change.
std::vector<const MessageRecord*> findTargets(const std::string& path, const BaseSummary& summary,
                                              const std::vector<MessageRecord>& messages,
                                              const std::vector<long>& numbers, bool kill) {
  std::vector<const MessageRecord*> targets;
  int refused = 0;
  for (long n : numbers) {
    const MessageRecord* m = nullptr;
    std::string why = refusal(summary, messages, n, kill, &m);
    if (!why.empty()) {
      std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), why.c_str());
      ++refused;
    }
    targets.push_back(m);
  }
  if (refused == 0) return targets;
  std::fprintf(stderr, "velmora-base: %s: nothing was changed\n", path.c_str());
  return {};
}

// The changes themselves: each message's active flag and its index entries,
// then the active count, then base and indexes written out to the disk.
// The reason when a write fails, and the failing file's suffix ("" the
// base) in `*what`.
OsStatus writeKilled(OpenBase& files, const BaseSummary& summary, const std::vector<const MessageRecord*>& targets,
                     bool kill, const char** what) {
  *what = "";
  for (const MessageRecord* m : targets) {
    std::uint8_t flag = kill ? message_header::kKilled : message_header::kActive;
    std::int64_t at = (static_cast<std::int64_t>(m->block) - 1) * kBlockSize + message_header::kActiveFlag;
    OsStatus flagged = wroteAll(writeAt(files.base, at, &flag, 1), 1);
    if (!flagged.ok()) return flagged;
    OsStatus marked = files.indexes.setKilled(m->number, summary.low, m->block, kill, what);
    if (!marked.ok()) return marked;
  }
  std::int64_t active = static_cast<std::int64_t>(summary.active) +
                        (kill ? -1 : 1) * static_cast<std::int64_t>(targets.size());
  if (active < 0) active = 0;
  if (active > INT32_MAX) active = INT32_MAX;
  std::uint8_t count[kMbfSize];
  longToMbf(static_cast<std::int32_t>(active), count);
  OsStatus counted = wroteAll(writeAt(files.base, base_header::kActive, count, sizeof count), sizeof count);
  if (!counted.ok()) return counted;
  OsStatus flushed = commitFile(files.base);
  if (!flushed.ok()) return flushed;
  return files.indexes.flush(what);
}

}  // namespace

// kill and undelete: under the lock, every number is checked first, and only
// when all of them can change is anything written: the active flags, the
// index entries, then the active count in the BaseHeader, as the writer
// announces a change last. The files are written out to the disk before
// the unlock, as after a posting.
int changeKilled(const std::string& path, const std::vector<std::string>& numberTexts, bool kill) {
  std::vector<long> numbers;
  if (!parseNumbers(numberTexts, kill, &numbers)) return kToolError;
  OpenBase files;
  if (!openForChange(path, &files)) return kToolError;
  HeldBaseLock lock;
  if (!lockForChange(path, files, &lock)) return kToolError;
  // Read under the lock: what the board wrote up to now counts.
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  std::vector<const MessageRecord*> targets = findTargets(path, summary, messages, numbers, kill);
  if (targets.empty()) return kToolInconsistent;
  const char* what = "";
  OsStatus written = writeKilled(files, summary, targets, kill, &what);
  if (!written.ok()) {
    std::fprintf(stderr, "velmora-base: %s%s: %s\n", path.c_str(), what, written.text());
    return kToolError;
  }
  lock.release();
  for (const MessageRecord* m : targets) {
    std::printf("%s: message %d %s\n", path.c_str(), m->number, kill ? "killed" : "undeleted");
  }
  return kToolOk;
}

}  // namespace velmora::tool
