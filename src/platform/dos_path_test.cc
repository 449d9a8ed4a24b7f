#include "platform/dos_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scoped_env.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

std::string resolved(const std::string& path) {
  char out[kHostPathSize];
  std::memset(out, 'x', sizeof out);
  EXPECT_TRUE(resolveDosPath(path.c_str(), out)) << path;
  return out;
}

// A board's tree as an emulator keeps it, in the case the sysop made it:
//   Pcb/Main/MSGS, Pcb/Main/msgs.NDX, Pcb/Main/back\slash, both/A.TXT, both/a.txt
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir.file("Pcb").c_str(), 0777);
    ::mkdir(dir.file("Pcb/Main").c_str(), 0777);
    ::mkdir(dir.file("both").c_str(), 0777);
    dir.write("Pcb/Main/MSGS", "");
    dir.write("Pcb/Main/msgs.NDX", "");
    dir.write("Pcb/Main/back\\slash", "");
    dir.write("both/A.TXT", "");
    dir.write("both/a.txt", "");
  }
  std::string root(const std::string& rest) const { return dir.path() + rest; }
  ScratchDir dir;
};

TEST_F(DosPathTest, Resolves) {
  std::string drives = "C=" + dir.path() + "; d=" + dir.path() + "/Pcb/ ;E=";
  ScopedEnv env("VELMORA_DRIVES", drives.c_str());
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      // As given when it exists: no rewriting, even of a backslash in a name.
      {root("/Pcb/Main/MSGS"), root("/Pcb/Main/MSGS")},
      {root("/Pcb/Main/back\\slash"), root("/Pcb/Main/back\\slash")},
      {root("/both/a.txt"), root("/both/a.txt")},
      {root("/both/A.TXT"), root("/both/A.TXT")},
      // Drives, backslashes and case.
      {"C:\\PCB\\MAIN\\MSGS", root("/Pcb/Main/MSGS")},
      {"c:/pcb/main/msgs", root("/Pcb/Main/MSGS")},
      {"C:\\\\PCB\\\\MAIN\\\\MSGS", root("/Pcb/Main/MSGS")},
      {"D:\\MAIN\\MSGS.NDX", root("/Pcb/Main/msgs.NDX")},
      {"d:\\main\\", root("/Pcb/Main/")},
      {"D:MAIN\\MSGS", root("/Pcb/Main/MSGS")},  // relative to the drive's folder
      {"C:", root("/")},
      {root("\\Pcb\\Main\\MSGS"), root("/Pcb/Main/MSGS")},
      {root("/PCB/MAIN/MSGS"), root("/Pcb/Main/MSGS")},
      // What does not exist is kept as written, where it would be.
      {"C:\\PCB\\MAIN\\NEW.TXT", root("/Pcb/Main/NEW.TXT")},
      {"C:\\NONE\\MSGS", root("/NONE/MSGS")},
      // An unmapped drive, or one mapped to nothing, stays a plain name.
      {"E:\\ETC", "E:/ETC"},
      {"F:\\PCB\\MSGS", "F:/PCB/MSGS"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, resolved(c.path)) << c.path;
}

TEST_F(DosPathTest, CaseBlindMatchIsOneOfTheEntries) {
  std::string got = resolved(root("\\BOTH\\a.Txt"));
  EXPECT_TRUE(got == root("/both/a.txt") || got == root("/both/A.TXT")) << got;
}

