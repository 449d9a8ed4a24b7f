#include "platform/files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

TEST(Files, OpenReadWriteLength) {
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
  char buffer[16] = {};
  EXPECT_TRUE(seekTo(f, 2));
  EXPECT_EQ(6, readFile(f, buffer, sizeof buffer));
  EXPECT_STREQ("lloabc", buffer);
  EXPECT_EQ(8, currentPosition(f));
  EXPECT_TRUE(truncateFile(f, 4));
  EXPECT_EQ(4, fileLength(f));
  EXPECT_TRUE(commitFile(f));
  closeFile(f);
}

TEST(Files, DirectoriesAndMissingFilesDoNotOpen) {
  ScratchDir dir;
  EXPECT_EQ(kNoFile, openReadOnly(dir.path().c_str()));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(kNoFile, openReadOnly(dir.file("NONE").c_str()));
  EXPECT_FALSE(pathExists(dir.file("NONE").c_str()));
}

// A second process takes a classic fcntl lock on bytes 16-21, as another
// program sharing the base would; our lock must be refused until it lets go.
TEST(Files, ByteRangeLockIsSeenByOtherProcesses) {
  ScratchDir dir;
  std::string path = dir.write("BASE", std::string(128, ' '));
  int toChild[2], fromChild[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(fromChild));
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 16;
    lock.l_len = 6;
    char c = ::fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'F';
    (void)!::write(fromChild[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);  // hold until told
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, ::read(fromChild[0], &c, 1));
  ASSERT_EQ('L', c);
  FileHandle f = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, f);
  EXPECT_FALSE(lockRange(f, 16, 6));
  EXPECT_TRUE(lockRange(f, 0, 16));  // other bytes stay free
  EXPECT_TRUE(unlockRange(f, 0, 16));
  (void)!::write(toChild[1], "x", 1);
  int status;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(lockRange(f, 16, 6));
  EXPECT_TRUE(unlockRange(f, 16, 6));
  closeFile(f);
}

TEST(Files, SystemErrorText) {
  EXPECT_STREQ("No space left on device", systemErrorText(ENOSPC));
}

}  // namespace
}  // namespace velmora
