#include "platform/file_stamp.h"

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

}  // namespace
}  // namespace velmora
