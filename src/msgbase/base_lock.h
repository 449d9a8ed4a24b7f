// The lock on bytes 16-21 of a message base, taken the way every program of
// this system takes it: without waiting, and again after each refusal, with
// the lock notice's one-second pause between attempts.
#pragma once

#include "platform/files.h"

namespace velmora {

/// Attempts after the first before a program gives up on a locked base.
constexpr int kLockRetries = 30;

/// The line a program that draws no screen writes on standard error, after
/// its name, when it begins to wait for a locked base, so that a log
/// explains the delay.
constexpr char kLockWaitText[] = "message base locked, retrying for 30 s";
static_assert(kLockRetries == 30, "kLockWaitText names the retries");

/// Locks bytes 16-21 of `base`: up to 1 + kLockRetries attempts; after each
/// refused one the lock notice for retry k (1 to 30, showLockNotice, which
/// waits a second) and then `afterRetry(k)` when given. Any refusal counts
/// as the base being in use. False when the last attempt was refused too,
/// or at once when a stop signal came during the wait (stopRequested()).
bool lockBaseWithRetries(FileHandle base, void (*afterRetry)(int retry));

}  // namespace velmora
