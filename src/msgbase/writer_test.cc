#include "msgbase/writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "front/run_settings.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "screen/status_screen.h"

// The flushes to the disk and the positioned writes of this test program
// pass through these, so that a test can count the writer's commits of each
// file and make one chosen write fail. Everything else goes straight on to
// the system.
namespace {

std::map<std::pair<dev_t, ino_t>, int> flushes;
bool countFlushes = false;
// The file (device and inode) whose 128-byte rewrite at offset 0, the
// BaseHeader's, fails with EIO; none while failHeaderWrite is false.
bool failHeaderWrite = false;
std::pair<dev_t, ino_t> failingFile;

std::pair<dev_t, ino_t> fileIdentity(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

void noteFlush(int fd) {
  if (countFlushes) ++flushes[fileIdentity(fd)];
}

ssize_t positionedWrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (failHeaderWrite && offset == 0 && count == 128 && fileIdentity(fd) == failingFile) {
    errno = EIO;
    return -1;
  }
  return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

}  // namespace

extern "C" int fsync(int fd) {
  noteFlush(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  noteFlush(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

#ifndef __USE_FILE_OFFSET64
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return positionedWrite(fd, buffer, count, offset);
}
#endif

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return positionedWrite(fd, buffer, count, static_cast<off_t>(offset));
}

namespace velmora {
namespace {

using testing::ScratchDir;
using testing::readWholeFile;
using testing::writeWholeFile;

std::string mbf(std::int32_t value) {
  std::uint8_t bytes[4];
  longToMbf(value, bytes);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// A BaseHeader whose uninterpreted bytes 12-127 all differ, so that any
// change to them shows.
std::string baseHeader(std::int32_t high, std::int32_t low, std::int32_t active) {
  std::string h = mbf(high) + mbf(low) + mbf(active);
  for (int i = 12; i < 128; ++i) h += static_cast<char>(i * 7 + 3);
  return h;
}

// The exit message of `code` as a regular expression.
std::string exitPattern(int code, const std::string& text) {
  std::string message = testing::exitMessage(code, text), out;
  for (char c : message) {
    if (std::strchr(".[]()*+?^$|{}\\", c)) out += '\\';
    out += (c == '\a') ? '.' : c;
  }
  return out;
}

char textBuffer[kTextBufferSize];

std::int32_t post(const std::string& path, const std::string& text = "Hello\xE3",
                  bool fastInsert = false, const char* subject = "Subject") {
  char receiver[] = "sysop";
  char sender[] = "John Doe";
  std::memcpy(textBuffer, text.data(), text.size());
  return postMessage(receiver, sender, subject, "01-02-03", "04:05", fastInsert, path.c_str(),
                     textBuffer, static_cast<std::uint16_t>(text.size()), false, false);
}

void noWait(unsigned) {}

class Writer : public ::testing::Test {
 protected:
  void SetUp() override { setLockNoticeWaitForTesting(noWait); }
  void TearDown() override {
    postMessage(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, false, false);
    setLockRetryObserverForTesting(nullptr);
  }
  std::string makeBase(const std::string& name, const std::string& header,
                       const std::string& index = "") {
    writeWholeFile(dir.file(name + ".NDX"), index);
    return dir.write(name, header);
  }
  ScratchDir dir;
};

TEST_F(Writer, PostedBytesForEachTextLength) {
  for (int length : {0, 127, 128, 129, 256}) {
    std::string text;
    for (int i = 0; i < length; ++i) text += (i % 40 == 39) ? '\xE3' : static_cast<char>('a' + i % 26);
    std::string path = makeBase('B' + std::to_string(length), baseHeader(0, 1, 0));
    char receiver[] = "sysop";
    char sender[] = "John Doe";
    std::memcpy(textBuffer, text.data(), text.size());
    ASSERT_EQ(1, postMessage(receiver, sender, "E:Subject", "01-02-03", "04:05", false, path.c_str(),
                             textBuffer, static_cast<std::uint16_t>(length), true, false));
    EXPECT_STREQ("SYSOP", receiver);
    EXPECT_STREQ("JOHN DOE", sender);

    int blocks = blockCountFor(length);
    std::uint8_t expected[128];
    buildMessageHeader(expected, "SYSOP", "JOHN DOE", "E:Subject", "01-02-03", "04:05", true, false);
    longToMbf(1, expected + 1);
    expected[9] = static_cast<std::uint8_t>(blocks);
    std::string fill(static_cast<std::size_t>(textFill(length)), ' ');

    std::string base = readWholeFile(path);
    ASSERT_EQ(static_cast<std::size_t>(128 * (1 + blocks)), base.size()) << length;
    EXPECT_EQ(baseHeader(1, 1, 1), base.substr(0, 128)) << length;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(expected), 128), base.substr(128, 128)) << length;
    EXPECT_EQ(text + fill, base.substr(256)) << length;
    EXPECT_EQ(fill, std::string(textBuffer + length, fill.size())) << length;  // the caller's buffer too
    EXPECT_EQ(std::string("\0\0\0\x82", 4), readWholeFile(path + ".NDX")) << length;
  }
}

TEST_F(Writer, IndexEntryAtNumberMinusLow) {
  const struct {
    std::int32_t high, low, number, offset;
  } cases[] = {{0, 1, 1, 0}, {0, 0, 1, 4}, {5, 1, 6, 20}, {7, 8, 8, 0}, {999998, 999990, 999999, 36}};
  int n = 0;
  for (const auto& c : cases) {
    std::string index(8, '\x11');
    std::string path = makeBase('B' + std::to_string(n++), baseHeader(c.high, c.low, 3), index);
    ASSERT_EQ(c.number, post(path)) << c.high;
    std::string after = readWholeFile(path + ".NDX");
    ASSERT_EQ(std::max<std::size_t>(8, static_cast<std::size_t>(c.offset) + 4), after.size());
    EXPECT_EQ(std::string("\0\0\0\x82", 4), after.substr(static_cast<std::size_t>(c.offset), 4));
    // Nothing else of the index changes; a gap reads as zero entries.
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i >= static_cast<std::size_t>(c.offset) && i < static_cast<std::size_t>(c.offset) + 4) continue;
      EXPECT_EQ(i < 8 ? '\x11' : '\0', after[i]) << c.high << " byte " << i;
    }
    EXPECT_EQ(baseHeader(c.number, c.low, 4), readWholeFile(path).substr(0, 128));
  }
}

TEST_F(Writer, HeaderChecksEndTheRunAndWriteNothing) {
  const struct {
    std::int32_t high, low;
    bool fastInsert;
    const char* message;
  } cases[] = {
      {999999, 1, false, "Message Number questionable"},
      {-5, -10, false, "Message Number questionable"},
      {999999, 1, true, "Message Number questionable"},
      {4, 6, false, "Bad Messagebase Header"},
      {4, 6, true, "Bad Messagebase Header"},
      // An index offset beyond 32 bits can only come from a damaged header.
      {10, -2147483000, false, "Bad Messagebase Header"},
      // A negative low number would put the entry up to 2 GiB into the index.
      {10, -1, false, "Bad Messagebase Header"},
      {10, -500000000, true, "Bad Messagebase Header"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = makeBase('B' + std::to_string(n++), baseHeader(c.high, c.low, 1));
    EXPECT_EXIT(post(path, "x", c.fastInsert), ::testing::ExitedWithCode(4),
                exitPattern(4, std::string("Error accessing Messagebase [") + c.message + "]"))
        << c.high << " " << c.low;
    EXPECT_EQ(baseHeader(c.high, c.low, 1), readWholeFile(path));
    EXPECT_EQ("", readWholeFile(path + ".NDX"));
  }
}

TEST_F(Writer, DamagedOrMissingFilesEndTheRun) {
  std::string shortBase = makeBase("SHORT", std::string(100, ' '));
  std::string partial = makeBase("PARTIAL", baseHeader(0, 1, 0) + "xyz");
  EXPECT_EXIT(post(shortBase), ::testing::ExitedWithCode(4), exitPattern(4, "Error accessing Messagebase [" + shortBase + "]"));
  EXPECT_EXIT(post(partial), ::testing::ExitedWithCode(4), exitPattern(4, "Error accessing Messagebase [" + partial + "]"));
  EXPECT_EQ(std::string(100, ' '), readWholeFile(shortBase));
  EXPECT_EQ(baseHeader(0, 1, 0) + "xyz", readWholeFile(partial));
  EXPECT_EQ("", readWholeFile(partial + ".NDX"));

  std::string noIndex = dir.write("NOINDEX", baseHeader(0, 1, 0));
  std::string noBase = dir.file("NOBASE");
  writeWholeFile(noBase + ".NDX", "");
  for (const std::string& path : {noIndex, noBase}) {
    EXPECT_EXIT(post(path), ::testing::ExitedWithCode(2), exitPattern(2, "Error accessing @LIST file [" + path + "]"));
  }
  // An index that exists but cannot be opened for writing.
  std::string dirIndex = dir.write("DIRINDEX", baseHeader(0, 1, 0));
  ASSERT_EQ(0, ::mkdir((dirIndex + ".NDX").c_str(), 0755));
  EXPECT_EXIT(post(dirIndex), ::testing::ExitedWithCode(4), exitPattern(4, "Error accessing Messagebase [" + dirIndex + "]"));
}

TEST_F(Writer, OpensOncePerPath) {
  std::string a = makeBase("A", baseHeader(0, 1, 0));
  std::string b = makeBase("B", baseHeader(0, 1, 0));
  EXPECT_EQ(1, post(a));
  // Still open: the same path posts through the open files even though
  // their names are gone.
  ASSERT_EQ(0, ::unlink(a.c_str()));
  ASSERT_EQ(0, ::unlink((a + ".NDX").c_str()));
  EXPECT_EQ(2, post(a));
  // Another path closes the pair and opens its own.
  EXPECT_EQ(1, post(b));
  EXPECT_EQ(2, post(b));
  // Back to the first path: opened afresh, and now missing.
  EXPECT_EXIT(post(a), ::testing::ExitedWithCode(2), exitPattern(2, "Error accessing @LIST file [" + a + "]"));
  // The closing call returns 0, also when nothing is open.
  EXPECT_EQ(0, postMessage(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, false, false));
  EXPECT_EQ(0, postMessage(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, false, false));
}

// Under a file size limit the append writes only part of its bytes.
void postUnderSizeLimit(const std::string& path, rlim_t limitBytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = limitBytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  post(path, std::string(200, 'x'));
}

TEST_F(Writer, ShortAppendIsCutBack) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  EXPECT_EXIT(postUnderSizeLimit(path, 128 + 100), ::testing::ExitedWithCode(13),
              exitPattern(13, std::string("Unexpected DOS Error [") + std::strerror(EFBIG) + "]"));
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
}

TEST_F(Writer, KeepsWhatTheBoardWrote) {
  std::string fixture = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/pcboard-base/TEST";
  std::string base = readWholeFile(fixture), index = readWholeFile(fixture + ".NDX");
  ASSERT_EQ(1152u, base.size());
  ASSERT_EQ(16384u, index.size());
  std::string path = makeBase("TEST", base, index);
  EXPECT_EQ(5, post(path, "Hi\xE3"));
  std::string after = readWholeFile(path);
  ASSERT_EQ(1152u + 256u, after.size());
  EXPECT_EQ(mbf(5), after.substr(0, 4));
  EXPECT_EQ(base.substr(4, 4), after.substr(4, 4));
  EXPECT_EQ(mbf(5), after.substr(8, 4));
  EXPECT_EQ(base.substr(12), after.substr(12, 1152 - 12));
  std::string indexAfter = readWholeFile(path + ".NDX");
  EXPECT_EQ(index.substr(0, 16) + mbf(10) + index.substr(20), indexAfter);
}

void closeWriter() {
  postMessage(nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, 0, false, false);
}

// A posting stopped after its append and before its header rewrite leaves
// message high + 1 behind the last announced one (whole, or cut at a block
// boundary by a kill in the middle of its write). The next posting takes its
// place: the number is never in the file twice and the walk stays whole.
// Anything else at the end of the file is left alone.
TEST_F(Writer, InterruptedPostingIsReplaced) {
  const std::string three(300, '3');  // three text blocks
  struct Case {
    const char* name;
    int keepBlocks;     // blocks of the stopped message left in the file
    bool replaced;
  } cases[] = {
      {"whole message", 4, true},
      {"cut after its header and one text block", 2, true},
      {"cut after its header", 1, true},
  };
  for (const Case& c : cases) {
    std::string path = makeBase(std::string("I") + std::to_string(c.keepBlocks), baseHeader(0, 1, 0));
    ASSERT_EQ(1, post(path, "one\xE3"));
    ASSERT_EQ(2, post(path, "two\xE3"));
    std::string announced = readWholeFile(path);
    ASSERT_EQ(3, post(path, three));
    closeWriter();
    std::string stopped = readWholeFile(path);
    ASSERT_EQ(announced.size() + 4 * 128, stopped.size());
    writeWholeFile(path, announced.substr(0, 128) +
                             stopped.substr(128, announced.size() - 128 + c.keepBlocks * 128));
    EXPECT_EQ(3, post(path, "again\xE3")) << c.name;
    closeWriter();
    std::string after = readWholeFile(path);
    ASSERT_EQ(announced.size() + 256, after.size()) << c.name;
    EXPECT_EQ(announced.substr(128), after.substr(128, announced.size() - 128)) << c.name;
    EXPECT_EQ(mbf(3), after.substr(announced.size() + 1, 4)) << c.name;
    EXPECT_EQ("again\xE3", after.substr(announced.size() + 128, 6)) << c.name;
    std::string index = readWholeFile(path + ".NDX");
    EXPECT_EQ(mbf(static_cast<std::int32_t>(announced.size() / 128 + 1)), index.substr(8, 4)) << c.name;
  }

  // A tail that is not one stopped posting: a message numbered high + 2, and
  // a stopped message with another block behind it. Both stay: the first is
  // posted behind; the second, a whole message that the index slot of
  // high + 1 already points at, is taken as a header set back by damage,
  // and nothing is written.
  for (const char* tail : {"skip", "extra"}) {
    std::string path = makeBase(std::string("T") + tail, baseHeader(0, 1, 0));
    ASSERT_EQ(1, post(path, "one\xE3"));
    std::string announced = readWholeFile(path);
    ASSERT_EQ(2, post(path, "two\xE3"));
    closeWriter();
    std::string stopped = readWholeFile(path);
    std::string message = stopped.substr(announced.size());
    if (std::string(tail) == "skip") {
      message.replace(1, 4, mbf(3));
    } else {
      message += std::string(128, ' ');
    }
    writeWholeFile(path, announced + message);
    if (std::string(tail) == "extra") {
      std::string index = readWholeFile(path + ".NDX");
      EXPECT_EXIT(post(path, "new\xE3"), ::testing::ExitedWithCode(4),
                  exitPattern(4, "Error accessing Messagebase [Bad Messagebase Header]"));
      EXPECT_EQ(announced + message, readWholeFile(path));
      EXPECT_EQ(index, readWholeFile(path + ".NDX"));
      continue;
    }
    EXPECT_EQ(2, post(path, "new\xE3")) << tail;
    closeWriter();
    EXPECT_EQ(announced.substr(128) + message, readWholeFile(path).substr(128, announced.size() - 128 + message.size())) << tail;
    EXPECT_EQ(announced.size() + message.size() + 256, readWholeFile(path).size()) << tail;
  }
}

// With its files still open from its own posting, the writer still finds a
// posting another program left stopped behind it: the base is no longer as
// the writer left it.
TEST_F(Writer, InterruptedPostingOfAnotherWriterIsReplacedWhileOpen) {
  std::string path = makeBase("O", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(path, "one\xE3"));
  std::string announced = readWholeFile(path);
  ASSERT_EQ(3u * 128, announced.size());
  // The other program's message 2, header and text block, without the
  // header rewrite that would announce it.
  std::string stopped = announced.substr(128);
  stopped.replace(1, 4, mbf(2));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(stopped.size()), ::write(fd, stopped.data(), stopped.size()));
  ::close(fd);
  EXPECT_EQ(2, post(path, "two\xE3"));
  closeWriter();
  std::string after = readWholeFile(path);
  ASSERT_EQ(announced.size() + 256, after.size());
  EXPECT_EQ(mbf(2), after.substr(announced.size() + 1, 4));
  EXPECT_EQ("two\xE3", after.substr(announced.size() + 128, 4));
}

