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

}  // namespace
}  // namespace velmora
