// velmora-base kill and undelete: the board's kill of a message, and its
// taking back, under the lock on bytes 16-21.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/format.h"
#include "msgbase/idx_record.h"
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


// The open base and its indexes for kill and undelete.
struct OpenBase {
  FileHandle base = kNoFile, ndx = kNoFile, idx = kNoFile;
  ~OpenBase() {
    closeFile(base);
    closeFile(ndx);
    closeFile(idx);
  }
};

bool openForChange(const std::string& path, OpenBase* files) {
  std::string ndxPath = path + kIndexSuffix, idxPath = path + kIdxSuffix;
  files->base = openReadWrite(path.c_str());
  if (files->base == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), systemErrorText(errno));
    return false;
  }
  for (auto [indexPath, handle] : {std::pair{&ndxPath, &files->ndx}, std::pair{&idxPath, &files->idx}}) {
    if (!pathExists(indexPath->c_str())) continue;
    *handle = openReadWrite(indexPath->c_str());
    if (*handle == kNoFile) {
      std::fprintf(stderr, "velmora-base: %s: %s\n", indexPath->c_str(), systemErrorText(errno));
      return false;
    }
  }
  if (files->ndx == kNoFile && files->idx == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: no index (neither %s nor %s exists)\n", path.c_str(),
                 ndxPath.c_str(), idxPath.c_str());
    return false;
  }
  // An index that is the base under another name, or both indexes one file,
  // would take the entries into the base's blocks or the other's records.
  for (auto [indexPath, handle] : {std::pair{&ndxPath, files->ndx}, std::pair{&idxPath, files->idx}}) {
    if (isSameFile(handle, files->base) || (handle == files->idx && isSameFile(handle, files->ndx))) {
      std::fprintf(stderr, "velmora-base: %s: is the base or its other index under another name\n",
                   indexPath->c_str());
      return false;
    }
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

// kill and undelete: under the lock, every number is checked first, and only
// when all of them can change is anything written: the active flags, the
// index entries, then the active count in the BaseHeader, as the writer
// announces a change last. Then the lock goes and the files are written out
// to the disk, as after a posting.
int changeKilled(const std::string& path, const std::vector<std::string>& numberTexts, bool kill) {
  std::vector<long> numbers;
  for (const std::string& text : numberTexts) {
    long n = 0;
    if (!parseCount(text.c_str(), kMaxMessageNumber, &n)) {
      return usageError(((kill ? "kill" : "undelete") + std::string(" needs message numbers")).c_str());
    }
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  }
  OpenBase files;
  if (!openForChange(path, &files)) return kToolError;
  LockNotice notice = waitingNotice();
  Result<bool> locked = lockBaseWithRetries(files.base, notice);
  if (!locked.ok() || !locked.value()) {
    std::fprintf(stderr, "velmora-base: %s: message base still locked after %d retries; nothing was changed\n",
                 path.c_str(), kLockRetries);
    return kToolError;
  }
  auto unlock = [&] { unlockRange(files.base, base_header::kLockOffset, base_header::kLockLength); };

  // Read under the lock: what the board wrote up to now counts.
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) {
    unlock();
    return kToolError;
  }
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
  if (refused) {
    unlock();
    std::fprintf(stderr, "velmora-base: %s: nothing was changed\n", path.c_str());
    return kToolInconsistent;
  }

  auto failed = [&](const char* what) {
    int failure = errno ? errno : ENOSPC;
    unlock();
    std::fprintf(stderr, "velmora-base: %s%s: %s\n", path.c_str(), what, systemErrorText(failure));
    return kToolError;
  };
  errno = 0;
  for (const MessageRecord* m : targets) {
    std::uint8_t flag = kill ? message_header::kKilled : message_header::kActive;
    std::int64_t at = (static_cast<std::int64_t>(m->block) - 1) * kBlockSize + message_header::kActiveFlag;
    if (writeAt(files.base, at, &flag, 1) != 1) return failed("");
    std::int64_t slot = static_cast<std::int64_t>(m->number) - summary.low;
    if (files.ndx != kNoFile) {
      std::uint8_t entry[kIndexEntrySize];
      longToMbf(kill ? -m->block : m->block, entry);
      if (writeAt(files.ndx, slot * kIndexEntrySize, entry, sizeof entry) != kIndexEntrySize) {
        return failed(kIndexSuffix);
      }
    }
    if (files.idx != kNoFile) {
      std::uint8_t record[idx_record::kSize];
      IdxRecord r = summary.idx[static_cast<std::size_t>(slot)];
      std::int32_t offset = (m->block - 1) * kBlockSize;
      r.offset = kill ? -offset : offset;
      encodeIdxRecord(r, record);
      if (writeAt(files.idx, slot * idx_record::kSize + idx_record::kOffset, record + idx_record::kOffset, 4) != 4) {
        return failed(kIdxSuffix);
      }
    }
  }
  std::int64_t active = static_cast<std::int64_t>(summary.active) +
                        (kill ? -1 : 1) * static_cast<std::int64_t>(targets.size());
  if (active < 0) active = 0;
  if (active > INT32_MAX) active = INT32_MAX;
  std::uint8_t count[kMbfSize];
  longToMbf(static_cast<std::int32_t>(active), count);
  if (writeAt(files.base, base_header::kActive, count, sizeof count) != kMbfSize) return failed("");
  unlock();
  if (!commitFile(files.base)) return failed("");
  if (files.ndx != kNoFile && !commitFile(files.ndx)) return failed(kIndexSuffix);
  if (files.idx != kNoFile && !commitFile(files.idx)) return failed(kIdxSuffix);
  for (const MessageRecord* m : targets) {
    std::printf("%s: message %d %s\n", path.c_str(), m->number, kill ? "killed" : "undeleted");
  }
  return kToolOk;
}


}  // namespace velmora::tool