// Under fast insert the writer takes the base's length from its own last
// posting while the header still announces that posting last; a base that
// another program posted to meanwhile is measured again, and the message
// goes behind the other one.
TEST_F(Writer, FastInsertBehindAnotherWritersMessage) {
  std::string path = makeBase("F", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(path, "one\xE3", true));
  ASSERT_EQ(2, post(path, "two\xE3", true));
  std::string announced = readWholeFile(path);
  ASSERT_EQ(5u * 128, announced.size());
  // The other program's message 3 (a copy of message 2, renumbered, with a
  // second text block) and its header rewrite.
  std::string other = announced.substr(3 * 128) + std::string(128, 'x');
  other.replace(1, 4, mbf(3));
  other[9] = 3;  // its block count
  std::string header = announced.substr(0, 128);
  header.replace(0, 4, mbf(3));
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(other.size()),
            ::pwrite(fd, other.data(), other.size(), static_cast<off_t>(announced.size())));
  ASSERT_EQ(128, ::pwrite(fd, header.data(), 128, 0));
  ::close(fd);
  EXPECT_EQ(4, post(path, "four\xE3", true));
  EXPECT_EQ(5, post(path, "five\xE3", true));
  closeWriter();
  std::string after = readWholeFile(path);
  std::size_t at = announced.size() + other.size();
  ASSERT_EQ(at + 4 * 128, after.size());
  EXPECT_EQ(other, after.substr(announced.size(), other.size()));
  EXPECT_EQ(mbf(4), after.substr(at + 1, 4));
  EXPECT_EQ("four\xE3", after.substr(at + 128, 5));
  EXPECT_EQ(mbf(5), after.substr(at + 256 + 1, 4));
  EXPECT_EQ("five\xE3", after.substr(at + 384, 5));
  EXPECT_EQ(mbf(5), after.substr(0, 4));
}

