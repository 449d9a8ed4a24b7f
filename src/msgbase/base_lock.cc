#include "msgbase/base_lock.h"

#include <cerrno>

#include "msgbase/format.h"
#include "platform/process.h"

namespace velmora {

namespace {

bool tryLock(FileHandle base) {
  return lockRange(base, base_header::kLockOffset, base_header::kLockLength);
}

}  // namespace

Result<bool> lockBaseWithRetries(FileHandle base, const LockNotice& notice) {
  if (tryLock(base)) return true;
  // A board or another writer holds the lock only for a moment: it is
  // usually free again within milliseconds, and a refusal costs the
  // notice's whole second only when the quick attempts were refused too.
  for (unsigned pause : kQuickLockPauses) {
    pauseUnlessStopped(pause);
    if (stopRequested()) return false;
    if (tryLock(base)) return true;
  }
  for (int retry = 1; retry <= kLockRetries; ++retry) {
    if (notice) VELMORA_TRY(notice(retry));
    // A stop signal ends the wait: the caller sees a refusal and asks why.
    if (stopRequested()) return false;
    if (tryLock(base)) return true;
  }
  return false;
}

Result<bool> HeldBaseLock::take(FileHandle base, const LockNotice& notice) {
  release();
  Result<bool> locked = lockBaseWithRetries(base, notice);
  if (locked.ok() && locked.value()) base_ = base;
  return locked;
}

void HeldBaseLock::release() {
  if (base_ == kNoFile) return;
  unlockRange(base_, base_header::kLockOffset, base_header::kLockLength);
  base_ = kNoFile;
}

Result<FileHandle> openBaseWithRetries(const char* path, const LockNotice& notice, bool* inUse) {
  *inUse = false;
  FileHandle file = openReadWrite(path);
  if (file != kNoFile || errno != EBUSY) return file;
  *inUse = true;
  for (unsigned pause : kQuickLockPauses) {
    pauseUnlessStopped(pause);
    if (stopRequested()) return kNoFile;
    file = openReadWrite(path);
    if (file != kNoFile || errno != EBUSY) return file;
  }
  for (int retry = 1; retry <= kLockRetries; ++retry) {
    if (notice) VELMORA_TRY(notice(retry));
    if (stopRequested()) return kNoFile;
    file = openReadWrite(path);
    if (file != kNoFile || errno != EBUSY) return file;
  }
  errno = EBUSY;
  return kNoFile;
}

}  // namespace velmora
