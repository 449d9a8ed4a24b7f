#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/scoped_env.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

// Runs `body` in a second process and returns its exit status: the other
// program that shares the base with us.
int inOtherProcess(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// How the other program locks: classic fcntl or lockf. Both are the POSIX
// record locks a board under an emulator or Samba ends up taking.
enum class LockStyle { kFcntl, kLockf };

// Tries, without waiting, an exclusive lock on [offset, offset+length) of
// `path` from a descriptor of its own; true if granted.
bool tryLock(const std::string& path, LockStyle style, off_t offset, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  bool granted;
  if (style == LockStyle::kFcntl) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    granted = ::fcntl(fd, F_SETLK, &lock) == 0;
  } else {
    granted = ::lseek(fd, offset, SEEK_SET) == offset && ::lockf(fd, F_TLOCK, length) == 0;
  }
  // The process ends right after, which drops the lock; fd is not closed
  // here so the caller may hold the lock while it runs on.
  return granted;
}

// A second process that holds a lock on bytes 16-21 until it is let go.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockStyle style) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      char c = tryLock(path, style, 16, 6) ? 'L' : 'F';
      (void)!::write(fromChild[1], &c, 1);
      (void)!::read(toChild[0], &c, 1);  // hold until told, or until the parent goes
      _exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    release_ = toChild[1];
    char c = 0;
    locked_ = ::read(fromChild[0], &c, 1) == 1 && c == 'L';
    ::close(fromChild[0]);
  }
  ~LockHolder() { letGo(); }
  bool locked() const { return locked_; }
  void letGo() {
    if (child_ <= 0) return;
    (void)!::write(release_, "x", 1);
    ::close(release_);
    int status;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

TEST(Files, OpenReadWriteSeekLength) {
  ScratchDir dir;
  std::string path = dir.write("A.TXT", "hello");
  EXPECT_TRUE(pathExists(path.c_str()));
  EXPECT_FALSE(isDirectory(path.c_str()));
  EXPECT_TRUE(isDirectory(dir.path().c_str()));
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  EXPECT_EQ(5, fileLength(f));
  EXPECT_EQ(3, writeAt(f, 5, "abc", 3));
  EXPECT_EQ(8, fileLength(f));
  EXPECT_EQ(0, currentPosition(f));  // a positioned write leaves the position
  char buffer[16] = {};
  EXPECT_TRUE(seekTo(f, 2));
  EXPECT_EQ(6, readFile(f, buffer, sizeof buffer));
  EXPECT_STREQ("lloabc", buffer);
  EXPECT_EQ(8, currentPosition(f));
  EXPECT_EQ(0, readFile(f, buffer, sizeof buffer));  // at the end
  char two[3] = {};
  EXPECT_EQ(2, readAt(f, 1, two, 2));
  EXPECT_STREQ("el", two);
  EXPECT_EQ(8, currentPosition(f));
  EXPECT_FALSE(seekTo(f, -1));
  EXPECT_TRUE(seekTo(f, 1));
  EXPECT_EQ(8, seekToEnd(f));
  EXPECT_EQ(8, currentPosition(f));
  EXPECT_TRUE(truncateFile(f, 4));
  EXPECT_EQ(4, fileLength(f));
  EXPECT_EQ(4, seekToEnd(f));
  EXPECT_EQ(-1, seekToEnd(kNoFile));
  EXPECT_TRUE(commitFile(f));
  EXPECT_TRUE(commitFileData(f));
  EXPECT_FALSE(commitFileData(kNoFile));
  closeFile(f);
  EXPECT_EQ("hell", testing::readWholeFile(path));
  closeFile(kNoFile);  // ignored
}

TEST(Files, ReadOnlyRefusesWrites) {
  ScratchDir dir;
  std::string path = dir.write("A.TXT", "hello");
  FileHandle f = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, f);
  EXPECT_EQ(-1, writeAt(f, 0, "J", 1));
  closeFile(f);
  EXPECT_EQ("hello", testing::readWholeFile(path));
}