// A header set back by damage: posting would take an index slot that
// already points at a whole message of the new number, or append inside the
// last announced message. The writer refuses under the lock and writes
// nothing, also under fast insert and in a dry run. What is less certain
// (zero or killed entries, an index shorter than high, entries pointing at
// a message of another number, as an old index a board no longer keeps up
// to date leaves) posts as before.
TEST_F(Writer, HeaderSetBackBehindItsMessages) {
  // Messages 1 to 3 (blocks 2, 4 and 6 to 9), as posted.
  std::string made = makeBase("MADE", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(made, "one\xE3"));
  ASSERT_EQ(2, post(made, "two\xE3"));
  ASSERT_EQ(3, post(made, std::string(300, '3')));
  closeWriter();
  const std::string posted = readWholeFile(made), postedIndex = readWholeFile(made + ".NDX");
  ASSERT_EQ(9u * 128, posted.size());
  ASSERT_EQ(mbf(2) + mbf(4) + mbf(6), postedIndex);
  enum How { kLocked, kFast, kDry };
  const struct {
    const char* name;
    std::int32_t high;
    std::string index;
    std::size_t keepBlocks;  // of the base; 0 for all of it
    How how;
    std::int32_t posts;      // the number given; 0 for a refusal
  } cases[] = {
      {"high set back to 0", 0, postedIndex, 0, kLocked, 0},
      {"high set back to 1", 1, postedIndex, 0, kLocked, 0},
      // (Set back to 2, the last message reads as a stopped posting, which
      // the new one replaces.)
      {"high set back to 1, fast insert", 1, postedIndex, 0, kFast, 0},
      {"high set back to 0, dry run", 0, postedIndex, 0, kDry, 0},
      {"last message cut inside", 3, postedIndex, 8, kLocked, 0},
      {"last message cut inside, fast insert", 3, postedIndex, 7, kFast, 0},
      {"killed entry", 0, mbf(-2) + mbf(4) + mbf(6), 0, kLocked, 1},
      {"zero entry", 1, mbf(2) + mbf(0) + mbf(6), 0, kLocked, 2},
      {"index shorter than high", 0, "", 0, kLocked, 1},
      {"entry of another number", 0, mbf(4) + mbf(6), 0, kLocked, 1},
      {"entry past the end of the base", 1, mbf(2) + mbf(12), 0, kFast, 2},
      {"entry at a text block", 1, mbf(2) + mbf(3), 0, kLocked, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string base = posted;
    base.replace(0, 4, mbf(c.high));
    if (c.keepBlocks) base.resize(c.keepBlocks * 128);
    std::string path = makeBase('B' + std::to_string(n++), base, c.index);
    bool fast = c.how == kFast;
    if (c.posts == 0) {
      EXPECT_EXIT(
          {
            runSettings.dryRun = c.how == kDry;
            post(path, "new\xE3", fast);
          },
          ::testing::ExitedWithCode(4), exitPattern(4, "Error accessing Messagebase [Bad Messagebase Header]"))
          << c.name;
      EXPECT_EQ(base, readWholeFile(path)) << c.name;
      EXPECT_EQ(c.index, readWholeFile(path + ".NDX")) << c.name;
      continue;
    }
    EXPECT_EQ(c.posts, post(path, "new\xE3", fast)) << c.name;
    closeWriter();
    std::string after = readWholeFile(path);
    ASSERT_EQ(base.size() + 256, after.size()) << c.name;
    EXPECT_EQ(base.substr(128), after.substr(128, base.size() - 128)) << c.name;
    EXPECT_EQ(mbf(c.posts), after.substr(base.size() + 1, 4)) << c.name;
    std::string index = readWholeFile(path + ".NDX");
    EXPECT_EQ(mbf(10), index.substr(static_cast<std::size_t>(c.posts - 1) * 4, 4)) << c.name;
  }
}

// A second process that holds the lock on bytes 16-21 with a classic fcntl
// lock, as another program would, until it is told to let go.
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
};
LockHolder holder;
int retriesSeen = 0;

