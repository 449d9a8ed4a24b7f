// The write recorder: a shared library loaded with LD_PRELOAD into a program
// under test. It passes every call on unchanged and logs, in call order, what
// a program did to the files it was told to watch:
//
//   VELMORA_RECORD_LOG    the log file (appended to; nothing is recorded
//                         without it)
//   VELMORA_RECORD_FILES  path endings to watch, separated by ':', e.g.
//                         "/MSGS:/MSGS.NDX"; a file counts when the path its
//                         descriptor names (/proc/self/fd) ends in one of them,
//                         and is logged under that ending
//
// One line a call, the watched file second:
//   write FILE OFFSET LENGTH HEX      write, pwrite, pwrite64, writev, pwritev:
//                                     the bytes that were written, where
//   ftruncate FILE LENGTH
//   fsync FILE RESULT                 fsync and fdatasync; RESULT 0 or errno
//   fdatasync FILE RESULT
//   lock FILE CMD TYPE START LENGTH RESULT
//                                     fcntl F_SETLK, F_SETLKW, F_OFD_SETLK,
//                                     F_OFD_SETLKW; TYPE WRLCK, RDLCK or UNLCK;
//                                     START from the file's beginning
//                                     (SEEK_SET only; other origins log START
//                                     as "?"); RESULT 0 or errno
//   stat FILE                         with VELMORA_RECORD_STATS set: a stat
//                                     of a path that ends in a watched ending
//   fstat FILE                        likewise, an fstat of a watched file
//                                     (neither counts toward the kill point)
//   read FILE OFFSET LENGTH           with VELMORA_RECORD_READS set: a pread
//                                     of a watched file, where and how many
//                                     bytes were asked (no kill point either)
//
// A failed write or truncation changes nothing on disk and is not logged.
//
// Kill points, for the crash tests:
//   VELMORA_RECORD_KILL_AT     N: the program kills itself with SIGKILL
//                              right after its N-th logged call (from 1)
//   VELMORA_RECORD_KILL_SHORT  B: when that call is a pwrite, only its first
//                              B bytes are written (a kill in the middle of
//                              the write)
//
// A failing flush, for the tests of what a run does after one:
//   VELMORA_RECORD_FAIL_SYNC   N: the N-th fsync or fdatasync of a watched
//                              file (from 1) flushes nothing and fails with
//                              EIO; it is logged with that result
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using PwritevFn = ssize_t (*)(int, const struct iovec*, int, off_t);
using TruncateFn = int (*)(int, off_t);
using SyncFn = int (*)(int);
using FcntlFn = int (*)(int, int, ...);

WriteFn realWrite() {
  static WriteFn f = next<WriteFn>("write");
  return f;
}

