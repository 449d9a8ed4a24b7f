// How long a locked import keeps others out of the base: beside a velmora
// run that posts a capture of a few thousand messages, this process asks for
// the lock on bytes 16-21 without waiting (F_OFD_GETLK, on an open file of
// its own, so it conflicts with velmora's lock) about every millisecond and
// keeps the longest stretch of refusals. It must stay under 100 ms, so the
// board is never kept out long.
//
// The base lies on the ordinary temporary directory (not in memory), so the
// flushes cost what they cost on a disk. The bound does not time velmora:
// a stretch counts only while this process watched without a break, so a
// loaded machine that leaves the poller unscheduled for a while makes the
// measure smaller, never larger.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "capture_text.h"
#include "msgbase/format.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

constexpr int kMessages = 3000;
/// The longest the lock may keep a polling program out.
constexpr std::int64_t kBoundNs = 100'000'000;
/// A poll that comes later than this after the one before was not watching
/// in between: the stretch starts afresh.
constexpr std::int64_t kUnwatchedNs = 20'000'000;

std::int64_t nowNs() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether another open file holds a lock that a write lock on bytes 16-21
// would meet.
bool lockRefused(int fd) {
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = base_header::kLockOffset;
  l.l_len = base_header::kLockLength;
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &l) == 0) return l.l_type != F_UNLCK;
  l.l_type = F_WRLCK;
#endif
  return ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

TEST(LockHold, ALongLockedImportNeverKeepsAPollerOutFor100Ms) {
  ScratchDir dir;
  std::string base = dir.file("HOLD");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  std::string capture;
  for (int i = 0; i < kMessages; ++i) {
    capture += captured("05-06-92", "10:00", "ALL", "IMPORT", "Archive " + std::to_string(i), ' ',
                        "message " + std::to_string(i) + " of the old capture archive\r\n");
  }
  std::string captureFile = dir.write("ARCHIVE.CAP", capture);
  int fd = ::open(base.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  pid_t pid = startProgram(VELMORA_BIN, {base, "-j", captureFile});
  ASSERT_GT(pid, 0);
  std::int64_t longest = 0, stretchStart = -1, last = nowNs();
  int polls = 0, refusals = 0, unwatched = 0, status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::int64_t t = nowNs();
    if (t - last > kUnwatchedNs) {
      ++unwatched;
      stretchStart = -1;
    }
    last = t;
    ++polls;
    if (lockRefused(fd)) {
      ++refusals;
      if (stretchStart < 0) stretchStart = t;
      if (t - stretchStart > longest) longest = t - stretchStart;
    } else {
      stretchStart = -1;
    }
    struct timespec pause = {0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ReadBack r = readBack(base);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(kMessages, r.summary.high);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];

  ::testing::Test::RecordProperty("polls", polls);
  ::testing::Test::RecordProperty("refusals", refusals);
  ::testing::Test::RecordProperty("unwatchedGaps", unwatched);
  ::testing::Test::RecordProperty("longestRefusalUs", static_cast<int>(longest / 1000));
  EXPECT_LT(longest, kBoundNs) << "refused for " << longest / 1000 << " us at a stretch; " << refusals
                               << " of " << polls << " polls refused";
}

}  // namespace
}  // namespace velmora::testing