void startHolder(const std::string& path) {
  int ready[2], release[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(release));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 16;
    lock.l_len = 6;
    char c = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'L' : 'F';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  ssize_t got = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  if (got != 1 || c != 'L') {
    // Refused: let the child go at once.
    ::close(release[1]);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_EQ(1, got);
  ASSERT_EQ('L', c) << "another process could not take the lock on bytes 16-21";
  holder = {pid, release[1]};
}

void stopHolder() {
  if (holder.pid < 0) return;
  (void)!::write(holder.release, "x", 1);
  ::close(holder.release);
  int status = 0;
  ::waitpid(holder.pid, &status, 0);
  holder = {};
}

void releaseAtLastRetry(int retry) {
  EXPECT_EQ(retriesSeen + 1, retry);
  retriesSeen = retry;
  if (retry == 30) stopHolder();
}

void printRetry(int retry) { std::fprintf(stderr, "retry %02d\n", retry); }

TEST_F(Writer, RetriesUntilTheLockIsFree) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  retriesSeen = 0;
  setLockRetryObserverForTesting(releaseAtLastRetry);
  // The 31st attempt succeeds: still accepted.
  EXPECT_EQ(1, post(path));
  EXPECT_EQ(30, retriesSeen);
  EXPECT_EQ(baseHeader(1, 1, 1), readWholeFile(path).substr(0, 128));
}

