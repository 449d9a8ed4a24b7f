#include "msgbase/base_lock.h"

#include "msgbase/format.h"
#include "platform/process.h"
#include "screen/status_screen.h"

namespace velmora {

bool lockBaseWithRetries(FileHandle base, void (*afterRetry)(int retry)) {
  for (int attempt = 1;; ++attempt) {
    if (lockRange(base, base_header::kLockOffset, base_header::kLockLength)) return true;
    if (attempt > kLockRetries) return false;
    showLockNotice(attempt);
    if (afterRetry) afterRetry(attempt);
    // A stop signal ends the wait: the caller sees a refusal and asks why.
    if (stopRequested()) return false;
  }
}

}  // namespace velmora