// Of several names that fold alike, the first in the order a wildcard lists
// them: the same file whatever order the folder keeps its entries in.
TEST_F(DosPathTest, OfNamesThatFoldAlikeTheFirstInNameOrderIsTaken) {
  struct Case {
    std::vector<std::string> names;  // made in this order
    std::string asked;
    std::string expected;
  };
  const Case cases[] = {
      {{"ab.txt", "aB.txt", "Ab.txt", "AB.txt", "ab.TXT", "aB.TXT", "Ab.TXT", "AB.TXT"}, "AB.Txt", "AB.TXT"},
      {{"AB.TXT", "Ab.TXT", "aB.TXT", "ab.TXT", "AB.txt", "Ab.txt", "aB.txt", "ab.txt"}, "ab.Txt", "AB.TXT"},
      {{"r\xC3\xA9sum\xC3\xA9.txt", "R\xC3\x89SUM\xC3\x89.TXT", "r\xC3\xA9sum\xC3\xA9.TXT", "R\xC3\x89sum\xC3\xA9.txt"},
       "R\xC3\xA9SUM\xC3\x89.txt", "R\xC3\x89SUM\xC3\x89.TXT"},
      {{"R\xC3\x89sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.TXT", "R\xC3\x89SUM\xC3\x89.TXT", "r\xC3\xA9sum\xC3\xA9.txt"},
       "R\xC3\xA9SUM\xC3\x89.txt", "R\xC3\x89SUM\xC3\x89.TXT"},
  };
  int folder = 0;
  for (const Case& c : cases) {
    std::string sub = "fold" + std::to_string(folder++);
    ::mkdir(dir.file(sub).c_str(), 0777);
    for (const std::string& name : c.names) dir.write(sub + "/" + name, "");
    EXPECT_EQ(root("/" + sub + "/" + c.expected), resolved(root("/" + sub + "/" + c.asked))) << c.asked;
  }
}

// Case folds as in a wildcard: the accented letters of the code page too,
// in UTF-8 names and in names of code page 437 bytes, never one form for
// the other; an accented letter the code page has no capital of stays
// itself.
TEST_F(DosPathTest, CaseFoldsTheCodePagesAccentedLetters) {
  ::mkdir(dir.file("Pcb/R\xC3\xA9sum\xC3\xA9").c_str(), 0777);
  dir.write("Pcb/R\xC3\xA9sum\xC3\xA9/\xC3\xBC" "ber.txt", "");
  dir.write("Pcb/r\x82sum\x82.cp", "");
  dir.write("Pcb/\xC3\xA0.txt", "");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {root("/PCB/R\xC3\x89SUM\xC3\x89/\xC3\x9C" "BER.TXT"), root("/Pcb/R\xC3\xA9sum\xC3\xA9/\xC3\xBC" "ber.txt")},
      {root("/pcb/R\x90SUM\x90.CP"), root("/Pcb/r\x82sum\x82.cp")},
      // Code page 437 bytes against the UTF-8 name, and the other way.
      {root("/Pcb/R\x90SUM\x90"), root("/Pcb/R\x90SUM\x90")},
      {root("/Pcb/R\xC3\x89SUM\xC3\x89.CP"), root("/Pcb/R\xC3\x89SUM\xC3\x89.CP")},
      // "\xC3\x80" (capital A grave) has no form in the code page.
      {root("/Pcb/\xC3\x80.TXT"), root("/Pcb/\xC3\x80.TXT")},
      {root("/Pcb/\xC3\xA0.TXT"), root("/Pcb/\xC3\xA0.txt")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, resolved(c.path)) << c.path;
}

TEST_F(DosPathTest, RelativePathsFromTheWorkingFolder) {
  char old[kHostPathSize];
  ASSERT_NE(nullptr, ::getcwd(old, sizeof old));
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  std::string a = resolved("PCB\\MAIN\\MSGS");
  std::string b = resolved("pcb\\main\\..\\MAIN\\msgs.ndx");
  ASSERT_EQ(0, ::chdir(old));
  EXPECT_EQ("Pcb/Main/MSGS", a);
  EXPECT_EQ("Pcb/Main/../Main/msgs.NDX", b);
}

TEST_F(DosPathTest, WithoutDrivesTheDriveIsAName) {
  ScopedEnv env("VELMORA_DRIVES", nullptr);
  EXPECT_EQ("C:/PCB/MSGS", resolved("C:\\PCB\\MSGS"));
}

TEST(DosPath, TooLongGivesFalseAndNothing) {
  char out[kHostPathSize];
  std::string longPath(kHostPathSize, 'a');
  EXPECT_FALSE(resolveDosPath(longPath.c_str(), out));
  EXPECT_STREQ("", out);
  // Growing past the limit through a drive mapping: no half path either.
  std::string drive = "C=/" + std::string(kHostPathSize - 10, 'd');
  ScopedEnv env("VELMORA_DRIVES", drive.c_str());
  EXPECT_FALSE(resolveDosPath("C:\\PCB\\MAIN\\MSGS", out));
  EXPECT_STREQ("", out);
}

