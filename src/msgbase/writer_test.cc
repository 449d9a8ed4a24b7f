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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/run_settings.h"
#include "msgbase/attachment.h"
#include "msgbase/commit_record.h"
#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/inspect.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "platform/process.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "stopped_commit.h"
#include "mbf_bytes.h"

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
// While failEveryWrite is set, every positioned write to that file fails
// with EIO.
bool failEveryWrite = false;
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
  if ((failEveryWrite || (failHeaderWrite && offset == 0 && count == 128)) && fileIdentity(fd) == failingFile) {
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
using testing::BaseFiles;
using testing::readBaseFiles;
using testing::writeStoppedCommitRecord;
using testing::readWholeFile;
using testing::writeWholeFile;

using testing::mbf;

// A BaseHeader whose uninterpreted bytes 12-127 all differ, so that any
// change to them shows.
std::string baseHeader(std::int32_t high, std::int32_t low, std::int32_t active) {
  std::string h = mbf(high) + mbf(low) + mbf(active);
  for (int i = 12; i < 128; ++i) h += static_cast<char>(i * 7 + 3);
  return h;
}

// What the lock notice of the writers under test does with each retry.
std::function<void(int)> onRetry;

// The two writers of the tests, locking and fast-inserting, as a run with
// and without -z has one.
std::unique_ptr<BaseWriter> lockingWriter, fastWriter;

void makeWriters() {
  LockNotice notice = [](int retry) {
    if (onRetry) onRetry(retry);
    return Status();
  };
  lockingWriter = std::make_unique<BaseWriter>(WriterOptions{false, false, notice});
  fastWriter = std::make_unique<BaseWriter>(WriterOptions{true, false, notice});
}

// Opens the base (or keeps it open) and posts one message to it.
Result<std::int32_t> tryPost(const std::string& path, const std::string& text = "Hello\xE3",
                             bool fastInsert = false, const char* subject = "Subject") {
  BaseWriter& writer = fastInsert ? *fastWriter : *lockingWriter;
  VELMORA_TRY(writer.open(path.c_str()));
  Message message;
  message.receiver = "sysop";
  message.sender = "John Doe";
  message.subject = subject;
  message.date = "01-02-03";
  message.time = "04:05";
  message.text = {text.data(), static_cast<std::uint16_t>(text.size())};
  return writer.post(message);
}

// The number of a posting expected to succeed, or -1 after a failure.
std::int32_t post(const std::string& path, const std::string& text = "Hello\xE3",
                  bool fastInsert = false, const char* subject = "Subject") {
  Result<std::int32_t> number = tryPost(path, text, fastInsert, subject);
  EXPECT_TRUE(number.ok()) << number.failure().code << " " << number.failure().text;
  return number.ok() ? number.value() : -1;
}

// A posting expected to fail with `code` and `text`.
void expectFailure(const Result<std::int32_t>& outcome, int code, const std::string& text) {
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(code, outcome.failure().code);
  EXPECT_EQ(text, outcome.failure().text);
}

class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    onRetry = nullptr;
    makeWriters();
  }
  void TearDown() override {
    lockingWriter.reset();
    fastWriter.reset();
    onRetry = nullptr;
  }
  std::string makeBase(const std::string& name, const std::string& header,
                       const std::string& index = "") {
    writeWholeFile(dir.file(name + ".NDX"), index);
    return dir.write(name, header);
  }
  // A base with the indexes a 15.x board keeps: the .NDX, the .IDX or
  // both, with the bytes given.
  std::string makeBoardBase(const std::string& name, const std::string& header, bool ndx, bool idx,
                            const std::string& ndxBytes = "", const std::string& idxBytes = "") {
    if (ndx) writeWholeFile(dir.file(name + ".NDX"), ndxBytes);
    if (idx) writeWholeFile(dir.file(name + ".IDX"), idxBytes);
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
    std::string caller = text + "behind";  // the caller's buffer, longer than the text
    Message message{receiver, sender, "E:Subject", "01-02-03", "04:05", true, false,
                    {caller.data(), static_cast<std::uint16_t>(length)}, {}};
    ASSERT_TRUE(lockingWriter->open(path.c_str()).ok());
    Result<std::int32_t> number = lockingWriter->post(message);
    ASSERT_TRUE(number.ok());
    ASSERT_EQ(1, number.value());
    // The names are upper-cased into the header only; the caller's stay.
    EXPECT_STREQ("sysop", receiver);
    EXPECT_STREQ("John Doe", sender);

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
    EXPECT_EQ(text + "behind", caller) << length;  // the fill goes into the writer's own buffer
    EXPECT_EQ(std::string("\0\0\0\x82", 4), readWholeFile(path + ".NDX")) << length;
  }
}

// A 15.x board reads a text that begins with FF 40 as an extended header:
// whatever hands the text over (a text file, a capture, answer mode, a dry
// run), the stored text begins with a blank instead, and the caller's
// buffer stays as it was.
TEST_F(Writer, NoStoredTextBeginsWithTheExtendedHeaderMark) {
  const std::string forged = "\xFF@TO     :NOBODY\xE3";
  std::string path = makeBase("FORGED", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(path, forged));
  ASSERT_EQ(2, post(path, forged, true));
  std::string base = readWholeFile(path);
  for (std::size_t at : {256u, 512u}) EXPECT_EQ(" @TO     :NOBODY\xE3", base.substr(at, forged.size())) << at;
  EXPECT_EQ('\xFF', forged[0]);
}

