#include "platform/file_stamp.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

TEST(FileStamp, SameUntilTheFileChanges) {
  ScratchDir dir;
  std::string path = dir.write("CALLER1", "0123456789");
  FileHandle f = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, f);
  FileStamp first, again;
  ASSERT_TRUE(readFileStamp(f, &first));
  ASSERT_TRUE(readFileStamp(f, &again));
  EXPECT_EQ(10, first.length);
  EXPECT_TRUE(sameFileStamp(first, again));
  closeFile(f);

  testing::writeWholeFile(path, "0123456789AB");
  f = openReadOnly(path.c_str());
  FileStamp grown;
  ASSERT_TRUE(readFileStamp(f, &grown));
  EXPECT_EQ(12, grown.length);
  EXPECT_FALSE(sameFileStamp(first, grown));
  closeFile(f);
  EXPECT_FALSE(readFileStamp(kNoFile, &grown));
}

// The stamp of a path is the stamp of the file an open of it finds, DOS
// paths resolved; a path with nothing behind it has none.
TEST(FileStamp, OfAPathAndOfTheOpen) {
  ScratchDir dir;
  std::string path = dir.write("Caller1", "0123456789");
  FileStamp opened, ofHandle, ofPath, ofDosPath;
  FileHandle f = openReadOnlyStamped(path.c_str(), &opened);
  ASSERT_NE(kNoFile, f);
  ASSERT_TRUE(readFileStamp(f, &ofHandle));
  closeFile(f);
  EXPECT_EQ(10, opened.length);
  EXPECT_TRUE(sameFileStamp(opened, ofHandle));
  ASSERT_TRUE(readPathStamp(path.c_str(), &ofPath));
  EXPECT_TRUE(sameFileStamp(opened, ofPath));
  ASSERT_TRUE(readPathStamp((dir.path() + "\\CALLER1").c_str(), &ofDosPath));
  EXPECT_TRUE(sameFileStamp(opened, ofDosPath));

  FileStamp none;
  EXPECT_FALSE(readPathStamp(dir.file("NONE").c_str(), &none));
  EXPECT_EQ(kNoFile, openReadOnlyStamped(dir.file("NONE").c_str(), &none));
  EXPECT_EQ(kNoFile, openReadOnlyStamped(dir.path().c_str(), &none));
  EXPECT_EQ(-1, none.length);

  // Another file put in its place has another stamp.
  std::string other = dir.write("OTHER", "0123456789");
  ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
  ASSERT_TRUE(readPathStamp(path.c_str(), &ofPath));
  EXPECT_FALSE(sameFileStamp(opened, ofPath));
}

}  // namespace
}  // namespace velmora