TEST(DosPath, Split) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\BBS\\NEWS.TXT", "C:", "\\BBS\\", "NEWS", ".TXT"},
      {"news.txt", "", "", "news", ".txt"},
      {"/srv/pcb/MSGS", "", "/srv/pcb/", "MSGS", ""},
      {"dir.d/file", "", "dir.d/", "file", ""},
      {"a.b.c", "", "", "a.b", ".c"},
      {"C:*.*", "C:", "", "*", ".*"},
      {"mixed/dir\\F?.T*", "", "mixed/dir\\", "F?", ".T*"},
      {".profile", "", "", ".profile", ""},
      {"up/..", "", "up/", "..", ""},
      {"name.", "", "", "name", "."},
      {"C:", "C:", "", "", ""},
      {"1:X", "", "", "1:X", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts parts;
    splitPath(c.path, &parts);
    EXPECT_STREQ(c.drive, parts.drive) << c.path;
    EXPECT_STREQ(c.dir, parts.dir) << c.path;
    EXPECT_STREQ(c.name, parts.name) << c.path;
    EXPECT_STREQ(c.ext, parts.ext) << c.path;
  }
}

TEST(DosPath, SplitCutsToTheBuffers) {
  std::string name(400, 'n');
  std::string path = "d/" + name + "." + std::string(400, 'e');
  PathParts parts;
  splitPath(path.c_str(), &parts);
  EXPECT_EQ(std::string(sizeof parts.name - 1, 'n'), parts.name);
  EXPECT_EQ("." + std::string(sizeof parts.ext - 2, 'e'), parts.ext);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(WindowsDeviceName, TheNamesWindowsKeepsForDevices) {
  struct Case {
    const char* path;
    DeviceName device;
  };
  const Case cases[] = {
      {"CON", DeviceName::kConsole},       {"con:", DeviceName::kConsole},
      {"CONIN$", DeviceName::kConsole},    {"C:\\DEV\\Con.txt", DeviceName::kConsole},
      {"NUL", DeviceName::kNull},          {"dev2/nul.txt", DeviceName::kNull},
      {"nul .txt", DeviceName::kNull},     {"AUX", DeviceName::kOther},
      {"dev\\AUX.TXT", DeviceName::kOther}, {"COM1", DeviceName::kOther},
      {"com9.log.txt", DeviceName::kOther}, {"LPT3", DeviceName::kOther},
      {"PRN", DeviceName::kOther},         {"COM\xC2\xB9", DeviceName::kOther},
      {"\\\\.\\COM1", DeviceName::kOther}, {"C:AUX", DeviceName::kOther},
      {"COM0", DeviceName::kNone},         {"COM10", DeviceName::kNone},
      {"CONSOLE.TXT", DeviceName::kNone},  {"NULL", DeviceName::kNone},
      {"AUX\\NEWS.TXT", DeviceName::kNone}, {"xcon", DeviceName::kNone},
      {"\\\\?\\Z:\\dev2\\nul.txt", DeviceName::kNone},
      {"//?/Z:/dev/AUX.TXT", DeviceName::kNone}, {"\\\\.\\pipe\\news", DeviceName::kNone},
      {"", DeviceName::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(c.device, windowsDeviceName(c.path)) << c.path;
}

TEST(LiteralPrefix, OnlyTheFourCharactersOfThePrefix) {
  EXPECT_TRUE(hasLiteralPrefix("\\\\?\\C:\\PCB\\MSGS"));
  EXPECT_TRUE(hasLiteralPrefix("//?/C:/PCB/MSGS"));
  EXPECT_FALSE(hasLiteralPrefix("\\\\.\\pipe\\x"));
  EXPECT_FALSE(hasLiteralPrefix("\\\\server\\share"));
  EXPECT_FALSE(hasLiteralPrefix("?"));
  EXPECT_FALSE(hasLiteralPrefix("//?"));
}

}  // namespace
}  // namespace velmora
