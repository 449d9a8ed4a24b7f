#include "platform/file_move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::readWholeFile;

// A file moves under its own name, then under the name with ".1", ".2"
// behind it: a file already there is never overwritten. Across file systems
// (the scratch folder and /dev/shm, where they differ) the copy keeps the
// bytes and the last-write time and the file is gone from where it was.
TEST(FileMove, MovesUnderAFreeNameAndNeverOverwrites) {
  testing::ScratchDir disk;
  std::unique_ptr<testing::ScratchDir> memory;
  {
    testing::MemoryTempDir inMemory;
    memory = std::make_unique<testing::ScratchDir>();
  }
  for (const std::string& folder : {disk.file("done"), memory->file("done")}) {
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    std::string kept = folder + "/NEWS.TXT";
    testing::writeWholeFile(kept, "older\n");
    // What a copy stopped half-way leaves: taken over, never left behind.
    testing::writeWholeFile(folder + "/.NEWS.TXT.1.velmora-part", "half");
    const char* expected[] = {"/NEWS.TXT.1", "/NEWS.TXT.2"};
    for (const char* suffix : expected) {
      std::string file = disk.write("NEWS.TXT", std::string("news for ") + suffix);
      struct stat before;
      ASSERT_EQ(0, ::stat(file.c_str(), &before));
      char planned[4096], moved[4096];
      ASSERT_TRUE(moveTarget(file.c_str(), folder.c_str(), planned, sizeof planned));
      EXPECT_EQ(folder + suffix, planned);
      ASSERT_TRUE(moveIntoFolder(file.c_str(), folder.c_str(), moved, sizeof moved)) << folder;
      EXPECT_EQ(folder + suffix, moved);
      EXPECT_EQ(std::string("news for ") + suffix, readWholeFile(moved));
      EXPECT_NE(0, ::access(file.c_str(), F_OK));
      struct stat after;
      ASSERT_EQ(0, ::stat(moved, &after));
      EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    }
    EXPECT_EQ("older\n", readWholeFile(kept));
    bool crossed = folder.rfind(disk.path(), 0) != 0;
    EXPECT_EQ(crossed ? 3u : 4u, static_cast<std::size_t>(std::distance(
                                     std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator())));
  }
  // A folder that is not there: the file stays.
  std::string file = disk.write("STAYS.TXT", "x");
  char moved[4096];
  EXPECT_FALSE(moveIntoFolder(file.c_str(), disk.file("none").c_str(), moved, sizeof moved));
  EXPECT_EQ("x", readWholeFile(file));
}

// Only a regular file itself is plain: no link, FIFO or folder.
TEST(FileMove, PlainFilesAndTheLog) {
  testing::ScratchDir dir;
  std::string file = dir.write("A.TXT", "a");
  ASSERT_EQ(0, ::symlink(file.c_str(), dir.file("LINK").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.file("FIFO").c_str(), 0600));
  EXPECT_TRUE(isPlainFile(file.c_str()));
  EXPECT_TRUE(isPlainFile(dir.file("a.txt").c_str()));
  for (const char* name : {"LINK", "FIFO", "NONE", ""}) EXPECT_FALSE(isPlainFile(dir.file(name).c_str())) << name;

  // The log: created 0644 whatever the umask allows more of, appended to;
  // a FIFO without a reader and a folder are refused at once.
  mode_t old = ::umask(022);
  FileHandle log = openLogForAppend(dir.file("run.log").c_str());
  ::umask(old);
  ASSERT_NE(kNoFile, log);
  EXPECT_EQ(3, appendToFile(log, "one", 3));
  closeFile(log);
  log = openLogForAppend(dir.file("run.log").c_str());
  EXPECT_EQ(3, appendToFile(log, "two", 3));
  closeFile(log);
  EXPECT_EQ("onetwo", readWholeFile(dir.file("run.log")));
  struct stat st;
  ASSERT_EQ(0, ::stat(dir.file("run.log").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  for (const char* name : {"FIFO", ""}) EXPECT_EQ(kNoFile, openLogForAppend(dir.file(name).c_str())) << name;
}

}  // namespace
}  // namespace velmora
