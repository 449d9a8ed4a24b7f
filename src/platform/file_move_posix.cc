#include "platform/file_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_path.h"

namespace velmora {

namespace {

// The most suffixes tried before a folder counts as full of one name.
constexpr int kMaxSuffix = 9999;

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The host path of `path`: as given when it exists so, else resolved.
bool hostOf(const char* path, char* out) {
  struct stat st;
  if (std::strlen(path) < kHostPathSize && ::lstat(path, &st) == 0) {
    std::memcpy(out, path, std::strlen(path) + 1);
    return true;
  }
  if (resolveDosPath(path, out)) return true;
  errno = ENAMETOOLONG;
  return false;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The candidate `suffix` (0: none) for `name` in `folder`.
bool candidate(const char* folder, const char* name, int suffix, char* out, std::size_t size) {
  std::size_t folderLength = std::strlen(folder);
  bool slash = folderLength > 0 && folder[folderLength - 1] == '/';
  int n = suffix == 0 ? std::snprintf(out, size, "%s%s%s", folder, slash ? "" : "/", name)
                      : std::snprintf(out, size, "%s%s%s.%d", folder, slash ? "" : "/", name, suffix);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool taken(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 || errno != ENOENT;
}

// Writes the folder's entries out to the disk: a rename or a new file is
// kept across a power failure only then.
void commitFolderOf(const char* path) {
  char folder[kHostPathSize];
  std::size_t length = static_cast<std::size_t>(baseName(path) - path);
  if (length == 0) {
    folder[0] = '.';
    length = 1;
  } else {
    std::memcpy(folder, path, length);
  }
  folder[length] = '\0';
  int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies `from` to the new file `to` (EEXIST when there is one), written
// out to the disk with the source's times; nothing of it is left on failure.
bool copyTo(const char* from, const char* to) {
  int source = openRetrying(from, O_RDONLY, 0);
  if (source < 0) return false;
  struct stat st;
  if (::fstat(source, &st) != 0) {
    int failure = errno;
    ::close(source);
    errno = failure;
    return false;
  }
  int target = openRetrying(to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
  if (target < 0) {
    int failure = errno;
    ::close(source);
    errno = failure;
    return false;
  }
  bool ok = true;
  char block[65536];
  for (;;) {
    long got = readFile(source, block, sizeof block);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (appendToFile(target, block, static_cast<std::size_t>(got)) != got) {
      if (errno == 0) errno = ENOSPC;
      ok = false;
      break;
    }
  }
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(target, times);
    ok = ::fsync(target) == 0;
  }
  int failure = ok ? 0 : (errno != 0 ? errno : EIO);
  if (::close(target) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  ::close(source);
  if (!ok) {
    ::unlink(to);
    errno = failure;
    return false;
  }
  return true;
}

// Renames `from` to `to` within one file system unless `to` is taken
// (EEXIST). Where the file system has no such rename, a second link, taken
// only when the name is free, then the first one removed.
bool renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  int failure = errno;
  if (failure != EINVAL && failure != ENOSYS && failure != ENOTSUP) return false;
  if (::link(from, to) != 0) {
    // No links either (a FAT folder): a copy does it.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) errno = EXDEV;
    return false;
  }
  if (::unlink(from) == 0) return true;
  failure = errno;
  ::unlink(to);
  errno = failure;
  return false;
}

// Across file systems: a copy under a name of its own in the folder of
// `to`, written out, then renamed to `to`, so that the folder never holds a
// part of a file under a name of the run's; only then is `from` removed.
bool copyAcross(const char* from, const char* to) {
  char part[kHostPathSize];
  std::size_t folderLength = static_cast<std::size_t>(baseName(to) - to);
  int n = std::snprintf(part, sizeof part, "%.*s.%s.velmora-part", static_cast<int>(folderLength), to, baseName(to));
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof part) {
    errno = ENAMETOOLONG;
    return false;
  }
  // A part left by a run that was stopped in its copy is its own.
  if (!copyTo(from, part)) {
    if (errno != EEXIST || ::unlink(part) != 0 || !copyTo(from, part)) return false;
  }
  if (!renameNoReplace(part, to)) {
    int failure = errno;
    ::unlink(part);
    errno = failure;
    return false;
  }
  commitFolderOf(to);
  if (::unlink(from) != 0) {
    // Both copies would stand: the copy goes again, the file stays.
    int failure = errno;
    ::unlink(to);
    errno = failure;
    return false;
  }
  return true;
}

// One try of moving `from` to the name `to` without overwriting: true when
// moved, false with errno EEXIST when the name is taken, any other errno
// when the move failed.
bool moveNoReplace(const char* from, const char* to) {
  if (renameNoReplace(from, to)) return true;
  if (errno != EXDEV) return false;
  return copyAcross(from, to);
}

}  // namespace

FileHandle openLogForAppend(const char* path) {
  int fd = openRetrying(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return kNoFile;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isPlainFile(const char* path) {
  char host[kHostPathSize];
  if (!hostOf(path, host)) return false;
  struct stat st;
  return ::lstat(host, &st) == 0 && S_ISREG(st.st_mode);
}

bool moveTarget(const char* file, const char* folder, char* out, std::size_t size) {
  char host[kHostPathSize];
  if (!hostOf(file, host)) return false;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    if (!candidate(folder, baseName(host), suffix, out, size)) return false;
    if (!taken(out)) return true;
  }
  errno = EEXIST;
  return false;
}

bool moveIntoFolder(const char* file, const char* folder, char* movedTo, std::size_t size) {
  char host[kHostPathSize];
  if (!hostOf(file, host)) return false;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    if (!candidate(folder, baseName(host), suffix, movedTo, size)) return false;
    // A name seen taken is passed over without a try.
    if (taken(movedTo)) continue;
    if (moveNoReplace(host, movedTo)) {
      commitFolderOf(movedTo);
      commitFolderOf(host);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace velmora
