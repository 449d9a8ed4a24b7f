#include "platform/kept_file.h"

#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

// The kept handle comes back for its own path while the file is unchanged;
// another path, a file written anew, or a stamp that is unknown gives none.
TEST(KeptFile, ReusedWhileTheFileUnderItsPathIsUnchanged) {
  ScratchDir dir;
  std::string path = dir.write("ANSWER1", "0123456789");
  std::string other = dir.write("ANSWER2", "0123456789");
  FileStamp opened;
  FileHandle file = openReadOnlyStamped(path.c_str(), &opened);
  ASSERT_NE(kNoFile, file);
  KeptFile kept;
  EXPECT_EQ(kNoFile, kept.reuse(path.c_str()));
  EXPECT_FALSE(kept.keep(file, path.c_str(), FileStamp{}));
  EXPECT_FALSE(kept.keep(file, std::string(80, 'x').c_str(), opened));
  ASSERT_TRUE(kept.keep(file, path.c_str(), opened));

  FileStamp stamp;
  EXPECT_EQ(file, kept.reuse(path.c_str(), &stamp));
  EXPECT_TRUE(sameFileStamp(opened, stamp));
  EXPECT_EQ(file, kept.reuse(path.c_str()));
  EXPECT_EQ(kNoFile, kept.reuse(other.c_str()));
  // The other path closed it: nothing is kept any more.
  EXPECT_EQ(kNoFile, kept.reuse(path.c_str()));

  file = openReadOnlyStamped(path.c_str(), &opened);
  ASSERT_TRUE(kept.keep(file, path.c_str(), opened));
  testing::writeWholeFile(path, "0123456789AB");
  EXPECT_EQ(kNoFile, kept.reuse(path.c_str()));
}

// A reader going on through its own file: the handle comes back without a
// look, and with one while the open file is unchanged; another path, or a
// file grown since, gives none.
TEST(KeptFile, ResumedWhileTheOpenFileIsUnchanged) {
  ScratchDir dir;
  std::string path = dir.write("TEXT", "0123456789");
  FileStamp opened;
  FileHandle file = openReadOnlyStamped(path.c_str(), &opened);
  ASSERT_NE(kNoFile, file);
  KeptFile kept;
  EXPECT_EQ(kNoFile, kept.resume(path.c_str(), true));
  ASSERT_TRUE(kept.keep(file, path.c_str(), opened));
  EXPECT_EQ(file, kept.resume(path.c_str(), false));
  EXPECT_EQ(file, kept.resume(path.c_str(), true));
  EXPECT_EQ(kNoFile, kept.resume(dir.write("OTHER", "x").c_str(), false));
  // The other path closed it.
  EXPECT_EQ(kNoFile, kept.resume(path.c_str(), false));

  file = openReadOnlyStamped(path.c_str(), &opened);
  ASSERT_TRUE(kept.keep(file, path.c_str(), opened));
  testing::writeWholeFile(path, "0123456789AB");  // the same file, rewritten longer
  EXPECT_EQ(kNoFile, kept.resume(path.c_str(), true));
}

// Around one read: the read takes the kept file when its check holds and
// opens the path afresh otherwise; a file the read opened is kept when more is to come and
// closed when it is done; a failed read closes the file it worked on, kept
// or its own, and the kept one only when it was that one.
TEST(KeptFile, AReadSettlesOrDropsTheFileItWorkedOn) {
  ScratchDir dir;
  std::string path = dir.write("TEXT", "0123456789");
  auto isOpen = [](FileHandle file) {
    char byte;
    return readAt(file, 0, &byte, 1) == 1;
  };
  KeptFile kept;
  FileStamp opened;
  FileHandle file = kept.take(path.c_str(), KeptFile::Check::kPath, &opened);
  ASSERT_NE(kNoFile, file);
  EXPECT_FALSE(kept.holds(file));
  kept.settle(file, path.c_str(), opened, false);
  EXPECT_TRUE(kept.holds(file));
  FileStamp stamp;
  EXPECT_EQ(file, kept.take(path.c_str(), KeptFile::Check::kPath, &stamp));
  EXPECT_TRUE(sameFileStamp(opened, stamp));
  EXPECT_EQ(file, kept.take(path.c_str(), KeptFile::Check::kHandle, &stamp));
  kept.settle(file, path.c_str(), opened, false);  // the kept one stays
  EXPECT_EQ(file, kept.reuse(path.c_str()));

  FileHandle own = openReadOnlyStamped(path.c_str(), &opened);
  kept.drop(own);
  EXPECT_FALSE(isOpen(own));
  EXPECT_EQ(file, kept.reuse(path.c_str()));
  kept.drop(file);
  EXPECT_FALSE(isOpen(file));
  EXPECT_EQ(kNoFile, kept.reuse(path.c_str()));

  file = openReadOnlyStamped(path.c_str(), &opened);
  kept.settle(file, path.c_str(), opened, true);
  EXPECT_FALSE(isOpen(file));
  EXPECT_EQ(kNoFile, kept.reuse(path.c_str()));
}

}  // namespace
}  // namespace velmora