TEST_F(Writer, GivesUpAfterThirtyRetries) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  setLockRetryObserverForTesting(printRetry);
  EXPECT_EXIT(post(path), ::testing::ExitedWithCode(4),
              "retry 01\n(retry [0-9]+\n)*retry 30\n" +
                  exitPattern(4, "Error accessing Messagebase [" + path + "]"));
  // Fast insert takes no lock and so does not wait for it.
  retriesSeen = 0;
  setLockRetryObserverForTesting(releaseAtLastRetry);
  EXPECT_EQ(1, post(path, "x", true));
  EXPECT_EQ(0, retriesSeen);
  stopHolder();
  EXPECT_EQ(baseHeader(1, 1, 1), readWholeFile(path).substr(0, 128));
}

// Another program can take the lock between two postings of one run: the
// writer holds it only while it updates the base.
TEST_F(Writer, UnlocksAfterEveryPosting) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(path));
  startHolder(path);
  stopHolder();
  ASSERT_EQ(2, post(path));
  startHolder(path);
  stopHolder();
}

// With locking, every posting writes out both the base and its index (an
// index entry lost in a power failure would hide an announced message);
// under fast insert neither is written out.
TEST_F(Writer, CommitsBaseAndIndexWithEveryLockedPosting) {
  for (bool fastInsert : {false, true}) {
    std::string path = makeBase(fastInsert ? "FAST" : "LOCKED", baseHeader(0, 1, 0));
    struct stat base, index;
    ASSERT_EQ(0, ::stat(path.c_str(), &base));
    ASSERT_EQ(0, ::stat((path + ".NDX").c_str(), &index));
    std::pair<dev_t, ino_t> baseId{base.st_dev, base.st_ino}, indexId{index.st_dev, index.st_ino};
    flushes.clear();
    int baseBefore = 0, indexBefore = 0;
    for (int message = 1; message <= 3; ++message) {
      countFlushes = true;
      std::int32_t number = post(path, "x\xE3", fastInsert);
      countFlushes = false;
      ASSERT_EQ(message, number);
      if (fastInsert) {
        EXPECT_EQ(0, flushes[baseId]) << message;
        EXPECT_EQ(0, flushes[indexId]) << message;
      } else {
        EXPECT_GT(flushes[baseId], baseBefore) << message;
        EXPECT_GT(flushes[indexId], indexBefore) << message;
      }
      baseBefore = flushes[baseId];
      indexBefore = flushes[indexId];
    }
    closeWriter();
  }
}

