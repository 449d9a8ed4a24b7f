#include "platform/spooled_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_status.h"
#include "platform/process.h"

namespace velmora {

namespace {

/// How long one wait for a stream's bytes lasts before the stop note is
/// looked at again: it closes the gap between that look and the wait.
constexpr int kPollMilliseconds = 100;

// The copies of the run: the name as given, and a memory file of its bytes.
// They stand for their names in every open for reading the process makes
// (files_posix.cc asks here before the file system), as entries of the file
// system would, so they stay at file level beside the descriptors they are:
// handing a table to every open of every reader would carry it through
// every layer for the one run in a thousand that reads a pipe.
std::vector<std::pair<std::string, int>> copies;

int findCopy(const char* path) {
  for (const auto& copy : copies) {
    if (copy.first == path) return copy.second;
  }
  return -1;
}

bool writeAll(int file, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(file, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the stream to `copy` up to its end; the stream is non-blocking, so
// a read never waits: the poll does, a short while at a time.
SpoolResult copyStream(int stream, int copy) {
  char block[65536];
  std::size_t total = 0;
  for (;;) {
    if (stopRequested()) return SpoolResult::kStopped;
    struct pollfd wait = {stream, POLLIN, 0};
    int ready = ::poll(&wait, 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) return SpoolResult::kReadFailed;
    if (ready <= 0) continue;
    ssize_t n = ::read(stream, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return SpoolResult::kReadFailed;
    }
    if (n == 0) return SpoolResult::kSpooled;
    total += static_cast<std::size_t>(n);
    if (total > kMaxSpooledBytes) return SpoolResult::kTooLarge;
    if (!writeAll(copy, block, static_cast<std::size_t>(n))) return SpoolResult::kReadFailed;
  }
}

SpoolResult spoolOnce(const char* path, FileKey* ordinary);

}  // namespace

OsResult<SpoolResult> spoolStream(const char* path) { return spoolStream(path, nullptr); }

OsResult<SpoolResult> spoolStream(const char* path, FileKey* ordinary) {
  SpoolResult result = spoolOnce(path, ordinary);
  // The reason of a failed read is the errno its last call left.
  return OsResult<SpoolResult>::withReason(result, result == SpoolResult::kReadFailed ? errno : 0);
}

namespace {

SpoolResult spoolOnce(const char* path, FileKey* ordinary) {
  if (findCopy(path) >= 0) return SpoolResult::kSpooled;
  struct stat status;
  // One stat of the path as written answers the caller's look for the
  // file too; a path that only its resolution finds is stated again there.
  bool asWritten = std::strlen(path) < kHostPathSize && ::stat(path, &status) == 0;
  if (!asWritten && !statOfPath(path, &status)) return SpoolResult::kNotAStream;
  if (asWritten && S_ISREG(status.st_mode)) {
    if (ordinary) {
      *ordinary = FileKey{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }
    return SpoolResult::kOrdinaryFile;
  }
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) return SpoolResult::kNotAStream;
  char host[kHostPathSize];
  if (!resolveDosPath(path, host)) return SpoolResult::kReadFailed;
  // Opened without waiting: the open of a FIFO would wait for a writer
  // where no signal could end it; the poll waits for one instead.
  int stream;
  do {
    stream = ::open(host, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (stream < 0 && errno == EINTR);
  if (stream < 0) return SpoolResult::kReadFailed;
  int copy = ::memfd_create("velmora-input", MFD_CLOEXEC);
  if (copy < 0) {
    ::close(stream);
    return SpoolResult::kReadFailed;
  }
  SpoolResult result = copyStream(stream, copy);
  ::close(stream);
  if (result != SpoolResult::kSpooled) {
    ::close(copy);
    return result;
  }
  copies.emplace_back(path, copy);
  return SpoolResult::kSpooled;
}

}  // namespace

bool namesStandardInput(const char* path) { return std::strcmp(path, "/dev/stdin") == 0; }

FileHandle openSpooledCopy(const char* path) {
  if (copies.empty()) return kNoFile;
  int copy = findCopy(path);
  if (copy < 0) return kNoFile;
  // Opened anew through its descriptor's name, each open has a position of
  // its own, as two opens of a file on disk have.
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", copy);
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

}  // namespace velmora