TEST(Files, DirectoriesAndMissingFilesDoNotOpen) {
  ScratchDir dir;
  EXPECT_EQ(kNoFile, openReadOnly(dir.path().c_str()));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(kNoFile, openReadWrite(dir.path().c_str()));
  EXPECT_EQ(kNoFile, openReadOnly(dir.file("NONE").c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(kNoFile, openReadWrite(dir.file("NONE").c_str()));  // never created
  EXPECT_FALSE(pathExists(dir.file("NONE").c_str()));
  EXPECT_FALSE(pathExists(""));
  EXPECT_EQ(kNoFile, openReadOnly(std::string(5000, 'x').c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno);
}

// Every file the program opens goes through the DOS path resolution.
TEST(Files, DosPathsOpen) {
  ScratchDir dir;
  ::mkdir(dir.file("Pcb").c_str(), 0777);
  dir.write("Pcb/Msgs", "base");
  ScopedEnv drives("VELMORA_DRIVES", ("C=" + dir.path()).c_str());
  EXPECT_TRUE(pathExists("C:\\PCB\\MSGS"));
  EXPECT_TRUE(isDirectory("c:\\pcb"));
  FileHandle f = openReadOnly("C:\\PCB\\MSGS");
  ASSERT_NE(kNoFile, f);
  EXPECT_EQ(4, fileLength(f));
  closeFile(f);
}

// A path that exists as written is that file, backslash and case as they
// are; only a path that does not is resolved.
TEST(Files, APathThatExistsAsWrittenIsThatFile) {
  ScratchDir dir;
  dir.write("A\\B", "literal");
  ::mkdir(dir.file("A").c_str(), 0777);
  dir.write("A/B", "resolved");
  struct Case {
    std::string path;
    long length;
  } cases[] = {
      {dir.file("A\\B"), 7},  // the name with the backslash in it
      {dir.file("A/B"), 8},
      {dir.file("a\\b"), 8},  // no such name: resolved without regard to case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(pathExists(c.path.c_str()));
    EXPECT_FALSE(isDirectory(c.path.c_str()));
    FileHandle f = openReadOnly(c.path.c_str());
    ASSERT_NE(kNoFile, f);
    EXPECT_EQ(c.length, fileLength(f));
    closeFile(f);
  }
  EXPECT_TRUE(isDirectory(dir.file("a").c_str()));
}

// Open files deny nothing: while we have the base open, another program can
// open it, write it and take whole-file locks of either kind.
TEST(Files, OpenDeniesNothingToOtherPrograms) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  FileHandle reader = openReadOnly(path.c_str());
  FileHandle writer = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, reader);
  ASSERT_NE(kNoFile, writer);
  EXPECT_EQ(0, inOtherProcess([&] {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return 2;
    if (!tryLock(path, LockStyle::kFcntl, 0, 0)) return 3;
    if (::pwrite(fd, "OTHER", 5, 0) != 5) return 4;
    return 0;
  }));
  char buffer[6] = {};
  EXPECT_EQ(5, readAt(reader, 0, buffer, 5));
  EXPECT_STREQ("OTHER", buffer);
  closeFile(reader);
  closeFile(writer);
}

class LockAgainstOtherProgram : public ::testing::TestWithParam<LockStyle> {};

// The other program holds bytes 16-21: our lock on them, or on any byte of
// them, is refused at once; the bytes around stay free; once it lets go the
// lock is ours.
TEST_P(LockAgainstOtherProgram, TheirLockKeepsUsOut) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  LockHolder other(path, GetParam());
  ASSERT_TRUE(other.locked());
  EXPECT_FALSE(lockRange(f, 16, 6));
  EXPECT_FALSE(lockRange(f, 21, 1));
  EXPECT_FALSE(lockRange(f, 0, 17));
  EXPECT_TRUE(lockRange(f, 0, 16));
  EXPECT_TRUE(lockRange(f, 22, 10));
  EXPECT_TRUE(unlockRange(f, 0, 16));
  EXPECT_TRUE(unlockRange(f, 22, 10));
  other.letGo();
  EXPECT_TRUE(lockRange(f, 16, 6));
  EXPECT_TRUE(unlockRange(f, 16, 6));
  closeFile(f);
}

// We hold bytes 16-21: the other program is kept out of them, not out of the
// bytes around; after the unlock it gets them.
TEST_P(LockAgainstOtherProgram, OurLockKeepsThemOut) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  ASSERT_TRUE(lockRange(f, 16, 6));
  LockStyle style = GetParam();
  EXPECT_EQ(1, inOtherProcess([&] { return tryLock(path, style, 16, 6) ? 0 : 1; }));
  EXPECT_EQ(1, inOtherProcess([&] { return tryLock(path, style, 20, 1) ? 0 : 1; }));
  EXPECT_EQ(0, inOtherProcess([&] { return tryLock(path, style, 0, 16) ? 0 : 1; }));
  EXPECT_EQ(0, inOtherProcess([&] { return tryLock(path, style, 22, 6) ? 0 : 1; }));
  // Committing the file must not drop the lock (closing a duplicate handle
  // would, for classic POSIX locks).
  EXPECT_TRUE(commitFile(f));
  EXPECT_EQ(1, inOtherProcess([&] { return tryLock(path, style, 16, 6) ? 0 : 1; }));
  EXPECT_TRUE(unlockRange(f, 16, 6));
  EXPECT_EQ(0, inOtherProcess([&] { return tryLock(path, style, 16, 6) ? 0 : 1; }));
  closeFile(f);
}

