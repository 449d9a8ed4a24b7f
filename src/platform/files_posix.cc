#include "platform/files.h"
#include "platform/files_system.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/file_status.h"
#include "platform/process.h"
#include "platform/spooled_input.h"

namespace velmora {

namespace {

/// How long a wait for a stream (a FIFO's reader, room in a pipe) lasts
/// before the stop note is looked at again.
constexpr int kStreamPollMilliseconds = 100;

// Resolves into a caller's buffer; an unresolvable path becomes "" so that
// the system call that follows fails cleanly.
const char* hostPath(const char* path, char* buffer) {
  if (!resolveDosPath(path, buffer)) {
    buffer[0] = '\0';
  }
  return buffer;
}

// One open(2), tried again when a signal cuts it short; `mode` counts only
// with O_CREAT.
int openHost(const char* host, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(host, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The resolution uses a path that exists as given as it is; so the path is
// tried as given first, and resolved only when that fails. A file that
// opens costs no look-up before it, and a failure still ends where the
// resolution leads, with the system's reason from that open.
FileHandle openWith(const char* path, int flags, struct stat* status = nullptr,
                    bool* stated = nullptr) {
  // A stream named as an input file was read once; its copy stands for it.
  int fd = (flags & O_ACCMODE) == O_RDONLY ? openSpooledCopy(path) : kNoFile;
  if (fd < 0 && std::strlen(path) < kHostPathSize) fd = openHost(path, flags);
  if (fd < 0) {
    char host[kHostPathSize];
    if (!resolveDosPath(path, host)) {
      errno = ENAMETOOLONG;
      return kNoFile;
    }
    fd = openHost(host, flags);
    if (fd < 0) return kNoFile;
  }
  // A directory opens read-only on POSIX; the program never wants one (one
  // opened for writing fails by itself, with EISDIR).
  struct stat own;
  struct stat& st = status ? *status : own;
  bool known = (flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &st) == 0;
  if (stated) *stated = known;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kNoFile;
  }
  return fd;
}

// The lock the writer takes: open-file-description locks where the kernel has
// them (they belong to this open file, not to the process, and still conflict
// with classic fcntl/lockf locks of other processes), classic POSIX locks
// otherwise.
bool setLock(FileHandle file, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLK
  if (::fcntl(file, F_OFD_SETLK, &lock) == 0) return true;
  if (errno != EINVAL) return false;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
#endif
  return ::fcntl(file, F_SETLK, &lock) == 0;
}

}  // namespace

// A path that exists as given is what the resolution would give, so one
// stat answers for it; only a path that does not is resolved (and its
// resolution stats it again).
bool statOfPath(const char* path, struct stat* st) {
  if (std::strlen(path) < kHostPathSize && ::stat(path, st) == 0) return true;
  char host[kHostPathSize];
  return hostPath(path, host)[0] && ::stat(host, st) == 0;
}

FileHandle openReadOnlyWithStatus(const char* path, struct stat* status, bool* stated) {
  return openWith(path, O_RDONLY, status, stated);
}

bool pathExists(const char* path) {
  struct stat st;
  return statOfPath(path, &st);
}

bool isDirectory(const char* path) {
  struct stat st;
  return statOfPath(path, &st) && S_ISDIR(st.st_mode);
}

FileHandle os::openReadOnly(const char* path) { return openWith(path, O_RDONLY); }

// Opened without waiting (a FIFO's open waits for a writer otherwise), then
// tested, then switched back to reads that wait, as a regular file's reads
// are in any case.
FileHandle os::openRegularReadOnly(const char* path) {
  struct stat st;
  bool stated = false;
  FileHandle fd = openWith(path, O_RDONLY | O_NONBLOCK, &st, &stated);
  if (fd == kNoFile) return kNoFile;
  int flags = stated && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return kNoFile;
  }
  return fd;
}

FileHandle os::openReadWrite(const char* path) { return openWith(path, O_RDWR); }

FileHandle os::createNewFile(const char* path) {
  char host[kHostPathSize];
  if (!resolveDosPath(path, host)) {
    errno = ENAMETOOLONG;
    return kNoFile;
  }
  return openHost(host, O_RDWR | O_CREAT | O_EXCL, 0666);
}

// A FIFO without a reader refuses a write-only open that does not wait
// (ENXIO): the open is tried again every kStreamPollMilliseconds until a
// reader comes or a stop signal does. A file that is no regular file keeps
// its writes from waiting, so that appendToFile can poll for room.
FileHandle os::openForAppend(const char* path) {
  int fd;
  for (;;) {
    fd = openHost(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0600);
    if (fd >= 0 || errno != ENXIO) break;
    if (stopRequested()) {
      errno = EINTR;
      return kNoFile;
    }
    pauseUnlessStopped(kStreamPollMilliseconds);
  }
  if (fd < 0) return kNoFile;
  struct stat st;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// Opened without waiting (a FIFO's read-only open would wait for a writer),
// then refused unless it is a regular file.
FileHandle openRegularHost(const char* path, int flags, mode_t mode) {
  int fd = openHost(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return kNoFile;
  struct stat st;
  int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return kNoFile;
  }
  return fd;
}

}  // namespace

FileHandle os::openForReadAndAppend(const char* path) {
  return openRegularHost(path, O_RDWR | O_APPEND | O_CREAT, 0600);
}

FileHandle os::openHostReadOnly(const char* path) { return openRegularHost(path, O_RDONLY, 0); }

bool os::removeFile(const char* path) {
  char host[kHostPathSize];
  return hostPath(path, host)[0] && ::unlink(host) == 0;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) ::close(file);
}

