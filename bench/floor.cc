// velmora-bench-floor: the least a poster can do for a given set of messages,
// as the yardstick velmora's times are divided by.
//
//   velmora-bench-floor plan BASE PLAN
//       Writes PLAN: the block count of every message in BASE (one byte each),
//       so that the floor posts messages of exactly the sizes velmora posted.
//   velmora-bench-floor post [-z] BASE PLAN [INPUT...]
//       Reads every INPUT once (open, 64 KiB reads, close), then posts the
//       messages of PLAN into BASE (an empty base and index made beforehand).
//
// Per message it makes only the system calls no safe poster can leave out:
// the lock on bytes 16-21, the read of the base header, the index write, the
// append of header and text in one write, the header rewrite, the unlock and
// one fsync; with -z only the read and the three writes. It keeps the base
// length in memory (it is the only writer), so it does not even ask the
// system for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/mbf.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

int openOrFail(const char* path, int flags) {
  int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) fail(path);
  return fd;
}

bool lockHeader(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 16;
  lock.l_len = 6;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int makePlan(const char* basePath, const char* planPath) {
  int fd = openOrFail(basePath, O_RDONLY);
  struct stat st;
  if (::fstat(fd, &st) != 0) fail(basePath);
  std::vector<std::uint8_t> plan;
  std::uint8_t header[128];
  for (off_t at = 128; at + 128 <= st.st_size;) {
    if (::pread(fd, header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) fail(basePath);
    std::uint8_t blocks = header[9];
    if (blocks < 2 || blocks > 64) {
      std::fprintf(stderr, "%s: a message of %u blocks at %lld\n", basePath, blocks,
                   static_cast<long long>(at));
      return 2;
    }
    plan.push_back(blocks);
    at += static_cast<off_t>(blocks) * 128;
  }
  ::close(fd);
  int out = openOrFail(planPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (::write(out, plan.data(), plan.size()) != static_cast<ssize_t>(plan.size())) fail(planPath);
  ::close(out);
  return 0;
}

void readOnce(const char* path) {
  static char block[65536];
  int fd = openOrFail(path, O_RDONLY);
  while (true) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) fail(path);
    if (n == 0) break;
  }
  ::close(fd);
}

int post(bool fast, const char* basePath, const char* planPath, int inputCount, char** inputs) {
  for (int i = 0; i < inputCount; ++i) readOnce(inputs[i]);

  std::vector<std::uint8_t> plan;
  {
    int fd = openOrFail(planPath, O_RDONLY);
    struct stat st;
    if (::fstat(fd, &st) != 0) fail(planPath);
    plan.resize(static_cast<std::size_t>(st.st_size));
    if (::read(fd, plan.data(), plan.size()) != static_cast<ssize_t>(plan.size())) fail(planPath);
    ::close(fd);
  }

  int base = openOrFail(basePath, O_RDWR);
  std::string indexPath = std::string(basePath) + ".NDX";
  int index = openOrFail(indexPath.c_str(), O_RDWR);
  struct stat st;
  if (::fstat(base, &st) != 0) fail(basePath);
  off_t length = st.st_size;

  // One message's blocks: a header and text of spaces, like velmora's.
  static std::uint8_t message[64 * 128];
  std::memset(message, ' ', sizeof message);
  message[120] = 0xE1;
  std::uint8_t baseHeader[128];
  for (std::uint8_t blocks : plan) {
    if (!fast) {
      while (!lockHeader(base, F_WRLCK)) ::usleep(1000);
    }
    if (::pread(base, baseHeader, sizeof baseHeader, 0) != 128) fail("header read");
    std::int32_t number = velmora::mbfToLong(baseHeader) + 1;
    std::int32_t low = velmora::mbfToLong(baseHeader + 4);
    std::uint8_t entry[4];
    velmora::longToMbf(static_cast<std::int32_t>(length / 128 + 1), entry);
    if (::pwrite(index, entry, 4, static_cast<off_t>(number - low) * 4) != 4) fail("index write");
    velmora::longToMbf(number, message + 1);
    message[9] = blocks;
    std::size_t bytes = static_cast<std::size_t>(blocks) * 128;
    if (::pwrite(base, message, bytes, length) != static_cast<ssize_t>(bytes)) fail("append");
    length += static_cast<off_t>(bytes);
    velmora::longToMbf(number, baseHeader);
    velmora::longToMbf(velmora::mbfToLong(baseHeader + 8) + 1, baseHeader + 8);
    if (::pwrite(base, baseHeader, sizeof baseHeader, 0) != 128) fail("header write");
    if (!fast) {
      lockHeader(base, F_UNLCK);
      if (::fsync(base) != 0) fail("fsync");
    }
  }
  ::close(base);
  ::close(index);
  return 0;
}

[[noreturn]] void usage() {
  std::fputs("usage: velmora-bench-floor plan BASE PLAN | post [-z] BASE PLAN [INPUT...]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  std::string what = argv[1];
  if (what == "plan" && argc == 4) return makePlan(argv[2], argv[3]);
  if (what == "post") {
    int at = 2;
    bool fast = at < argc && std::strcmp(argv[at], "-z") == 0;
    if (fast) ++at;
    if (argc - at < 2) usage();
    return post(fast, argv[at], argv[at + 1], argc - at - 2, argv + at + 2);
  }
  usage();
}