// Extended header records stand first in the text blocks: byte 126 takes
// their bits, the block count covers them, the fill follows the text, a
// text that begins with FF 40 behind them is blanked as at the start, and a
// text the records leave no room for is refused with nothing written.
TEST_F(Writer, ExtendedRecordsStandFirstInTheTextBlocks) {
  const std::string longName(70, 'T');
  const ExtendedHeaders records = extendedHeadersFor({longName.c_str(), "", "", true, ""});
  ASSERT_EQ(216, records.length);  // TO, TO2, REQRR
  const std::string recordBytes(reinterpret_cast<const char*>(records.bytes), records.length);
  const struct {
    int textLength;
    int blocks;  // the header block included; 0: refused
  } cases[] = {{0, 3}, {39, 3}, {40, 4}, {kMaxTextLength - 216, 64}, {kMaxTextLength - 215, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textLength);
    std::string text;
    if (c.textLength > 0) text = "\xFF@" + std::string(static_cast<std::size_t>(c.textLength) - 3, 'x') + "\xE3";
    std::string path = makeBase('X' + std::to_string(n++), baseHeader(0, 1, 0));
    Message message{"", "SYSOP", "Subject", "01-02-03", "04:05", true, false,
                    {text.data(), static_cast<std::uint16_t>(text.size())}, {}, &records};
    ASSERT_TRUE(lockingWriter->open(path.c_str()).ok());
    Result<std::int32_t> number = lockingWriter->post(message);
    std::string base = readWholeFile(path);
    if (c.blocks == 0) {
      ASSERT_FALSE(number.ok());
      EXPECT_EQ(kExitUnknown, number.failure().code);
      EXPECT_EQ(baseHeader(0, 1, 0), base);
      continue;
    }
    ASSERT_TRUE(number.ok());
    ASSERT_EQ(static_cast<std::size_t>(128 * c.blocks), base.size() - 128);
    EXPECT_EQ(c.blocks, static_cast<std::uint8_t>(base[128 + 9]));
    EXPECT_EQ(kExtendedTo | kExtendedReceipt, static_cast<std::uint8_t>(base[128 + 126]));
    EXPECT_EQ(std::string(4, '\0'), base.substr(128 + 122, 4));
    EXPECT_EQ(std::string(25, ' '), base.substr(128 + 23, 25));
    EXPECT_EQ(recordBytes, base.substr(256, 216));
    std::string stored = text;
    if (!stored.empty()) stored[0] = ' ';
    EXPECT_EQ(stored, base.substr(256 + 216, text.size()));
    EXPECT_EQ(std::string(base.size() - 256 - 216 - text.size(), ' '), base.substr(256 + 216 + text.size()));
    EXPECT_EQ('\xFF', text.empty() ? '\xFF' : text[0]);  // the caller's buffer stays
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

TEST_F(Writer, HeaderChecksFailAndWriteNothing) {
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
    SCOPED_TRACE(std::to_string(c.high) + " " + std::to_string(c.low));
    expectFailure(tryPost(path, "x", c.fastInsert), 4, c.message);
    EXPECT_EQ(baseHeader(c.high, c.low, 1), readWholeFile(path));
    EXPECT_EQ("", readWholeFile(path + ".NDX"));
  }
}

TEST_F(Writer, DamagedOrMissingFilesFail) {
  std::string shortBase = makeBase("SHORT", std::string(100, ' '));
  std::string partial = makeBase("PARTIAL", baseHeader(0, 1, 0) + "xyz");
  expectFailure(tryPost(shortBase), 4, shortBase);
  expectFailure(tryPost(partial), 4, partial);
  EXPECT_EQ(std::string(100, ' '), readWholeFile(shortBase));
  EXPECT_EQ(baseHeader(0, 1, 0) + "xyz", readWholeFile(partial));
  EXPECT_EQ("", readWholeFile(partial + ".NDX"));

  std::string noIndex = dir.write("NOINDEX", baseHeader(0, 1, 0));
  std::string noBase = dir.file("NOBASE");
  writeWholeFile(noBase + ".NDX", "");
  for (const std::string& path : {noIndex, noBase}) {
    expectFailure(tryPost(path), 2, path);
  }
  // An index that exists but cannot be opened for writing.
  std::string dirIndex = dir.write("DIRINDEX", baseHeader(0, 1, 0));
  ASSERT_EQ(0, ::mkdir((dirIndex + ".NDX").c_str(), 0755));
  expectFailure(tryPost(dirIndex), 4, dirIndex);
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
  expectFailure(tryPost(a), 2, a);
  // Closing twice, and with nothing open, is harmless.
  lockingWriter->close();
  lockingWriter->close();
  EXPECT_EQ(3, post(b));
  // A closed writer opens the same path afresh.
  lockingWriter->close();
  EXPECT_EQ(4, post(b));
}

// Under a file size limit the append writes only part of its bytes. The
// limit and the signal go back to what they were.
Result<std::int32_t> postUnderSizeLimit(const std::string& path, rlim_t limitBytes) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  struct rlimit limit, saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = limitBytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  Result<std::int32_t> outcome = tryPost(path, std::string(200, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  return outcome;
}

TEST_F(Writer, ShortAppendIsCutBack) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  expectFailure(postUnderSizeLimit(path, 128 + 100), 13, std::strerror(EFBIG));
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
  // The lock was let go: the next posting goes through.
  EXPECT_EQ(1, post(path, "x"));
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
  lockingWriter->close();
  fastWriter->close();
}

// A posting stopped after its append and before its header rewrite leaves
// message high + 1 behind the last announced one (whole, or cut at a block
// boundary by a kill in the middle of its write). The next posting takes its
// place: the number is never in the file twice and the walk stays whole.
// A whole message goes only on the word of the commit record: without one,
// it may be a message that a header set back by damage no longer
// announces, and nothing is written. Anything else at the end of the file
// is left alone.
TEST_F(Writer, InterruptedPostingIsReplaced) {
  const std::string three(300, '3');  // three text blocks
  struct Case {
    const char* name;
    int keepBlocks;     // blocks of the stopped message left in the file
    bool record;        // the stopped commit's record beside the base
    bool replaced;
  } cases[] = {
      {"whole message", 4, true, true},
      {"whole message without a record", 4, false, false},
      {"cut after its header and one text block", 2, false, true},
      {"cut after its header", 1, false, true},
      {"cut after its header, recorded", 1, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = makeBase(std::string("I") + std::to_string(n++), baseHeader(0, 1, 0));
    ASSERT_EQ(1, post(path, "one\xE3"));
    ASSERT_EQ(2, post(path, "two\xE3"));
    std::string announced = readWholeFile(path);
    BaseFiles before = readBaseFiles(path);
    ASSERT_EQ(3, post(path, three));
    closeWriter();
    std::string stopped = readWholeFile(path);
    ASSERT_EQ(announced.size() + 4 * 128, stopped.size());
    writeWholeFile(path, announced.substr(0, 128) +
                             stopped.substr(128, announced.size() - 128 + c.keepBlocks * 128));
    if (c.record) writeStoppedCommitRecord(path, before);
    if (!c.replaced) {
      std::string left = readWholeFile(path), index = readWholeFile(path + ".NDX");
      expectFailure(tryPost(path, "again\xE3"), 4, "Bad Messagebase Header");
      EXPECT_EQ(left, readWholeFile(path)) << c.name;
      EXPECT_EQ(index, readWholeFile(path + ".NDX")) << c.name;
      continue;
    }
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
      expectFailure(tryPost(path, "new\xE3"), 4, "Bad Messagebase Header");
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
  BaseFiles before = readBaseFiles(path);
  // The other writer's message 2, header and text block, and its index
  // entry, without the header rewrite that would announce it; its commit
  // record tells what it changed.
  std::string stopped = announced.substr(128);
  stopped.replace(1, 4, mbf(2));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(stopped.size()), ::write(fd, stopped.data(), stopped.size()));
  ::close(fd);
  writeWholeFile(path + ".NDX", readWholeFile(path + ".NDX") + mbf(4));
  writeStoppedCommitRecord(path, before);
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
// nothing, also under fast insert and in a dry run. A killed message of the
// new number counts as much as an active one: its blocks are the board's,
// and undelete brings it back. What is less certain (zero entries, an index
// shorter than high, entries pointing at a message of another number that
// the header does not announce, as an old index a board no longer keeps up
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
  // The same three and, behind them, more than one commit appends: set
  // back behind those, the tail cannot be a commit stopped before its
  // header rewrite. (Set back behind no more than one commit appends, the
  // tail reads as such a commit, which the new messages replace: below.)
  std::string longer = makeBase("LONGER", posted, postedIndex);
  std::string bulletin(8000, 'b');
  bulletin.back() = '\xE3';
  for (std::size_t bytes = 0; bytes <= kMaxCommitBytes; bytes += 64 * 128) ASSERT_GT(post(longer, bulletin), 3);
  closeWriter();
  const std::string postedLonger = readWholeFile(longer), longerIndex = readWholeFile(longer + ".NDX");
  enum How { kLocked, kFast, kDry };
  const struct {
    const char* name;
    std::int32_t high;
    std::string index;
    std::size_t keepBlocks;  // of the base; 0 for all of it
    How how;
    std::int32_t posts;      // the number given; 0 for a refusal
    bool longTail = false;   // the base with more than one commit behind message 3
    bool nextKilled = false;  // message high + 1 (block 2 or 4) killed by the board: flag 0xE2
    std::int32_t low = 1;
  } cases[] = {
      {"high set back to 0", 0, longerIndex, 0, kLocked, 0, true},
      {"high set back to 1", 1, longerIndex, 0, kLocked, 0, true},
      {"high set back to 3", 3, longerIndex, 0, kLocked, 0, true},
      {"high set back to 1, fast insert", 1, longerIndex, 0, kFast, 0, true},
      {"high set back to 0, dry run", 0, longerIndex, 0, kDry, 0, true},
      {"last message cut inside", 3, postedIndex, 8, kLocked, 0},
      {"last message cut inside, fast insert", 3, postedIndex, 7, kFast, 0},
      {"killed entry", 0, mbf(-2) + mbf(4) + mbf(6), 0, kLocked, 0},
      {"killed message", 0, mbf(-2) + mbf(4) + mbf(6), 0, kLocked, 0, false, true},
      {"killed message, fast insert", 0, mbf(-2) + mbf(4) + mbf(6), 0, kFast, 0, false, true},
      {"killed message behind high", 1, mbf(2) + mbf(-4) + mbf(6), 0, kLocked, 0, false, true},
      {"zero entry", 1, mbf(2) + mbf(0) + mbf(6), 0, kLocked, 2},
      {"index shorter than high", 0, "", 0, kLocked, 1},
      {"entry of another number", 0, mbf(6), 0, kLocked, 1},
      // Each slot leads to the message numbered one above its own: the
      // slots are the messages', the header's low is one too low.
      {"entries shifted against low", 0, mbf(4) + mbf(6), 0, kLocked, 0},
      {"low damaged to 0", 0, postedIndex, 0, kLocked, 0, false, false, 0},
      {"low damaged to 0, high 1", 1, postedIndex, 0, kLocked, 0, false, false, 0},
      // High as posted: its slot under low 0 is empty, but low's leads to
      // message 1, and the new entry would go where message 4's is not.
      {"low damaged to 0, high 3", 3, postedIndex, 0, kLocked, 0, false, false, 0},
      {"low damaged to 0, high 3, fast insert", 3, postedIndex, 0, kFast, 0, false, false, 0},
      {"entry past the end of the base", 1, mbf(2) + mbf(12), 0, kFast, 2},
      {"entry at a text block", 1, mbf(2) + mbf(3), 0, kLocked, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string base = c.longTail ? postedLonger : posted;
    base.replace(0, 4, mbf(c.high));
    base.replace(4, 4, mbf(c.low));
    if (c.keepBlocks) base.resize(c.keepBlocks * 128);
    if (c.nextKilled) base[(c.high == 0 ? 1u : 3u) * 128 + 120] = '\xE2';
    std::string path = makeBase('B' + std::to_string(n++), base, c.index);
    bool fast = c.how == kFast;
    if (c.posts == 0) {
      SCOPED_TRACE(c.name);
      if (c.how == kDry) {
        BaseWriter dry(WriterOptions{false, true, nullptr});
        ASSERT_TRUE(dry.open(path.c_str()).ok());
        Message message;
        message.text = {"new\xE3", 4};
        expectFailure(dry.post(message), 4, "Bad Messagebase Header");
      } else {
        expectFailure(tryPost(path, "new\xE3", fast), 4, "Bad Messagebase Header");
      }
      EXPECT_EQ(base, readWholeFile(path)) << c.name;
      EXPECT_EQ(c.index, readWholeFile(path + ".NDX")) << c.name;
      // Whole messages behind high, however many: check names repair.
      if (c.longTail) {
        BaseSummary summary;
        std::vector<MessageRecord> messages;
        std::string error;
        ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
        std::string all;
        for (const CheckFinding& f : checkMessageBase(summary, messages)) all += f.text + "\n";
        EXPECT_NE(std::string::npos, all.find("velmora-base repair shows what it can do")) << all;
        EXPECT_EQ(static_cast<int>(messages.size()) - c.high, findTail(summary, messages).wholeMessages);
      }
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

  // Set back behind no more than one commit appends: on disk the messages
  // behind the announced one look just like a commit stopped before its
  // header rewrite, but no commit record says so. They stay, and nothing is
  // written, under the lock and under fast insert alike.
  for (std::int32_t high : {0, 1}) {
    for (bool fast : {false, true}) {
      std::string base = posted;
      base.replace(0, 4, mbf(high));
      std::string path = makeBase("WITHIN" + std::to_string(high) + (fast ? "Z" : ""), base, postedIndex);
      expectFailure(tryPost(path, "new\xE3", fast), 4, "Bad Messagebase Header");
      EXPECT_EQ(base, readWholeFile(path)) << high;
      EXPECT_EQ(postedIndex, readWholeFile(path + ".NDX")) << high;
    }
  }
}

// A commit of several messages asks every slot it fills, not only the
// first. Nothing shows the damage until the second message's slot, which
// holds another message's entry: that entry stays, the commit is refused
// from there, and the first message, whose slot held nothing, is posted.
TEST_F(Writer, EverySlotOfACommitKeepsAnotherMessagesEntry) {
  std::string made = makeBoardBase("MADE", baseHeader(0, 1, 0), true, true);
  for (const char* text : {"one\xE3", "two\xE3", "three\xE3"}) ASSERT_GT(post(made, text), 0);
  closeWriter();
  const std::string posted = readWholeFile(made), ndx = readWholeFile(made + ".NDX"),
                    idx = readWholeFile(made + ".IDX");
  // Low set back to 3 with the entries of the high number's slot and of the
  // first slot to fill gone: message 5 would take slot 2, message 3's.
  std::string lowSetWrong = posted;
  lowSetWrong.replace(0, 4, mbf(3));
  lowSetWrong.replace(4, 4, mbf(3));
  // Message 5's slot (slot 4) holding message 3's entry, its .IDX record
  // numbered 7, behind an empty slot for message 4.
  std::string foreign = idx.substr(128, 64);
  foreign.replace(4, 4, std::string("\x07\0\0\0", 4));
  const struct {
    const char* name;
    std::string base, ndxBytes, idxBytes;
    std::size_t keptSlot;  // the slot whose entry stays
    std::vector<int> layouts;  // 0 .IDX alone, 1 both, 2 .NDX alone
  } cases[] = {
      {"low set wrong, the first slots' entries gone", lowSetWrong, mbf(0) + mbf(0) + mbf(6), "", 2, {2}},
      {"the second message's slot holds message 3's entry", posted, ndx.substr(0, 12) + mbf(0) + mbf(6),
       idx + std::string(64, '\0') + foreign, 4, {0, 1, 2}},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (int layout : c.layouts) {
      bool withNdx = layout != 0, withIdx = layout != 2;
      SCOPED_TRACE(std::string(c.name) + (layout == 0 ? ", .IDX alone" : layout == 1 ? ", both" : ", .NDX alone"));
      std::string path = makeBoardBase('S' + std::to_string(n++), c.base, withNdx, withIdx, c.ndxBytes, c.idxBytes);
      Status flushed = [&]() -> Status {
        VELMORA_TRY(lockingWriter->open(path.c_str()));
        for (const char* text : {"four\xE3", "five\xE3"}) {
          Message message;
          message.text = {text, static_cast<std::uint16_t>(std::strlen(text))};
          VELMORA_TRY(lockingWriter->queue(message));
        }
        return lockingWriter->flush();
      }();
      closeWriter();
      EXPECT_EQ(4, flushed.ok() ? 0 : flushed.failure().code);
      EXPECT_EQ("Bad Messagebase Header", flushed.ok() ? "" : flushed.failure().text);
      std::string after = readWholeFile(path);
      EXPECT_EQ(mbf(4), after.substr(0, 4));  // message 4 posted
      EXPECT_EQ(c.base.size() + 256, after.size());
      if (withNdx) {
        EXPECT_EQ(c.ndxBytes.substr(c.keptSlot * 4, 4), readWholeFile(path + ".NDX").substr(c.keptSlot * 4, 4));
      }
      if (withIdx) {
        EXPECT_EQ(c.idxBytes.substr(c.keptSlot * 64, 64), readWholeFile(path + ".IDX").substr(c.keptSlot * 64, 64));
      }
    }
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

TEST_F(Writer, RetriesUntilTheLockIsFree) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  retriesSeen = 0;
  onRetry = releaseAtLastRetry;
  // The 31st attempt succeeds: still accepted.
  EXPECT_EQ(1, post(path));
  EXPECT_EQ(30, retriesSeen);
  EXPECT_EQ(baseHeader(1, 1, 1), readWholeFile(path).substr(0, 128));
}

// A notice that cannot be shown (its window does not open) is the
// writer's failure; nothing is written.
TEST_F(Writer, ALockNoticeThatFailsIsThePostingsFailure) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  BaseWriter writer(WriterOptions{false, false, [](int) -> Status {
                                    return Failure{1, "Invalid coordinates"};
                                  }});
  ASSERT_TRUE(writer.open(path.c_str()).ok());
  Message message;
  message.text = {"x\xE3", 2};
  expectFailure(writer.post(message), 1, "Invalid coordinates");
  stopHolder();
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
}

TEST_F(Writer, GivesUpAfterThirtyRetries) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  std::vector<int> retries;
  onRetry = [&](int retry) { retries.push_back(retry); };
  auto given = tryPost(path);
  expectFailure(given, 4, path);
  // The run's log gives the reason behind the message.
  EXPECT_EQ("locked by another program", given.failure().cause);
  ASSERT_EQ(30u, retries.size());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(i + 1, retries[static_cast<std::size_t>(i)]);
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
  // Fast insert takes no lock and so does not wait for it.
  retriesSeen = 0;
  onRetry = releaseAtLastRetry;
  EXPECT_EQ(1, post(path, "x", true));
  EXPECT_EQ(0, retriesSeen);
  stopHolder();
  onRetry = nullptr;
  EXPECT_EQ(baseHeader(1, 1, 1), readWholeFile(path).substr(0, 128));
}

// A stop signal ends the wait for a held lock at once: after the notice it
// came with, no further one; during the quick attempts before the first
// notice, none at all. Nothing is written.
TEST_F(Writer, AStopSignalEndsTheLockWaitWithoutAnotherNotice) {
  std::string path = makeBase("B", baseHeader(0, 1, 0));
  startHolder(path);
  catchStopSignals();
  std::vector<int> retries;
  onRetry = [&](int retry) {
    retries.push_back(retry);
    ::raise(SIGTERM);
  };
  expectFailure(tryPost(path), 9, "");
  EXPECT_EQ(std::vector<int>{1}, retries);
  clearStopRequestForTesting();
  retries.clear();
  onRetry = [&](int retry) { retries.push_back(retry); };
  Message message;
  message.text = {"x\xE3", 2};
  ASSERT_TRUE(lockingWriter->queue(message).ok());
  ::raise(SIGTERM);
  Status stopped = lockingWriter->flush();
  clearStopRequestForTesting();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(9, stopped.failure().code);
  EXPECT_TRUE(retries.empty());
  stopHolder();
  onRetry = nullptr;
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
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

// With locking, every posting writes out the base and both its indexes (an
// index entry lost in a power failure would hide an announced message);
// under fast insert none is written out.
TEST_F(Writer, CommitsBaseAndIndexWithEveryLockedPosting) {
  for (bool fastInsert : {false, true}) {
    std::string path = makeBoardBase(fastInsert ? "FAST" : "LOCKED", baseHeader(0, 1, 0), true, true);
    struct stat base, index, idx;
    ASSERT_EQ(0, ::stat(path.c_str(), &base));
    ASSERT_EQ(0, ::stat((path + ".NDX").c_str(), &index));
    ASSERT_EQ(0, ::stat((path + ".IDX").c_str(), &idx));
    std::pair<dev_t, ino_t> baseId{base.st_dev, base.st_ino}, indexId{index.st_dev, index.st_ino},
        idxId{idx.st_dev, idx.st_ino};
    flushes.clear();
    int baseBefore = 0, indexBefore = 0, idxBefore = 0;
    for (int message = 1; message <= 3; ++message) {
      countFlushes = true;
      std::int32_t number = post(path, "x\xE3", fastInsert);
      countFlushes = false;
      ASSERT_EQ(message, number);
      if (fastInsert) {
        EXPECT_EQ(0, flushes[baseId]) << message;
        EXPECT_EQ(0, flushes[indexId]) << message;
        EXPECT_EQ(0, flushes[idxId]) << message;
      } else {
        EXPECT_GT(flushes[baseId], baseBefore) << message;
        EXPECT_GT(flushes[indexId], indexBefore) << message;
        EXPECT_GT(flushes[idxId], idxBefore) << message;
      }
      baseBefore = flushes[baseId];
      indexBefore = flushes[indexId];
      idxBefore = flushes[idxId];
    }
    closeWriter();
    // The commit record: written for every commit, flushed once for each
    // locked one and never under fast insert, and clean after it.
    struct stat record;
    ASSERT_EQ(0, ::stat((path + ".VCR").c_str(), &record));
    EXPECT_EQ(fastInsert ? 0 : 3, (flushes[{record.st_dev, record.st_ino}])) << fastInsert;
    RecordedCommit left;
    EXPECT_EQ(RecordState::kNone, readCommitRecord(path.c_str(), &left));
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
    failHeaderWriteOf(path);
    expectFailure(tryPost(path, std::string(300, 'x'), fastInsert), 13, std::strerror(EIO));
    failHeaderWrite = false;
    EXPECT_EQ(before, readWholeFile(path)) << fastInsert;
    // The failed commit let the lock go, though the writer keeps the base
    // open: another open file of it takes the lock at once.
    FileHandle other = openReadWrite(path.c_str());
    EXPECT_TRUE(lockRange(other, base_header::kLockOffset, base_header::kLockLength)) << fastInsert;
    closeFile(other);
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


// Queues `count` messages "m1", "m2", ... on `writer`.
Status queueMessages(BaseWriter& writer, const std::string& path, int count) {
  VELMORA_TRY(writer.open(path.c_str()));
  static std::vector<std::string> texts;
  texts.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    texts[static_cast<std::size_t>(i)] = 'm' + std::to_string(i + 1) + "\xE3";
    Message message;
    message.receiver = "all";
    message.text = {texts[static_cast<std::size_t>(i)].data(),
                    static_cast<std::uint16_t>(texts[static_cast<std::size_t>(i)].size())};
    VELMORA_TRY(writer.queue(message));
  }
  return Status();
}

// Queued messages wait for the commit, which takes them together: one
// append, the index entries in one write, the ordered flushes once (base
// twice, index once), numbered in order.
TEST_F(Writer, ACommitTakesTheQueuedMessagesTogether) {
  std::string path = makeBase("Q", baseHeader(0, 1, 0));
  struct stat base, index;
  ASSERT_EQ(0, ::stat(path.c_str(), &base));
  ASSERT_EQ(0, ::stat((path + ".NDX").c_str(), &index));
  flushes.clear();
  countFlushes = true;
  ASSERT_TRUE(queueMessages(*lockingWriter, path, 3).ok());
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
  EXPECT_EQ(0, lockingWriter->lastNumber());
  ASSERT_TRUE(lockingWriter->flush().ok());
  countFlushes = false;
  EXPECT_EQ(3, lockingWriter->lastNumber());
  EXPECT_EQ(2, (flushes[{base.st_dev, base.st_ino}]));
  EXPECT_EQ(1, (flushes[{index.st_dev, index.st_ino}]));
  std::string after = readWholeFile(path);
  EXPECT_EQ(baseHeader(3, 1, 3), after.substr(0, 128));
  ASSERT_EQ(7u * 128, after.size());
  for (int n = 1; n <= 3; ++n) {
    std::size_t at = static_cast<std::size_t>(2 * n - 1) * 128;
    EXPECT_EQ(mbf(n), after.substr(at + 1, 4)) << n;
    EXPECT_EQ('m' + std::to_string(n) + "\xE3", after.substr(at + 128, 3)) << n;
  }
  EXPECT_EQ(mbf(2) + mbf(4) + mbf(6), readWholeFile(path + ".NDX"));
  // Nothing left to commit.
  ASSERT_TRUE(lockingWriter->flush().ok());
  EXPECT_EQ(after, readWholeFile(path));
}

// A stop signal after messages were queued: the next one handed over is
// refused with code 9, and those queued before it are committed first.
TEST_F(Writer, AStopRequestEndsTheQueueAfterCommittingIt) {
  std::string path = makeBase("STOP", baseHeader(0, 1, 0));
  ASSERT_TRUE(queueMessages(*lockingWriter, path, 2).ok());
  catchStopSignals();
  ASSERT_EQ(0, ::raise(SIGTERM));
  Message message;
  message.text = {"late\xE3", 5};
  Status refused = lockingWriter->queue(message);
  clearStopRequestForTesting();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(9, refused.failure().code);
  EXPECT_EQ(2, lockingWriter->lastNumber());
  EXPECT_EQ(baseHeader(2, 1, 2), readWholeFile(path).substr(0, 128));
  EXPECT_EQ(5u * 128, readWholeFile(path).size());
}

// A full queue is committed at once: the bound keeps every commit short.
TEST_F(Writer, CommitsItselfAtTheBound) {
  std::string path = makeBase("BOUND", baseHeader(0, 1, 0));
  ASSERT_TRUE(queueMessages(*fastWriter, path, static_cast<int>(kMaxCommitMessages) + 1).ok());
  EXPECT_EQ(static_cast<std::int32_t>(kMaxCommitMessages),
            mbfToLong(reinterpret_cast<const std::uint8_t*>(readWholeFile(path).data())));
  ASSERT_TRUE(fastWriter->flush().ok());
  EXPECT_EQ(static_cast<std::int32_t>(kMaxCommitMessages) + 1, fastWriter->lastNumber());
}

// The header checks hold per message: a commit that crosses 999,999 posts
// the messages up to it and fails at the first one above; a failed write
// takes the whole commit back.
TEST_F(Writer, ACommitFailsAtItsFirstRefusedMessageOrAsAWhole) {
  for (bool fastInsert : {false, true}) {
    BaseWriter& writer = fastInsert ? *fastWriter : *lockingWriter;
    std::string path = makeBase(fastInsert ? "NF" : "NL", baseHeader(999997, 999997, 0));
    ASSERT_TRUE(queueMessages(writer, path, 4).ok());
    expectFailure(Result<std::int32_t>(writer.flush().failure()), 4, "Message Number questionable");
    EXPECT_EQ(999999, writer.lastNumber());
    std::string after = readWholeFile(path);
    EXPECT_EQ(baseHeader(999999, 999997, 2), after.substr(0, 128));
    EXPECT_EQ(5u * 128, after.size());
    closeWriter();

    path = makeBase(fastInsert ? "WF" : "WL", baseHeader(0, 1, 0));
    ASSERT_EQ(1, post(path, "one\xE3", fastInsert));
    std::string before = readWholeFile(path);
    ASSERT_TRUE(queueMessages(writer, path, 3).ok());
    failHeaderWriteOf(path);
    expectFailure(Result<std::int32_t>(writer.flush().failure()), 13, std::strerror(EIO));
    failHeaderWrite = false;
    EXPECT_EQ(before, readWholeFile(path)) << fastInsert;
    // The failed commit let the lock go, though the writer keeps the base
    // open: another open file of it takes the lock at once.
    FileHandle other = openReadWrite(path.c_str());
    EXPECT_TRUE(lockRange(other, base_header::kLockOffset, base_header::kLockLength)) << fastInsert;
    closeFile(other);
    closeWriter();
  }
}

// A commit stopped before its header rewrite leaves its messages behind the
// last announced one: complete, the last cut short at a block boundary, or,
// after a power failure, with zeros where blocks never reached the disk.
// The check warns about it, and the next commit takes its place. Messages
// behind the announced one that their index entries do not lead to are no
// such leftover, and stay.
TEST_F(Writer, StoppedCommitOfSeveralMessagesIsReplaced) {
  std::string made = makeBase("MADE", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(made, "one\xE3"));
  const std::string announced = readWholeFile(made);
  ASSERT_TRUE(queueMessages(*lockingWriter, made, 3).ok());
  ASSERT_TRUE(lockingWriter->flush().ok());
  closeWriter();
  const std::string committed = readWholeFile(made), index = readWholeFile(made + ".NDX");
  ASSERT_EQ(announced.size() + 6 * 128, committed.size());
  const std::string stopped = announced.substr(0, 128) + committed.substr(128);
  // The same with the last announced message killed (its flag 0xE2, its
  // entry negative, the active count 0): the look behind it is the same.
  auto killed = [](std::string base) {
    base[128 + message_header::kActiveFlag] = '\xE2';
    return base.replace(8, 4, std::string(4, '\0'));
  };
  auto killedEntry = [](std::string entries) {
    entries[2] = static_cast<char>(entries[2] | 0x80);
    return entries;
  };
  enum Outcome { kReplaced, kRefused, kBehind };
  const struct {
    const char* name;
    std::string base;
    std::string index;
    bool record;
    Outcome outcome;
  } cases[] = {
      {"complete", stopped, index, true, kReplaced},
      {"complete without a record", stopped, index, false, kRefused},
      {"the last cut short", stopped.substr(0, stopped.size() - 128), index, true, kReplaced},
      {"the last cut short without a record", stopped.substr(0, stopped.size() - 128), index, false, kRefused},
      {"the last two cut short", stopped.substr(0, stopped.size() - 3 * 128), index, true, kReplaced},
      {"zeros from the second on",
       stopped.substr(0, announced.size() + 256) + std::string(4 * 128, '\0'), index, true, kReplaced},
      {"zeros from the first on, without a record",
       announced + std::string(2 * 128, '\0') + stopped.substr(announced.size() + 256), index, false, kRefused},
      {"zeros to the end", announced + std::string(6 * 128, '\0'), index.substr(0, 4), false, kReplaced},
      {"not indexed", stopped, index.substr(0, 4), false, kBehind},
      {"zeros to the end behind a killed message", killed(announced) + std::string(6 * 128, '\0'),
       killedEntry(index.substr(0, 4)), false, kReplaced},
      {"zeros from the first on behind a killed message, without a record",
       killed(announced) + std::string(2 * 128, '\0') + stopped.substr(announced.size() + 256), killedEntry(index),
       false, kRefused},
      {"complete behind a killed message, without a record", killed(stopped), killedEntry(index), false, kRefused},
      // The file cut inside the killed message: posting behind the cut
      // would put the new message inside its blocks.
      {"a killed last message cut short", killed(announced).substr(0, announced.size() - 128),
       killedEntry(index.substr(0, 4)), false, kRefused},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = makeBase('S' + std::to_string(n++), announced, index.substr(0, 4));
    BaseFiles before = readBaseFiles(path);
    writeWholeFile(path, c.base);
    writeWholeFile(path + ".NDX", c.index);
    if (c.record) writeStoppedCommitRecord(path, before);
    BaseSummary summary;
    std::vector<MessageRecord> messages;
    std::string error;
    ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
    std::vector<CheckFinding> findings = checkMessageBase(summary, messages);
    bool onlyWarnings = !findings.empty();
    for (const CheckFinding& f : findings) onlyWarnings = onlyWarnings && f.warning;
    EXPECT_EQ(c.outcome == kReplaced, onlyWarnings) << (findings.empty() ? "" : findings[0].text);
    if (c.outcome == kRefused) {
      expectFailure(tryPost(path, "again\xE3"), 4, "Bad Messagebase Header");
      EXPECT_EQ(c.base, readWholeFile(path));
      EXPECT_EQ(c.index, readWholeFile(path + ".NDX"));
      continue;
    }

    EXPECT_EQ(2, post(path, "again\xE3"));
    closeWriter();
    std::string after = readWholeFile(path);
    std::size_t at = c.outcome == kReplaced ? announced.size() : c.base.size();
    ASSERT_EQ(at + 256, after.size());
    EXPECT_EQ(c.base.substr(128, at - 128), after.substr(128, at - 128));
    EXPECT_EQ(mbf(2), after.substr(at + 1, 4));
    EXPECT_EQ("again\xE3", after.substr(at + 128, 6));
    EXPECT_EQ(mbf(static_cast<std::int32_t>(at / 128 + 1)), readWholeFile(path + ".NDX").substr(4, 4));
  }
}

// The one bound of a commit, which the writer's look for a stopped commit
// and check's both go by: 4,096 messages and 1 MiB are one commit, one
// more of either is not.
TEST(CommitBound, FitsOneCommit) {
  const struct {
    std::int64_t messages, bytes;
    bool fits;
  } cases[] = {
      {0, 0, true},
      {4096, 0, true},
      {4097, 0, false},
      {1, 1 << 20, true},
      {1, (1 << 20) + 1, false},
      {-1, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fits, fitsOneCommit(c.messages, c.bytes)) << c.messages << " " << c.bytes;
}

// A stopped commit of exactly the bound (4,096 messages, 1 MiB): check and
// the writer agree on it. Recorded, check warns of the rollback and the
// writer rolls it back; without a record, check calls the whole messages an
// error and the writer refuses the base.
TEST_F(Writer, AStoppedCommitAtTheBoundIsOneCommitForCheckAndWriter) {
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "recorded" : "no record");
    std::string path = makeBase(recorded ? "BOUNDR" : "BOUND", baseHeader(0, 1, 0));
    BaseFiles before = readBaseFiles(path);
    ASSERT_TRUE(queueMessages(*lockingWriter, path, static_cast<int>(kMaxCommitMessages)).ok());
    ASSERT_TRUE(lockingWriter->flush().ok());
    closeWriter();
    std::string committed = readWholeFile(path);
    ASSERT_EQ(128 + kMaxCommitBytes, committed.size());
    writeWholeFile(path, before.base.substr(0, 128) + committed.substr(128));
    if (recorded) writeStoppedCommitRecord(path, before);
    BaseSummary summary;
    std::vector<MessageRecord> messages;
    std::string error;
    ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
    std::vector<CheckFinding> findings = checkMessageBase(summary, messages);
    ASSERT_EQ(1u, findings.size());
    EXPECT_EQ(recorded, findings[0].warning) << findings[0].text;
    if (!recorded) {
      EXPECT_EQ(0u, findings[0].text.find("messages 1 to 4096 lie whole behind")) << findings[0].text;
      expectFailure(tryPost(path, "again\xE3"), 4, "Bad Messagebase Header");
      continue;
    }
    EXPECT_EQ(1, post(path, "again\xE3"));
    closeWriter();
    EXPECT_EQ(128u + 256u, readWholeFile(path).size());
  }
}

// A dry run plans a commit's messages as the posting run then posts them.
TEST_F(Writer, ADryRunPlansEachMessageOfACommit) {
  std::string path = makeBase("DRY", baseHeader(999997, 999997, 0));
  BaseWriter dry(WriterOptions{false, true, nullptr});
  ASSERT_TRUE(queueMessages(dry, path, 3).ok());
  ::testing::internal::CaptureStdout();
  Status planned = dry.flush();
  std::string plan = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(planned.ok());
  EXPECT_EQ(4, planned.failure().code);
  EXPECT_EQ("Message Number questionable", planned.failure().text);
  EXPECT_NE(std::string::npos, plan.find("\"number\":999998,\"block\":2,"));
  EXPECT_NE(std::string::npos, plan.find("\"number\":999999,\"block\":4,"));
  EXPECT_EQ(std::string::npos, plan.find("1000000"));
  EXPECT_EQ(baseHeader(999997, 999997, 0), readWholeFile(path));

  // Beside a recorded stopped commit the plan puts the message where the
  // rollback would leave the end of the base, and changes nothing.
  std::string stoppedPath = makeBase("DRYSTOP", baseHeader(0, 1, 0));
  ASSERT_EQ(1, post(stoppedPath, "one\xE3"));
  BaseFiles before = readBaseFiles(stoppedPath);
  ASSERT_EQ(2, post(stoppedPath, std::string(300, 's')));
  closeWriter();
  writeWholeFile(stoppedPath, before.base.substr(0, 128) + readWholeFile(stoppedPath).substr(128));
  writeStoppedCommitRecord(stoppedPath, before);
  BaseFiles stopped = readBaseFiles(stoppedPath);
  std::string record = readWholeFile(stoppedPath + ".VCR");
  BaseWriter dryStopped(WriterOptions{false, true, nullptr});
  ASSERT_TRUE(queueMessages(dryStopped, stoppedPath, 1).ok());
  ::testing::internal::CaptureStdout();
  Status plannedStopped = dryStopped.flush();
  plan = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(plannedStopped.ok());
  EXPECT_NE(std::string::npos, plan.find("\"number\":2,\"block\":4,")) << plan;
  EXPECT_EQ(stopped.base, readWholeFile(stoppedPath));
  EXPECT_EQ(stopped.ndx, readWholeFile(stoppedPath + ".NDX"));
  EXPECT_EQ(record, readWholeFile(stoppedPath + ".VCR"));
}

// The .IDX record the writer gives the message whose header lies at `block`
// of the base at `path`.
std::string idxRecordAt(const std::string& path, std::int32_t block) {
  std::string header = readWholeFile(path).substr(static_cast<std::size_t>(block - 1) * 128, 128);
  std::uint8_t out[idx_record::kSize];
  encodeIdxRecord(idxRecordOfMessage(reinterpret_cast<const std::uint8_t*>(header.data()), block), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// A base posts with either index or both, writes its entries into each one
// it has and never creates the other; with neither it is missing (code 2).
TEST_F(Writer, PostsIntoEachIndexTheBaseHas) {
  const struct {
    const char* name;
    bool ndx, idx;
  } cases[] = {{"NDXONLY", true, false}, {"IDXONLY", false, true}, {"BOTH", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = makeBoardBase(c.name, baseHeader(0, 1, 0), c.ndx, c.idx);
    ASSERT_EQ(1, post(path, "one\xE3"));
    ASSERT_EQ(2, post(path, std::string(200, 'x')));
    ASSERT_EQ(3, post(path, "three\xE3"));
    closeWriter();
    EXPECT_EQ(baseHeader(3, 1, 3), readWholeFile(path).substr(0, 128));
    EXPECT_EQ(c.ndx ? mbf(2) + mbf(4) + mbf(7) : "", readWholeFile(path + ".NDX"));
    EXPECT_EQ(c.ndx, pathExists((path + ".NDX").c_str()));
    EXPECT_EQ(c.idx, pathExists((path + ".IDX").c_str()));
    if (c.idx) {
      EXPECT_EQ(idxRecordAt(path, 2) + idxRecordAt(path, 4) + idxRecordAt(path, 7), readWholeFile(path + ".IDX"));
      IdxRecord third = decodeIdxRecord(reinterpret_cast<const std::uint8_t*>(readWholeFile(path + ".IDX").data() + 128));
      EXPECT_EQ(6 * 128, third.offset);
      EXPECT_EQ(3, third.number);
      EXPECT_EQ(std::string("SYSOP") + std::string(20, ' '), std::string(reinterpret_cast<char*>(third.receiver), 25));
      EXPECT_EQ(idxDayOfDate(2003, 1, 2), third.date);
    }
  }
  std::string neither = dir.write("NEITHER", baseHeader(0, 1, 0));
  expectFailure(tryPost(neither), 2, neither);
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(neither));
}

// A failed .IDX write ends like a failed .NDX write: code 13, nothing of
// the message in the base, and each index as it was. A failed append with
// both indexes takes the entries back as well.
TEST_F(Writer, FailedIndexWriteOrAppendLeavesEveryFileAsItWas) {
  for (const char* failing : {".IDX", ".NDX"}) {
    SCOPED_TRACE(failing);
    std::string path = makeBoardBase(std::string("F") + (failing + 1), baseHeader(0, 1, 0), true, true);
    ASSERT_EQ(1, post(path, "one\xE3"));
    const std::string base = readWholeFile(path), ndx = readWholeFile(path + ".NDX"),
                      idx = readWholeFile(path + ".IDX");
    struct stat st;
    ASSERT_EQ(0, ::stat((path + failing).c_str(), &st));
    failingFile = {st.st_dev, st.st_ino};
    failEveryWrite = true;
    expectFailure(tryPost(path, "two\xE3"), 13, std::strerror(EIO));
    failEveryWrite = false;
    EXPECT_EQ(base, readWholeFile(path));
    EXPECT_EQ(ndx, readWholeFile(path + ".NDX"));
    EXPECT_EQ(idx, readWholeFile(path + ".IDX"));
    // The lock was let go: the next posting goes through.
    EXPECT_EQ(2, post(path, "two\xE3"));
    closeWriter();
  }
  std::string path = makeBoardBase("SHORT", baseHeader(0, 1, 0), true, true);
  expectFailure(postUnderSizeLimit(path, 128 + 100), 13, std::strerror(EFBIG));
  EXPECT_EQ(baseHeader(0, 1, 0), readWholeFile(path));
  EXPECT_EQ("", readWholeFile(path + ".NDX"));
  EXPECT_EQ("", readWholeFile(path + ".IDX"));
}

// The checks for a stopped posting and a set-back header follow the .IDX
// where the base has one: a 15.x board with "Maintain Old MSGS.NDX File" off
// leaves a .NDX that no longer tells where its messages are.
TEST_F(Writer, ChecksOfTheBaseFollowTheIdxFirst) {
  std::string made = makeBoardBase("MADE", baseHeader(0, 1, 0), true, true);
  ASSERT_EQ(1, post(made, "one\xE3"));
  ASSERT_EQ(2, post(made, "two\xE3"));
  ASSERT_EQ(3, post(made, "three\xE3"));
  closeWriter();
  const std::string posted = readWholeFile(made), ndx = readWholeFile(made + ".NDX"),
                    idx = readWholeFile(made + ".IDX");
  ASSERT_EQ(mbf(2) + mbf(4) + mbf(6), ndx);
  const std::string staleNdx(12, '\0'), emptyRecord(64, '\0');
  const struct {
    const char* name;
    bool ndx;
    std::string ndxBytes, idxBytes;
    bool refused;
  } cases[] = {
      {".IDX shows message 2 where the new one would go", true, staleNdx, idx, true},
      {".IDX alone shows it", false, "", idx, true},
      {"only the old .NDX shows it", true, ndx, idx.substr(0, 64) + emptyRecord + idx.substr(128), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = posted;
    base.replace(0, 4, mbf(1));  // the header set back behind messages 2 and 3
    // Message 3 numbered 4, so that 2 and 3 do not read as a commit stopped
    // before its header rewrite.
    base.replace(5 * 128 + 1, 4, mbf(4));
    std::string path = makeBoardBase('S' + std::to_string(n++), base, c.ndx, true, c.ndxBytes, c.idxBytes);
    if (c.refused) {
      expectFailure(tryPost(path, "new\xE3"), 4, "Bad Messagebase Header");
      EXPECT_EQ(base, readWholeFile(path));
      EXPECT_EQ(c.idxBytes, readWholeFile(path + ".IDX"));
      continue;
    }
    EXPECT_EQ(2, post(path, "new\xE3"));
    closeWriter();
    EXPECT_EQ(posted.size() + 256, readWholeFile(path).size());
    EXPECT_EQ(idxRecordAt(path, 8), readWholeFile(path + ".IDX").substr(64, 64));
  }

  // A posting stopped before its header rewrite, found through the .IDX
  // alone, is replaced.
  std::string path = makeBoardBase("STOPPED", baseHeader(0, 1, 0), false, true);
  ASSERT_EQ(1, post(path, "one\xE3"));
  std::string announced = readWholeFile(path);
  BaseFiles before = readBaseFiles(path);
  ASSERT_EQ(2, post(path, "two\xE3"));
  closeWriter();
  std::string stopped = readWholeFile(path);
  writeWholeFile(path, announced.substr(0, 128) + stopped.substr(128));
  writeStoppedCommitRecord(path, before);
  EXPECT_EQ(2, post(path, "again\xE3"));
  closeWriter();
  std::string after = readWholeFile(path);
  ASSERT_EQ(stopped.size(), after.size());
  EXPECT_EQ("again\xE3", after.substr(announced.size() + 128, 6));
  EXPECT_EQ(idxRecordAt(path, 2) + idxRecordAt(path, 4), readWholeFile(path + ".IDX"));
}

// The index slots must agree with the header's low number. The .IDX
// records carry their messages' numbers: where the base has one, a low
// number raised or lowered by damage shows in the record of the high number,
// and a slot the new message would fill holding another message's number
// shows the same; a killed message of the new number, found through a
// positive .IDX offset, is as much a message as an active one. A .NDX alone
// shows a raised low number in the header its high slot leads to. Each is
// refused with nothing written, on the .IDX alone and beside the .NDX.
TEST_F(Writer, IndexSlotsMustAgreeWithLow) {
  std::string made = makeBoardBase("MADE", baseHeader(0, 1, 0), true, true);
  ASSERT_EQ(1, post(made, "one\xE3"));
  ASSERT_EQ(2, post(made, "two\xE3"));
  ASSERT_EQ(3, post(made, "three\xE3"));
  closeWriter();
  const std::string posted = readWholeFile(made), ndx = readWholeFile(made + ".NDX"),
                    idx = readWholeFile(made + ".IDX");
  std::string foreign = idx.substr(128, 64);  // message 3's record, numbered 7
  foreign.replace(4, 4, std::string("\x07\0\0\0", 4));
  std::string killed = posted;  // high set back onto message 3, which the board killed
  killed.replace(0, 4, mbf(2));
  killed[5 * 128 + 120] = '\xE2';
  const struct {
    const char* name;
    std::string base, idxBytes;
    bool ndxAloneToo = false;
    std::string ndxBytes = "";  // empty: as posted
  } cases[] = {
      {"low raised", baseHeader(3, 2, 3) + posted.substr(128), idx, true},
      // Message 2's entry damaged as well: the slot to fill, message 3's
      // under the true low, still shows it.
      {"low raised, the high slot's entry damaged", baseHeader(3, 2, 3) + posted.substr(128), idx, true,
       mbf(2) + mbf(99) + mbf(6)},
      {"low lowered", baseHeader(3, 0, 3) + posted.substr(128), idx},
      {"low raised above high", baseHeader(3, 4, 3) + posted.substr(128), idx, true},
      {"the next slot holds message 7", posted, idx + foreign},
      {"the next message killed, its offset positive", killed, idx},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (int layout = 0; layout < (c.ndxAloneToo ? 3 : 2); ++layout) {
      bool withNdx = layout != 0, withIdx = layout != 2;
      SCOPED_TRACE(std::string(c.name) + (layout == 0 ? ", .IDX alone" : layout == 1 ? ", both" : ", .NDX alone"));
      const std::string& ndxBytes = c.ndxBytes.empty() ? ndx : c.ndxBytes;
      std::string path = makeBoardBase('I' + std::to_string(n++), c.base, withNdx, withIdx, ndxBytes, c.idxBytes);
      expectFailure(tryPost(path, "new\xE3"), 4, "Bad Messagebase Header");
      expectFailure(tryPost(path, "new\xE3", true), 4, "Bad Messagebase Header");
      closeWriter();
      EXPECT_EQ(c.base, readWholeFile(path));
      if (withIdx) {
        EXPECT_EQ(c.idxBytes, readWholeFile(path + ".IDX"));
      }
      if (withNdx) {
        EXPECT_EQ(ndxBytes, readWholeFile(path + ".NDX"));
      }
    }
  }
  // As posted, the next message goes on.
  EXPECT_EQ(4, post(made, "four\xE3"));
}

// A message with a file attached that the writer does not post has its
// stored copy removed, whichever way it is not posted: behind the first
// message the header refuses, in a commit taken back after a failed header
// rewrite, still queued when the writer closes. Those posted keep theirs.
// Without an attachment folder the message is refused and nothing stored.
TEST_F(Writer, AMessageNotPostedHasItsStoredAttachmentRemoved) {
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  std::string source = dir.write("N.ZIP", "zipped");
  std::string from = dir.file("A.TXT");
  AttachmentStore store;
  ASSERT_TRUE(store.setFolder(dir.file("ATT").c_str()));
  auto stored = [&](const char* name) { return ::access(dir.file(std::string("ATT/") + name).c_str(), F_OK) == 0; };
  auto queueAttached = [&](BaseWriter& writer, const std::string& path, int count) -> Status {
    VELMORA_TRY(writer.open(path.c_str()));
    for (int i = 0; i < count; ++i) {
      Message message;
      message.receiver = "all";
      message.text = {"m\xE3", 2};
      message.source = MessageSource{"text", from.c_str(), 1, false};
      message.attach = source.c_str();
      VELMORA_TRY(writer.queue(message));
    }
    return Status();
  };
  LockNotice notice = [](int) { return Status(); };
  {
    BaseWriter writer(WriterOptions{false, false, notice, nullptr, nullptr, nullptr, kExitListFile, &store});
    std::string path = makeBase("REFUSED", baseHeader(999997, 999997, 0));
    ASSERT_TRUE(queueAttached(writer, path, 4).ok());
    EXPECT_TRUE(stored("N.003"));
    expectFailure(Result<std::int32_t>(writer.flush().failure()), 4, "Message Number questionable");
    EXPECT_TRUE(stored("N.000") && stored("N.001"));
    EXPECT_FALSE(stored("N.002") || stored("N.003"));
    ASSERT_EQ(0, ::unlink(dir.file("ATT/N.000").c_str()));
    ASSERT_EQ(0, ::unlink(dir.file("ATT/N.001").c_str()));

    path = makeBase("TAKEN", baseHeader(0, 1, 0));
    std::string before = readWholeFile(path);
    ASSERT_TRUE(queueAttached(writer, path, 3).ok());
    failHeaderWriteOf(path);
    expectFailure(Result<std::int32_t>(writer.flush().failure()), 13, std::strerror(EIO));
    failHeaderWrite = false;
    EXPECT_EQ(before, readWholeFile(path));
    EXPECT_FALSE(stored("N.000") || stored("N.001") || stored("N.002"));

    ASSERT_TRUE(queueAttached(writer, path, 2).ok());
    EXPECT_TRUE(stored("N.001"));
    writer.close();
    EXPECT_FALSE(stored("N.000") || stored("N.001"));
  }
  BaseWriter without(WriterOptions{false, false, notice});
  std::string path = makeBase("NONE", baseHeader(0, 1, 0));
  Status refused = queueAttached(without, path, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(5, refused.failure().code);
  EXPECT_EQ(from + ": ATTACH: " + source + ": no attachment folder (VELMORA_ATTACH_DIR, or the conference's in CNAMES.ADD)",
            refused.failure().text);
  EXPECT_FALSE(without.hasQueued());
}

// Two runs share a journal: the message one of them queued, and the other
// posted meanwhile, is left out at the commit, and the copy the first one
// stored goes with it; the poster's copy stays.
TEST_F(Writer, AMessageAnotherRunPostedMeanwhileTakesItsStoredCopyAlong) {
  ASSERT_EQ(0, ::mkdir(dir.file("ATT").c_str(), 0755));
  std::string source = dir.write("N.ZIP", "zipped");
  std::string news = dir.write("NEWS.TXT", "news\n");
  AttachmentStore store;
  ASSERT_TRUE(store.setFolder(dir.file("ATT").c_str()));
  Journal first, second;
  ASSERT_TRUE(first.open(dir.file("J").c_str(), false).ok());
  ASSERT_TRUE(second.open(dir.file("J").c_str(), false).ok());
  LockNotice notice = [](int) { return Status(); };
  BaseWriter queuing(WriterOptions{false, false, notice, &first, nullptr, nullptr, kExitListFile, &store});
  BaseWriter posting(WriterOptions{false, false, notice, &second, nullptr, nullptr, kExitListFile, &store});
  std::string path = makeBase("SHARED", baseHeader(0, 1, 0));
  Message message;
  message.receiver = "all";
  message.text = {"news\xE3", 5};
  message.source = MessageSource{"text", news.c_str(), 1, false};
  message.attach = source.c_str();
  ASSERT_TRUE(queuing.open(path.c_str()).ok());
  ASSERT_TRUE(queuing.queue(message).ok());
  ASSERT_TRUE(posting.open(path.c_str()).ok());
  Result<std::int32_t> posted = posting.post(message);
  ASSERT_TRUE(posted.ok()) << posted.failure().text;
  EXPECT_EQ(1, posted.value());
  ASSERT_TRUE(queuing.flush().ok());
  EXPECT_NE(0, ::access(dir.file("ATT/N.000").c_str(), F_OK));
  EXPECT_EQ("zipped", readWholeFile(dir.file("ATT/N.001")));
  EXPECT_EQ(baseHeader(1, 1, 1).substr(0, 12), readWholeFile(path).substr(0, 12));
}

// Two files of the same content and last-write time give one key: a line
// the other run wrote meanwhile for the first leaves out only the first at
// the commit; the second, whose subject is its own name's, is posted.
TEST_F(Writer, ALineAnotherRunWroteMeanwhileCoversOnlyTheMessageOfItsSubject) {
  std::string a = dir.write("A.TXT", "news\n"), b = dir.write("B.TXT", "news\n");
  struct stat first;
  ASSERT_EQ(0, ::stat(a.c_str(), &first));
  struct timespec times[2] = {first.st_mtim, first.st_mtim};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, b.c_str(), times, 0));
  Journal queuingJournal, postingJournal;
  ASSERT_TRUE(queuingJournal.open(dir.file("J").c_str(), false).ok());
  ASSERT_TRUE(postingJournal.open(dir.file("J").c_str(), false).ok());
  LockNotice notice = [](int) { return Status(); };
  BaseWriter queuing(WriterOptions{false, false, notice, &queuingJournal});
  BaseWriter posting(WriterOptions{false, false, notice, &postingJournal});
  std::string path = makeBase("SHARED", baseHeader(0, 1, 0));
  auto messageOf = [](const std::string& file, const char* subject) {
    Message message;
    message.receiver = "all";
    message.subject = subject;
    message.text = {"news\xE3", 5};
    message.source = MessageSource{"text", file.c_str(), 1, false};
    return message;
  };
  ASSERT_TRUE(queuing.open(path.c_str()).ok());
  ASSERT_TRUE(queuing.queue(messageOf(a, "TXT: A.TXT")).ok());
  ASSERT_TRUE(queuing.queue(messageOf(b, "TXT: B.TXT")).ok());
  ASSERT_TRUE(posting.open(path.c_str()).ok());
  ASSERT_TRUE(posting.post(messageOf(a, "TXT: A.TXT")).ok());
  ASSERT_TRUE(queuing.flush().ok());
  EXPECT_EQ(1u, queuingJournal.skipped());
  std::vector<MessageRecord> messages;
  BaseSummary summary;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("TXT: A.TXT", messages[0].subject);
  EXPECT_EQ("TXT: B.TXT", messages[1].subject);
}

}  // namespace
}  // namespace velmora
