#include "platform/file_identity.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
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
  // The key of an open file is the key of the file that was opened.
  FileKey byName, ofLink, ofOther;
  ASSERT_TRUE(fileKeyOf(base.c_str(), &byName));
  ASSERT_TRUE(fileKeyOf(other.c_str(), &ofOther));
  OsResult<FileHandle> opened = openReadOnly(dir.file("LINK").c_str());
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(fileKeyOfOpenFile(opened.value(), &ofLink));
  closeFile(opened.value());
  EXPECT_EQ(byName, ofLink);
  EXPECT_FALSE(ofOther == ofLink);
  EXPECT_FALSE(fileKeyOfOpenFile(kNoFile, &ofLink));
}

// The real path of an open file is the file's that was opened, whatever
// name it was opened by and whatever that name leads to afterwards; a file
// removed meanwhile has none.
TEST(FileIdentity, TheRealPathOfAnOpenFileIsTheOneOpened) {
  testing::ScratchDir dir;
  std::string target = dir.write("TARGET", "x");
  dir.write("OTHER", "y");
  FileIdentity folder;
  ASSERT_TRUE(fileIdentityOf(dir.path().c_str(), &folder));
  ASSERT_EQ(0, ::symlink("TARGET", dir.file("LINK").c_str()));
  OsResult<FileHandle> opened = openReadOnly(dir.file("LINK").c_str());
  ASSERT_TRUE(opened.ok());
  ASSERT_EQ(0, ::unlink(dir.file("LINK").c_str()));
  ASSERT_EQ(0, ::symlink("OTHER", dir.file("LINK").c_str()));
  std::string real;
  EXPECT_TRUE(realPathOfOpenFile(opened.value(), &real));
  EXPECT_EQ(folder.realPath + "/TARGET", real);
  ASSERT_EQ(0, ::unlink(target.c_str()));
  EXPECT_FALSE(realPathOfOpenFile(opened.value(), &real));
  closeFile(opened.value());
  EXPECT_FALSE(realPathOfOpenFile(kNoFile, &real));
}

}  // namespace
}  // namespace velmora
