/*
 * Identifies files by device and inode, from a path or an open descriptor, and finds their real
 * paths. Failures return false before the caller's output changes. FileKey and FileIdentity encode
 * the device differently, so compare each only with its own kind.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/dos_path.h"
#include "platform/file_status.h"

namespace velmora {

bool fileKeyOf(const char* path, FileKey* key) {
  struct stat status;
  if (!statOfPath(path, &status)) return false;
  key->device = status.st_dev;
  key->inode = status.st_ino;
  return true;
}

bool fileKeyOfOpenFile(FileHandle file, FileKey* key) {
  struct stat status;
  if (file == kNoFile || ::fstat(static_cast<int>(file), &status) != 0) return false;
  key->device = status.st_dev;
  key->inode = status.st_ino;
  return true;
}

bool realPathOfOpenFile(FileHandle file, std::string* path) {
  if (file == kNoFile) return false;
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(file));
  // realpath allocates the result, hence free. A removed file's link reads as its old path plus "
  // (deleted)", which normally resolves to nothing.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(link, nullptr), &std::free);
  if (!real) return false;
  *path = real.get();
  return true;
}

bool fileIdentityOf(const char* path, FileIdentity* identity) {
  char host[kHostPathSize];
  if (!resolveDosPath(path, host)) return false;
  struct statx status;
  // Flags of 0 follow links, as realpath does below.
  if (::statx(AT_FDCWD, host, 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) return false;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(host, nullptr), &std::free);
  if (!real) return false;
  identity->device = (static_cast<std::uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
  identity->inode = status.stx_ino;
  identity->birth.clear();
  if (status.stx_mask & STATX_BTIME) {
    char birth[48];
    // Nanoseconds are zero-padded: 5 s and 42 ns give "5.000000042", not "5.42".
    std::snprintf(birth, sizeof birth, "%lld.%09u", static_cast<long long>(status.stx_btime.tv_sec),
                  status.stx_btime.tv_nsec);
    identity->birth = birth;
  }
  identity->realPath = real.get();
  return true;
}

}  // namespace velmora