INSTANTIATE_TEST_SUITE_P(Styles, LockAgainstOtherProgram,
                         ::testing::Values(LockStyle::kFcntl, LockStyle::kLockf),
                         [](const auto& info) {
                           return info.param == LockStyle::kFcntl ? "Fcntl" : "Lockf";
                         });

#ifdef F_OFD_SETLK
// The lock belongs to the open file: another descriptor of the same base
// opened and closed in this process (a reader, a check) leaves it in place.
TEST(Files, LockSurvivesClosingAnotherDescriptor) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  ASSERT_TRUE(lockRange(f, 16, 6));
  closeFile(openReadOnly(path.c_str()));
  EXPECT_EQ(1, inOtherProcess([&] { return tryLock(path, LockStyle::kFcntl, 16, 6) ? 0 : 1; }));
  // A second open file of our own is kept out as well, as another program is.
  FileHandle second = openReadWrite(path.c_str());
  EXPECT_FALSE(lockRange(second, 16, 6));
  closeFile(second);
  EXPECT_TRUE(unlockRange(f, 16, 6));
  closeFile(f);
}

// A refused lock is a refusal: the classic lock, which stands in only where
// the system has no open-file locks, is not tried after it. (A classic lock
// that this very process holds on the bytes would grant one.)
TEST(Files, ARefusedLockIsNotTriedAgainTheClassicWay) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  int classic = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(classic, 0);
  struct flock held = {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  held.l_start = 16;
  held.l_len = 6;
  ASSERT_EQ(0, ::fcntl(classic, F_SETLK, &held));
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  EXPECT_FALSE(lockRange(f, 16, 6));
  closeFile(f);
  ::close(classic);
}
#endif

TEST(Files, SystemErrorText) {
  EXPECT_STREQ("No space left on device", systemErrorText(ENOSPC));
  EXPECT_STREQ("No such file or directory", systemErrorText(ENOENT));
}

// A failed call gives its reason with its value; a write short of its count
// gives the reason the system gave for it.
TEST(Files, FailuresCarryTheirReason) {
  ScratchDir dir;
  std::string there = dir.write("THERE.TXT", "x");
  struct Case {
    const char* label;
    std::function<OsResult<FileHandle>()> open;
    int error;
  } const cases[] = {
      {"a missing file", [&] { return openReadOnly(dir.file("NONE.TXT").c_str()); }, ENOENT},
      {"a new file that is there", [&] { return createNewFile(there.c_str()); }, EEXIST},
      {"a folder as a regular file", [&] { return openHostReadOnly(dir.path().c_str()); }, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OsResult<FileHandle> opened = c.open();
    EXPECT_EQ(kNoFile, opened.value());
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(c.error, opened.error());
    EXPECT_STREQ(std::strerror(c.error), opened.text());
  }
  OsResult<FileHandle> full = openForAppend("/dev/full");
  ASSERT_TRUE(full.ok());
  OsResult<long> written = appendToFile(full, "abc", 3);
  EXPECT_NE(3, written.value());
  EXPECT_EQ(ENOSPC, written.error());
  closeFile(full);
  EXPECT_EQ(EIO, OsStatus::failed(0).error());
  EXPECT_TRUE(OsStatus().ok());
  EXPECT_STREQ("", OsStatus().text());
}

// A write as an OsStatus: ok only when every byte went; a short one keeps
// the system's reason, and one without a reason ran out of room.
TEST(Files, AWriteIsWholeOrHasItsReason) {
  struct Case {
    const char* label;
    OsResult<long> written;
    int error;  // 0: ok
  } const cases[] = {
      {"every byte", OsResult<long>(8), 0},
      {"short without a reason", OsResult<long>::withReason(3, 0), ENOSPC},
      {"nothing without a reason", OsResult<long>::withReason(0, 0), ENOSPC},
      {"short with a reason", OsResult<long>::withReason(3, EIO), EIO},
      {"failed", OsResult<long>::failed(-1, EBADF), EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OsStatus whole = wroteAll(c.written, 8);
    EXPECT_EQ(c.error == 0, whole.ok());
    EXPECT_EQ(c.error, whole.error());
  }
}

}  // namespace
}  // namespace velmora