void failHeaderWriteOf(const std::string& path) {
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  failingFile = {st.st_dev, st.st_ino};
  failHeaderWrite = true;
}

// A failed BaseHeader rewrite takes the appended message back: the base
// returns to its old length, with the messages before it as they were.
TEST_F(Writer, FailedHeaderRewriteIsCutBack) {
  for (bool fastInsert : {false, true}) {
    std::string path = makeBase(fastInsert ? "FAST" : "LOCKED", baseHeader(0, 1, 0));
    ASSERT_EQ(1, post(path, "one\xE3", fastInsert));
    std::string before = readWholeFile(path);
    EXPECT_EXIT(
        {
          failHeaderWriteOf(path);
          post(path, std::string(300, 'x'), fastInsert);
        },
        ::testing::ExitedWithCode(13),
        exitPattern(13, std::string("Unexpected DOS Error [") + std::strerror(EIO) + "]"));
    EXPECT_EQ(before, readWholeFile(path)) << fastInsert;
    closeWriter();
  }
}

// A damaged active count of 2^31 or more is rewritten as the largest count,
// never as a negative one.
TEST_F(Writer, DamagedActiveCountStaysPositive) {
  const std::string counts[] = {
      std::string("\0\0\0\xA0", 4),          // 2^31
      std::string("\xFF\xFF\x7F\xA0", 4),    // just under 2^32
      std::string("\0\0\0\xC0", 4),          // 2^63
      std::string("\xFF\xFF\x7F\xFF", 4),    // the largest the format holds
  };
  int n = 0;
  for (const std::string& count : counts) {
    std::string header = baseHeader(0, 1, 0);
    header.replace(8, 4, count);
    std::string path = makeBase('B' + std::to_string(n++), header);
    ASSERT_EQ(1, post(path));
    closeWriter();
    std::string active = readWholeFile(path).substr(8, 4);
    EXPECT_EQ(0, active[2] & 0x80) << n;
    EXPECT_EQ(INT32_MAX, mbfToLong(reinterpret_cast<const std::uint8_t*>(active.data()))) << n;
  }
}

}  // namespace
}  // namespace velmora
