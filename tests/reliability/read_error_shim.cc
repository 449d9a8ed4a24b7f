// A failing disk, for tests: loaded with LD_PRELOAD into a program under
// test, it makes the reads of one file (VELMORA_SHIM_EIO_FILE) fail part-way
// through. The first read of that file delivers at most
// VELMORA_SHIM_SHORT_BYTES bytes (100 unless set), a short read as a pipe or
// a network file system may give; every later read of it, through any
// descriptor, fails with EIO. Other files are read as usual.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Target {
  bool looked = false;
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  size_t shortBytes = 100;
  bool shortReadGiven = false;
};
Target target;

// True when `fd` is the failing file; the file is looked up on the first
// read, after the program under test has made it.
bool isTarget(int fd) {
  if (!target.looked) {
    target.looked = true;
    const char* path = getenv("VELMORA_SHIM_EIO_FILE");
    struct stat st;
    if (path && stat(path, &st) == 0) {
      target.present = true;
      target.device = st.st_dev;
      target.inode = st.st_ino;
    }
    if (const char* bytes = getenv("VELMORA_SHIM_SHORT_BYTES")) {
      target.shortBytes = static_cast<size_t>(strtoul(bytes, nullptr, 10));
    }
  }
  if (!target.present) return false;
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_dev == target.device && st.st_ino == target.inode;
}

// How many bytes a read of the target may deliver; -1 when it must fail.
long allowed(size_t count) {
  if (target.shortReadGiven) return -1;
  target.shortReadGiven = true;
  return static_cast<long>(count < target.shortBytes ? count : target.shortBytes);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (isTarget(fd)) {
    long limit = allowed(count);
    if (limit < 0) {
      errno = EIO;
      return -1;
    }
    count = static_cast<size_t>(limit);
  }
  return real(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (isTarget(fd)) {
    long limit = allowed(count);
    if (limit < 0) {
      errno = EIO;
      return -1;
    }
    count = static_cast<size_t>(limit);
  }
  return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return pread(fd, buffer, count, offset);
}

}  // extern "C"
