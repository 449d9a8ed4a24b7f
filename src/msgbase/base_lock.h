// The lock on bytes 16-21 of a message base, taken the way every program of
// this system takes it: without waiting, again a few times within a few tens
// of milliseconds (a board or another writer holds it only for a moment),
// and then again after each refusal, with the lock notice's pause between
// attempts.
#pragma once

#include <functional>

#include "core/failure.h"
#include "platform/files.h"

namespace velmora {

/// Attempts after the first before a program gives up on a locked base.
constexpr int kLockRetries = 30;

/// The quick attempts after a refusal, before the first notice: the pauses
/// before each, in milliseconds (31 ms in all).
constexpr unsigned kQuickLockPauses[] = {1, 2, 4, 8, 16};
/// The line a program that draws no screen writes on standard error, after
/// its name, when it begins to wait for a locked base, so that a log
/// explains the delay.
constexpr char kLockWaitText[] = "message base locked, retrying for 30 s";
static_assert(kLockRetries == 30, "kLockWaitText names the retries");

/// Called after each refused lock with the retry number (1 to 30), before
/// the next attempt: velmora shows the notice on the screen, which waits
/// its second there; velmora-base waits the second itself. A failure it
/// returns (a window that cannot open) ends the attempts.
using LockNotice = std::function<Status(int retry)>;

/// Locks bytes 16-21 of `base`: a first attempt and the quick ones after
/// kQuickLockPauses, then up to kLockRetries attempts, `notice` before each
/// (when given). Any refusal counts as the base being
/// in use. True when locked; false when the last attempt was refused too,
/// or at once when a stop signal came during the wait (stopRequested()); the
/// notice's failure when it fails.
Result<bool> lockBaseWithRetries(FileHandle base, const LockNotice& notice);

/// The lock on bytes 16-21 held as a scope: taken by take(), released by
/// release() or, at the latest, when the object goes, so that no early
/// return has to release it by hand. Declared after the object that holds
/// the base's handle, it goes first and unlocks before the handle closes.
class HeldBaseLock {
 public:
  HeldBaseLock() = default;
  ~HeldBaseLock() { release(); }
  HeldBaseLock(const HeldBaseLock&) = delete;
  HeldBaseLock& operator=(const HeldBaseLock&) = delete;

  /// Locks `base` as lockBaseWithRetries does; true when it is held.
  Result<bool> take(FileHandle base, const LockNotice& notice);
  /// Whether the lock is held.
  bool held() const { return base_ != kNoFile; }
  /// Unlocks, once; harmless when nothing is held.
  void release();

 private:
  FileHandle base_ = kNoFile;
};

/// Opens the base at `path` for reading and writing. Another program that
/// holds it open and denies writing (on Windows a sharing violation) holds
/// it like the lock, and is waited for the same way: the quick attempts,
/// then kLockRetries with `notice` before each. kNoFile when the base cannot
/// be opened (errno set), also after the last refusal or at once when a
/// stop signal came during the wait; `*inUse` then says whether it was
/// held.
Result<FileHandle> openBaseWithRetries(const char* path, const LockNotice& notice, bool* inUse);

}  // namespace velmora
