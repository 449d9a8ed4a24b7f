#include "platform/file_identity.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

// The same file by its name, a link and a roundabout path is one identity;
// another file is another; nothing there has none.
TEST(FileIdentity, OneFileByEveryNameAndAnotherFile) {
  testing::ScratchDir dir;
  std::string base = dir.write("MSGS", "x");
  std::string other = dir.write("OTHER", "x");
  ASSERT_EQ(0, ::symlink(base.c_str(), dir.file("LINK").c_str()));
  FileIdentity a, b, c, d;
  ASSERT_TRUE(fileIdentityOf(base.c_str(), &a));
  ASSERT_TRUE(fileIdentityOf(dir.file("LINK").c_str(), &b));
  ASSERT_TRUE(fileIdentityOf((dir.path() + "/./sub/../MSGS").c_str(), &c) ||
              fileIdentityOf((dir.path() + "/./MSGS").c_str(), &c));
  ASSERT_TRUE(fileIdentityOf(other.c_str(), &d));
  for (const FileIdentity* same : {&b, &c}) {
    EXPECT_EQ(a.device, same->device);
    EXPECT_EQ(a.inode, same->inode);
    EXPECT_EQ(a.birth, same->birth);
    EXPECT_EQ(a.realPath, same->realPath);
  }
  EXPECT_NE(a.inode, d.inode);
  EXPECT_NE(a.realPath, d.realPath);
  EXPECT_EQ('/', a.realPath[0]);
  FileIdentity none;
  EXPECT_FALSE(fileIdentityOf(dir.file("NONE").c_str(), &none));
}

}  // namespace
}  // namespace velmora
