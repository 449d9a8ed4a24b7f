#include "platform/spooled_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

std::string readAll(FileHandle file) {
  std::string bytes(1 << 16, '\0');
  long got = readFile(file, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

// A FIFO whose writer comes later and writes in two pieces: read to its
// end; every open of the name then gets the bytes from the start, each open
// with its own position, also after the writer is gone.
TEST(SpooledInput, AFifoIsReadOnceAndEachOpenGetsItsOwnCopy) {
  ScratchDir dir;
  std::string fifo = dir.file("NEWS.TXT");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    ::usleep(50 * 1000);
    int out = ::open(fifo.c_str(), O_WRONLY);
    (void)!::write(out, "first\n", 6);
    ::usleep(20 * 1000);
    (void)!::write(out, "second\n", 7);
    ::close(out);
  });
  EXPECT_EQ(SpoolResult::kSpooled, spoolStream(fifo.c_str()));
  writer.join();
  // Named again, it is not read again (there is no writer any more).
  EXPECT_EQ(SpoolResult::kSpooled, spoolStream(fifo.c_str()));
  FileHandle one = openSpooledCopy(fifo.c_str());
  FileHandle two = openReadOnly(fifo.c_str());
  ASSERT_NE(kNoFile, one);
  ASSERT_NE(kNoFile, two);
  EXPECT_EQ("first\nsecond\n", readAll(one));
  EXPECT_EQ("first\nsecond\n", readAll(two));
  EXPECT_EQ(13, fileLength(two));
  closeFile(one);
  closeFile(two);
  // Another spelling of the name is another name.
  EXPECT_EQ(kNoFile, openSpooledCopy((dir.path() + "/./NEWS.TXT").c_str()));
}

TEST(SpooledInput, WhatIsNoStreamIsLeftAlone) {
  ScratchDir dir;
  std::string file = dir.write("A.TXT", "text\n");
  // A regular file under its name as written is told apart: the caller
  // needs no look of its own for it.
  struct Case {
    std::string path;
    SpoolResult result;
  } const cases[] = {{file, SpoolResult::kOrdinaryFile},
                     {dir.path(), SpoolResult::kNotAStream},
                     {dir.file("NONE.TXT"), SpoolResult::kNotAStream},
                     {dir.file("a.txt"), SpoolResult::kNotAStream}};
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(result, spoolStream(path.c_str()));
    EXPECT_EQ(kNoFile, openSpooledCopy(path.c_str()));
  }
}

// A character device is a stream too: /dev/null gives nothing, /dev/zero
// more than the limit.
TEST(SpooledInput, CharacterDevicesAndTheLimit) {
  EXPECT_EQ(SpoolResult::kSpooled, spoolStream("/dev/null"));
  FileHandle empty = openReadOnly("/dev/null");
  EXPECT_EQ(0, fileLength(empty));
  closeFile(empty);
  EXPECT_EQ(SpoolResult::kTooLarge, spoolStream("/dev/zero"));
  EXPECT_EQ(kNoFile, openSpooledCopy("/dev/zero"));
}

// The limit exactly: a stream of kMaxSpooledBytes is taken whole, one byte
// more is refused.
TEST(SpooledInput, TheLimitIsSixteenMebibytesExactly) {
  ScratchDir dir;
  // The writer of the refused stream finds its reader gone.
  void (*saved)(int) = ::signal(SIGPIPE, SIG_IGN);
  const struct {
    std::size_t bytes;
    SpoolResult result;
  } cases[] = {
      {kMaxSpooledBytes, SpoolResult::kSpooled},
      {kMaxSpooledBytes + 1, SpoolResult::kTooLarge},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string fifo = dir.file("PIPE" + std::to_string(n++));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::thread writer([&] {
      int out = ::open(fifo.c_str(), O_WRONLY);
      std::string block(1 << 16, 'x');
      for (std::size_t left = c.bytes; left > 0;) {
        std::size_t piece = left < block.size() ? left : block.size();
        ssize_t written = ::write(out, block.data(), piece);
        if (written <= 0) break;
        left -= static_cast<std::size_t>(written);
      }
      ::close(out);
    });
    EXPECT_EQ(c.result, spoolStream(fifo.c_str()));
    writer.join();
    FileHandle copy = openSpooledCopy(fifo.c_str());
    if (c.result == SpoolResult::kSpooled) {
      ASSERT_NE(kNoFile, copy);
      EXPECT_EQ(static_cast<std::int64_t>(c.bytes), fileLength(copy));
      closeFile(copy);
    } else {
      EXPECT_EQ(kNoFile, copy);
    }
  }
  ::signal(SIGPIPE, saved);
}

// A FIFO whose writer holds it open and writes nothing: a stop signal ends
// the wait.
TEST(SpooledInput, AStopSignalEndsTheWait) {
  ScratchDir dir;
  std::string fifo = dir.file("PIPE");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  int out = ::open(fifo.c_str(), O_RDWR);  // a writer that never writes
  ASSERT_GE(out, 0);
  catchStopSignals();
  std::thread stopper([] {
    ::usleep(100 * 1000);
    ::kill(::getpid(), SIGTERM);
  });
  EXPECT_EQ(SpoolResult::kStopped, spoolStream(fifo.c_str()));
  stopper.join();
  clearStopRequestForTesting();
  ::close(out);
  EXPECT_EQ(kNoFile, openSpooledCopy(fifo.c_str()));
}

}  // namespace
}  // namespace velmora