bool os::replaceFile(const char* from, const char* to) {
  if (::rename(from, to) != 0) return false;
  std::string folder(to);
  std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd = openHost(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool flushed = commitFile(fd);
  int reason = errno;
  ::close(fd);
  errno = reason;
  return flushed;
}

bool isSameFile(FileHandle a, FileHandle b) {
  if (a == kNoFile || b == kNoFile) return false;
  struct stat first, second;
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

long os::readFile(FileHandle file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  char* at = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(file, at + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The bytes read before a failure are no end of the file: a reader
      // that took them for one would post a cut message and end well.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

long os::readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  char* at = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::pread(file, at + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

long os::writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const char* at = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::pwrite(file, at + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

long os::appendToFile(FileHandle file, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const char* at = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(file, at + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe or FIFO that is full: its reader takes its time, and a stop
      // signal ends the wait.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (stopRequested()) {
          errno = EINTR;
          return done ? static_cast<long>(done) : -1;
        }
        struct pollfd room = {static_cast<int>(file), POLLOUT, 0};
        ::poll(&room, 1, kStreamPollMilliseconds);
        continue;
      }
      return done ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool os::seekTo(FileHandle file, std::int64_t offset) {
  return offset >= 0 && ::lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t os::currentPosition(FileHandle file) { return ::lseek(file, 0, SEEK_CUR); }

std::int64_t os::fileLength(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return -1;
  return st.st_size;
}

std::int64_t os::seekToEnd(FileHandle file) { return ::lseek(file, 0, SEEK_END); }

bool os::truncateFile(FileHandle file, std::int64_t length) {
  int rc;
  do {
    rc = ::ftruncate(file, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool os::lockRange(FileHandle file, std::int64_t offset, std::int64_t length) {
  return setLock(file, F_WRLCK, offset, length);
}

bool os::unlockRange(FileHandle file, std::int64_t offset, std::int64_t length) {
  return setLock(file, F_UNLCK, offset, length);
}

bool os::commitFile(FileHandle file) {
  int rc;
  do {
    rc = ::fsync(file);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool os::commitFileData(FileHandle file) {
  int rc;
  do {
    rc = ::fdatasync(file);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool os::commitFolderHolding(const char* path) {
  // The path as given when it names a file, else resolved, as the opens
  // find it.
  char host[kHostPathSize];
  std::size_t length = std::strlen(path);
  if (length < sizeof host && ::access(path, F_OK) == 0) {
    std::memcpy(host, path, length + 1);
  } else if (!resolveDosPath(path, host)) {
    errno = ENAMETOOLONG;
    return false;
  }
  char* slash = std::strrchr(host, '/');
  if (!slash) {
    host[0] = '.';
    host[1] = '\0';
  } else if (slash == host) {
    host[1] = '\0';
  } else {
    *slash = '\0';
  }
  int folder = openHost(host, O_RDONLY | O_DIRECTORY);
  if (folder < 0) return false;
  bool done = commitFile(folder);
  int failure = errno;
  ::close(folder);
  errno = done ? 0 : failure;
  return done;
}

}  // namespace velmora