// The log descriptor, opened at the first record; -1 while there is none.
int logFd() {
  static int fd = -2;
  if (fd == -2) {
    const char* path = std::getenv("VELMORA_RECORD_LOG");
    fd = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  return fd;
}

// The watched ending that the file of `fd` matches, copied into `name`; false
// when the file is not watched.
bool watched(int fd, char* name, std::size_t size) {
  const char* endings = std::getenv("VELMORA_RECORD_FILES");
  if (!endings || fd < 0 || logFd() < 0 || fd == logFd()) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  for (const char* at = endings; *at;) {
    const char* end = std::strchr(at, ':');
    std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (length > 0 && length < size && length <= static_cast<std::size_t>(n) &&
        std::memcmp(path + n - length, at, length) == 0) {
      std::memcpy(name, at, length);
      name[length] = '\0';
      return true;
    }
    if (!end) break;
    at = end + 1;
  }
  return false;
}

// How many calls were logged, and the kill point.
long logged = 0;

long killAt() {
  const char* text = std::getenv("VELMORA_RECORD_KILL_AT");
  return text ? std::atol(text) : 0;
}

// Called once a call is logged: at the kill point the program dies.
void afterRecord() {
  if (++logged == killAt()) ::kill(::getpid(), SIGKILL);
}

// The bytes a pwrite of `count` to `fd` puts down: fewer at a short kill
// point.
std::size_t writeLength(int fd, std::size_t count);

// Writes all of `text` to the log.
void out(const char* text, std::size_t length) {
  int fd = logFd();
  while (length > 0) {
    ssize_t n = realWrite()(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void line(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// The bytes of a write, in hex, in pieces through a fixed buffer.
void hex(const struct iovec* parts, int count, std::size_t total) {
  static const char digits[] = "0123456789abcdef";
  char buffer[4096];
  std::size_t used = 0;
  for (int i = 0; i < count && total > 0; ++i) {
    const unsigned char* bytes = static_cast<const unsigned char*>(parts[i].iov_base);
    std::size_t take = parts[i].iov_len < total ? parts[i].iov_len : total;
    for (std::size_t k = 0; k < take; ++k) {
      if (used + 2 > sizeof buffer) {
        out(buffer, used);
        used = 0;
      }
      buffer[used++] = digits[bytes[k] >> 4];
      buffer[used++] = digits[bytes[k] & 15];
    }
    total -= take;
  }
  out(buffer, used);
}

void recordWrite(int fd, off_t offset, const struct iovec* parts, int count, ssize_t written) {
  int saved = errno;
  char name[256];
  if (written > 0 && watched(fd, name, sizeof name)) {
    line("write %s %lld %lld ", name, static_cast<long long>(offset), static_cast<long long>(written));
    hex(parts, count, static_cast<std::size_t>(written));
    out("\n", 1);
    afterRecord();
  }
  errno = saved;
}

std::size_t writeLength(int fd, std::size_t count) {
  const char* text = std::getenv("VELMORA_RECORD_KILL_SHORT");
  char name[256];
  if (!text || logged + 1 != killAt() || !watched(fd, name, sizeof name)) return count;
  std::size_t bytes = static_cast<std::size_t>(std::atol(text));
  return bytes < count ? bytes : count;
}

// Where a write without an offset went: the position after it, less what it
// wrote (right for O_APPEND too).
off_t startOf(int fd, ssize_t written) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at < 0 ? -1 : at - written;
}

// Whether this flush of `fd` is the one VELMORA_RECORD_FAIL_SYNC names.
long syncs = 0;
bool failingSync(int fd) {
  const char* text = std::getenv("VELMORA_RECORD_FAIL_SYNC");
  char name[256];
  if (!text || !watched(fd, name, sizeof name)) return false;
  return ++syncs == std::atol(text);
}

void recordSync(const char* what, int fd, int result) {
  int saved = errno;
  char name[256];
  if (watched(fd, name, sizeof name)) {
    line("%s %s %d\n", what, name, result == 0 ? 0 : saved);
    afterRecord();
  }
  errno = saved;
}

const char* lockCommand(int cmd) {
  switch (cmd) {
    case F_SETLK: return "SETLK";
    case F_SETLKW: return "SETLKW";
#ifdef F_OFD_SETLK
    case F_OFD_SETLK: return "OFD_SETLK";
    case F_OFD_SETLKW: return "OFD_SETLKW";
#endif
    default: return nullptr;
  }
}

int fcntlWith(FcntlFn real, int fd, int cmd, void* arg) {
  int result = real(fd, cmd, arg);
  const char* command = lockCommand(cmd);
  if (command && arg) {
    int saved = errno;
    char name[256];
    if (watched(fd, name, sizeof name)) {
      const struct flock* l = static_cast<const struct flock*>(arg);
      const char* type = l->l_type == F_WRLCK ? "WRLCK" : l->l_type == F_RDLCK ? "RDLCK" : "UNLCK";
      if (l->l_whence == SEEK_SET) {
        line("lock %s %s %s %lld %lld %d\n", name, command, type, static_cast<long long>(l->l_start),
             static_cast<long long>(l->l_len), result == 0 ? 0 : saved);
      } else {
        line("lock %s %s %s ? %lld %d\n", name, command, type, static_cast<long long>(l->l_len),
             result == 0 ? 0 : saved);
      }
      afterRecord();
    }
    errno = saved;
  }
  return result;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  ssize_t n = realWrite()(fd, buffer, count);
  if (n > 0) {
    struct iovec part = {const_cast<void*>(buffer), count};
    recordWrite(fd, startOf(fd, n), &part, 1, n);
  }
  return n;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static PwriteFn real = next<PwriteFn>("pwrite");
  count = writeLength(fd, count);
  ssize_t n = real(fd, buffer, count, offset);
  struct iovec part = {const_cast<void*>(buffer), count};
  recordWrite(fd, offset, &part, 1, n);
  return n;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  static PwriteFn real = next<PwriteFn>("pwrite64");
  count = writeLength(fd, count);
  ssize_t n = real(fd, buffer, count, offset);
  struct iovec part = {const_cast<void*>(buffer), count};
  recordWrite(fd, offset, &part, 1, n);
  return n;
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static WritevFn real = next<WritevFn>("writev");
  ssize_t n = real(fd, parts, count);
  if (n > 0) recordWrite(fd, startOf(fd, n), parts, count, n);
  return n;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
  static PwritevFn real = next<PwritevFn>("pwritev");
  ssize_t n = real(fd, parts, count, offset);
  recordWrite(fd, offset, parts, count, n);
  return n;
}

int ftruncate(int fd, off_t length) {
  static TruncateFn real = next<TruncateFn>("ftruncate");
  int result = real(fd, length);
  if (result == 0) {
    int saved = errno;
    char name[256];
    if (watched(fd, name, sizeof name)) {
      line("ftruncate %s %lld\n", name, static_cast<long long>(length));
      afterRecord();
    }
    errno = saved;
  }
  return result;
}

int ftruncate64(int fd, off_t length) {
  static TruncateFn real = next<TruncateFn>("ftruncate64");
  int result = real(fd, length);
  if (result == 0) {
    int saved = errno;
    char name[256];
    if (watched(fd, name, sizeof name)) {
      line("ftruncate %s %lld\n", name, static_cast<long long>(length));
      afterRecord();
    }
    errno = saved;
  }
  return result;
}

// The reads at an offset, when asked for.
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

ssize_t recordRead(PreadFn real, int fd, void* buffer, size_t count, off_t offset) {
  ssize_t n = real(fd, buffer, count, offset);
  int saved = errno;
  char name[256];
  if (std::getenv("VELMORA_RECORD_READS") && watched(fd, name, sizeof name)) {
    line("read %s %lld %llu\n", name, static_cast<long long>(offset), static_cast<unsigned long long>(count));
  }
  errno = saved;
  return n;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFn real = next<PreadFn>("pread");
  return recordRead(real, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFn real = next<PreadFn>("pread64");
  return recordRead(real, fd, buffer, count, offset);
}

// The look-ups of files, when asked for: a stat by path, an fstat by handle.
int stat(const char* path, struct stat* status) {
  using StatFn = int (*)(const char*, struct stat*);
  static StatFn real = next<StatFn>("stat");
  int result = real(path, status);
  int saved = errno;
  const char* endings = std::getenv("VELMORA_RECORD_FILES");
  if (std::getenv("VELMORA_RECORD_STATS") && endings && logFd() >= 0) {
    std::size_t length = std::strlen(path);
    for (const char* at = endings; *at;) {
      const char* end = std::strchr(at, ':');
      std::size_t ending = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
      if (ending > 0 && ending <= length && std::memcmp(path + length - ending, at, ending) == 0) {
        line("stat %.*s\n", static_cast<int>(ending), at);
        break;
      }
      if (!end) break;
      at = end + 1;
    }
  }
  errno = saved;
  return result;
}

int fstat(int fd, struct stat* status) {
  using FstatFn = int (*)(int, struct stat*);
  static FstatFn real = next<FstatFn>("fstat");
  int result = real(fd, status);
  int saved = errno;
  char name[256];
  if (std::getenv("VELMORA_RECORD_STATS") && watched(fd, name, sizeof name)) line("fstat %s\n", name);
  errno = saved;
  return result;
}

int fsync(int fd) {
  static SyncFn real = next<SyncFn>("fsync");
  int result = failingSync(fd) ? (errno = EIO, -1) : real(fd);
  recordSync("fsync", fd, result);
  return result;
}

int fdatasync(int fd) {
  static SyncFn real = next<SyncFn>("fdatasync");
  int result = failingSync(fd) ? (errno = EIO, -1) : real(fd);
  recordSync("fdatasync", fd, result);
  return result;
}

// The lock commands take a struct flock pointer; every other command is
// passed its argument as the pointer-sized word the caller put there.
int fcntl(int fd, int cmd, ...) {
  static FcntlFn real = next<FcntlFn>("fcntl");
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return fcntlWith(real, fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  static FcntlFn real = next<FcntlFn>("fcntl64");
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return fcntlWith(real ? real : next<FcntlFn>("fcntl"), fd, cmd, arg);
}

}  // extern "C"
