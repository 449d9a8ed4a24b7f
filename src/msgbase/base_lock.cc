#include "msgbase/base_lock.h"

#include "msgbase/format.h"
#include "platform/process.h"

namespace velmora {

Result<bool> lockBaseWithRetries(FileHandle base, const LockNotice& notice) {
  for (int attempt = 1;; ++attempt) {
    if (lockRange(base, base_header::kLockOffset, base_header::kLockLength)) return true;
    if (attempt > kLockRetries) return false;
    if (notice) VELMORA_TRY(notice(attempt));
    // A stop signal ends the wait: the caller sees a refusal and asks why.
    if (stopRequested()) return false;
  }
}

}  // namespace velmora
