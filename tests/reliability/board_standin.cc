// A stand-in for the board, for the concurrency soak: it shares a base with
// running velmora processes the way the board does.
//
//   board_standin append BASE COUNT TAG
//       appends COUNT messages whose text is "TAG n" (n from 0), each under
//       a classic fcntl write lock on bytes 16-21 (waiting for it): read the
//       BaseHeader, number the message high + 1, write its index entry
//       (and its .IDX record when the base has a .IDX),
//       append header and text in one write, rewrite the BaseHeader, unlock.
//   board_standin read BASE STOPFILE
//       until STOPFILE exists: takes the lock, reads the BaseHeader and
//       follows the index to the newest message, whose header must be there,
//       numbered high, active, with all its blocks inside the file. Prints
//       "reads N" and exits 1 at the first message that is not.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"

namespace {

using namespace velmora;

int lock(int fd, short type) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = base_header::kLockOffset;
  l.l_len = base_header::kLockLength;
  while (::fcntl(fd, F_SETLKW, &l) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

bool readAll(int fd, off_t at, void* buffer, std::size_t size) {
  return ::pread(fd, buffer, size, at) == static_cast<ssize_t>(size);
}

bool writeAll(int fd, off_t at, const void* buffer, std::size_t size) {
  return ::pwrite(fd, buffer, size, at) == static_cast<ssize_t>(size);
}

int fail(const char* what) {
  std::fprintf(stderr, "board_standin: %s: %s\n", what, std::strerror(errno));
  return 2;
}

int append(const char* path, int count, const char* tag) {
  int base = ::open(path, O_RDWR);
  // The .NDX, the .IDX or both, as the board keeps them.
  int index = ::open((std::string(path) + kIndexSuffix).c_str(), O_RDWR);
  int idx = ::open((std::string(path) + kIdxSuffix).c_str(), O_RDWR);
  if (base < 0 || (index < 0 && idx < 0)) return fail("open");
  static std::uint8_t message[message_header::kSize + kTextBufferSize];
  for (int i = 0; i < count; ++i) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s %d\xE3", tag, i);
    int blocks = blockCountFor(length);
    std::memset(message, ' ', sizeof message);
    buildMessageHeader(message, "ALL", "THE BOARD", "Board", "01-15-24", "14:05", false, false);
    message[message_header::kBlockCount] = static_cast<std::uint8_t>(blocks);
    std::memcpy(message + message_header::kSize, text, static_cast<std::size_t>(length));

    if (lock(base, F_WRLCK) != 0) return fail("lock");
    std::uint8_t header[base_header::kSize];
    if (!readAll(base, 0, header, sizeof header)) return fail("read header");
    std::int32_t number = mbfToLong(header + base_header::kHigh) + 1;
    std::int32_t low = mbfToLong(header + base_header::kLow);
    off_t end = ::lseek(base, 0, SEEK_END);
    std::uint8_t entry[kIndexEntrySize];
    longToMbf(static_cast<std::int32_t>(end / kBlockSize + 1), entry);
    longToMbf(number, message + message_header::kNumber);
    if (index >= 0 && !writeAll(index, static_cast<off_t>(number - low) * kIndexEntrySize, entry, sizeof entry)) {
      return fail("write index");
    }
    if (idx >= 0) {
      std::uint8_t record[idx_record::kSize];
      encodeIdxRecord(idxRecordOfMessage(message, static_cast<std::int32_t>(end / kBlockSize + 1)), record);
      if (!writeAll(idx, static_cast<off_t>(number - low) * idx_record::kSize, record, sizeof record)) {
        return fail("write .IDX");
      }
    }
    if (!writeAll(base, end, message, static_cast<std::size_t>(blocks) * kBlockSize)) return fail("append");
    longToMbf(number, header + base_header::kHigh);
    longToMbf(mbfToLong(header + base_header::kActive) + 1, header + base_header::kActive);
    if (!writeAll(base, 0, header, sizeof header)) return fail("write header");
    if (lock(base, F_UNLCK) != 0) return fail("unlock");
    ::usleep(500);  // the board does other work between its messages
  }
  return 0;
}

int read(const char* path, const char* stopFile) {
  int base = ::open(path, O_RDWR);
  int index = ::open((std::string(path) + kIndexSuffix).c_str(), O_RDONLY);
  if (base < 0 || index < 0) return fail("open");
  long reads = 0;
  while (::access(stopFile, F_OK) != 0) {
    if (lock(base, F_WRLCK) != 0) return fail("lock");
    std::uint8_t header[base_header::kSize];
    if (!readAll(base, 0, header, sizeof header)) return fail("read header");
    std::int32_t high = mbfToLong(header + base_header::kHigh);
    std::int32_t low = mbfToLong(header + base_header::kLow);
    if (high >= low) {
      std::uint8_t entry[kIndexEntrySize];
      if (!readAll(index, static_cast<off_t>(high - low) * kIndexEntrySize, entry, sizeof entry)) {
        std::printf("message %d: no index entry\n", high);
        return 1;
      }
      off_t at = static_cast<off_t>(mbfToLong(entry) - 1) * kBlockSize;
      std::uint8_t message[message_header::kSize];
      off_t length = ::lseek(base, 0, SEEK_END);
      if (at < kBlockSize || !readAll(base, at, message, sizeof message)) {
        std::printf("message %d: index entry %d names no header\n", high, mbfToLong(entry));
        return 1;
      }
      int blocks = message[message_header::kBlockCount];
      if (mbfToLong(message + message_header::kNumber) != high ||
          message[message_header::kActiveFlag] != message_header::kActive || blocks < 2 ||
          at + static_cast<off_t>(blocks) * kBlockSize > length) {
        std::printf("message %d: header or blocks missing at block %d\n", high, mbfToLong(entry));
        return 1;
      }
    }
    if (lock(base, F_UNLCK) != 0) return fail("unlock");
    ++reads;
    ::usleep(200);
  }
  std::printf("reads %ld\n", reads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "append") == 0) return append(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) return read(argv[2], argv[3]);
  std::fprintf(stderr, "usage: board_standin append BASE COUNT TAG | read BASE STOPFILE\n");
  return 2;
}
