#include "platform/wildcard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

TEST(Wildcard, Matches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"NEWS.TXT", "news.txt", true},
      {"news.txt", "NEWS.TXT", true},
      {"NEWS.TXT", "NEWS.TXT.BAK", false},
      {"*", "NEWS.TXT", true},
      {"*", "README", true},
      {"*.*", "NEWS.TXT", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.TXT", "news.txt", true},
      {"*.TXT", "news.txt2", false},
      {"*.TXT", "TXT", false},
      {"NEWS.*", "NEWS", true},
      {"NEWS.*", "NEWS.TXT", true},
      {"NEWS.*", "NEWSLETTER", false},
      {"*.", "README", true},
      {"*.", "NEWS.TXT", false},
      {"NEWS.", "NEWS", true},
      {"N*S.T?T", "NEWS.TXT", true},
      {"N*S.T?T", "NEWS.TT", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"??", "A", true},  // trailing "?" may stand for nothing
      {"NEWS??.TXT", "NEWS.TXT", true},
      {"NEWS??.TXT", "NEWS1.TXT", true},
      {"NEWS??.TXT", "NEWS12.TXT", true},
      {"NEWS??.TXT", "NEWS123.TXT", false},
      {"NEWS.T??", "NEWS.T", true},
      {"?EWS.TXT", "EWS.TXT", false},  // only at the end of a part
      {"N?WS", "NWS", false},
      {"CALLER?", "CALLER", true},
      {"CALLER?", "CALLER1", true},
      {"CALLER?", "CALLER12", false},
      {"*A*B", "xxAyyB", true},
      {"*A*B", "xxAyyBz", false},
      {"", "", true},
      {"", "A", false},
      // The code page's accented letters fold too, in UTF-8 and as code
      // page 437 bytes; a "?" is one character, however many bytes it takes.
      {"R\xC3\x89S*", "R\xC3\xA9sum\xC3\xA9.TXT", true},
      {"r\xC3\xA9sum\xC3\xA9.txt", "R\xC3\x89SUM\xC3\x89.TXT", true},
      {"R?SUM?.TXT", "R\xC3\xA9sum\xC3\xA9.TXT", true},
      {"R\x90S*", "R\x82sum\x82.TXT", true},
      {"*\xC3\x84*", "k\xC3\xA4se", true},
      {"*\xC3\x80*", "\xC3\xA0", false},  // À and à: no capital in the code page
      {"R\xC3\x89S*", "R\x82sum\x82.TXT", false},  // one form is not the other
      {"\xD0\x96*", "\xD0\xB6", false},  // Cyrillic has no case here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, matchesWildcard(c.pattern, c.name)) << c.pattern << " / " << c.name;
  }
}

// Many stars against a long name that almost matches: an answer at once,
// not after trying every way of placing them.
TEST(Wildcard, ManyStarsStayFast) {
  std::string name(250, 'a');
  EXPECT_FALSE(matchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str()));
  EXPECT_TRUE(matchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", name.c_str()));
  EXPECT_FALSE(matchesWildcard("*", std::string(5000, 'a').c_str()));  // beyond any name
}

// A plain name's case-blind match: the letters the wildcard folds, in
// either form, and never a wildcard's meaning for "?", "*" or a last dot.
TEST(Wildcard, SameNameIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"NEWS.TXT", "news.txt", true},
      {"R\xC3\xA9sum\xC3\xA9.TXT", "R\xC3\x89SUM\xC3\x89.txt", true},
      {"r\x82sum\x82", "R\x90SUM\x90", true},
      {"R\xC3\xA9SUM\xC3\xA9", "R\x90SUM\x90", false},  // UTF-8 and code page bytes
      {"\xC3\xA0", "\xC3\x80", false},                   // no capital in the code page
      {"N?WS", "NEWS", false},
      {"N*", "NEWS", false},
      {"W.", "W", false},
      {"NEWS", "NEWS1", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.same, sameNameIgnoringCase(c.a, std::strlen(c.a), c.b, std::strlen(c.b))) << c.a << " " << c.b;
    EXPECT_EQ(c.same, sameNameIgnoringCase(c.b, std::strlen(c.b), c.a, std::strlen(c.a))) << c.b << " " << c.a;
  }
}

TEST(Wildcard, HasWildcard) {
  EXPECT_TRUE(hasWildcard("C:\\*.TXT"));
  EXPECT_TRUE(hasWildcard("NEWS?"));
  EXPECT_FALSE(hasWildcard("C:\\PCB\\NEWS.TXT"));
  EXPECT_FALSE(hasWildcard(""));
  // The "?" of the literal prefix is no wildcard; one after it is.
  EXPECT_FALSE(hasWildcard("\\\\?\\C:\\PCB\\MSGS"));
  EXPECT_FALSE(hasWildcard("//?/C:/PCB/MSGS"));
  EXPECT_TRUE(hasWildcard("\\\\?\\C:\\PCB\\*.TXT"));
  EXPECT_TRUE(hasWildcard("\\\\.\\?"));
}

// The files a search is told to leave out are passed over, by identity
// whatever name reaches them, and named to the one who asked.
TEST(Wildcard, FilesLeftOutArePassedOverByIdentity) {
  using Names = std::vector<std::string>;
  ScratchDir dir;
  dir.write("MSGS", "base");
  dir.write("NEWS.TXT", "news");
  ASSERT_EQ(0, ::symlink(dir.file("MSGS").c_str(), dir.file("LINK.TXT").c_str()));
  ASSERT_EQ(0, ::link(dir.file("MSGS").c_str(), dir.file("HARD.TXT").c_str()));
  FileKey base;
  ASSERT_TRUE(fileKeyOf(dir.file("MSGS").c_str(), &base));
  struct Seen {
    Names found, passed;
  };
  SearchRules rules;
  rules.leaveOut = &base;
  rules.leaveOutCount = 1;
  rules.passedOver = [](const char* name, PassedOver why, void* context) {
    EXPECT_EQ(PassedOver::kOwnFile, why);
    static_cast<Seen*>(context)->passed.push_back(name);
  };
  auto search = [&](const std::string& spec) {
    Seen seen;
    findFiles(
        spec.c_str(),
        [](const char* name, void* context) { static_cast<Seen*>(context)->found.push_back(name); },
        &seen, rules);
    return seen;
  };
  Seen all = search(dir.file("*"));
  EXPECT_EQ((Names{"NEWS.TXT"}), all.found);
  EXPECT_EQ((Names{"HARD.TXT", "LINK.TXT", "MSGS"}), all.passed);
  Seen plain = search(dir.file("msgs"));
  EXPECT_EQ(Names{}, plain.found);
  EXPECT_EQ((Names{"MSGS"}), plain.passed);
  EXPECT_EQ((Names{"NEWS.TXT"}), search(dir.file("NEWS.TXT")).found);
}

std::vector<std::string> find(const std::string& spec) {
  std::vector<std::string> names;
  findFiles(
      spec.c_str(),
      [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
      },
      &names);
  std::sort(names.begin(), names.end());
  return names;
}

// The names in the order findFiles gives them.
std::vector<std::string> findInOrder(const std::string& spec) {
  std::vector<std::string> names;
  findFiles(
      spec.c_str(),
      [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
      },
      &names);
  return names;
}

using Names = std::vector<std::string>;

// A folder with ordinary files beside what a search must pass over: a
// directory with a file's name, a hidden file, a named pipe, a link to a
// directory.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("NEWS.TXT", "n");
    dir.write("news2.txt", "n");
    dir.write("README", "r");
    dir.write(".hidden.txt", "h");
    ::mkdir(dir.file("DIR.TXT").c_str(), 0777);
    ::mkdir(dir.file("Sub").c_str(), 0777);
    dir.write("Sub/INSIDE.TXT", "i");
    ::mkfifo(dir.file("PIPE.TXT").c_str(), 0666);
    (void)!::symlink(dir.file("Sub").c_str(), dir.file("LINK.TXT").c_str());
  }
  std::string at(const std::string& rest) const { return dir.path() + "/" + rest; }
  ScratchDir dir;
};

TEST_F(FindFilesTest, FindsOrdinaryFilesOnly) {
  EXPECT_EQ((Names{"NEWS.TXT", "README", "news2.txt"}), find(at("*.*")));
  EXPECT_EQ((Names{"NEWS.TXT", "README", "news2.txt"}), find(at("*")));
  EXPECT_EQ((Names{"NEWS.TXT", "news2.txt"}), find(at("*.txt")));
  EXPECT_EQ((Names{"NEWS.TXT", "news2.txt"}), find(at("NEWS?.TXT")));
  EXPECT_EQ((Names{"README"}), find(at("*.")));
  EXPECT_EQ((Names{"INSIDE.TXT"}), find(at("sub\\*.TXT")));
  EXPECT_EQ(Names{}, find(at("DIR.TXT")));
  EXPECT_EQ(Names{}, find(at("PIPE.TXT")));
  EXPECT_EQ(Names{}, find(at("LINK.*")));
  EXPECT_EQ(Names{}, find(at(".hidden.txt")));
  EXPECT_EQ(Names{}, find(at("")));
  EXPECT_EQ(Names{}, find(at("NONE/*.*")));
  EXPECT_EQ(Names{}, find(at("*.BAK")));
}

// A plain name finds its one file, in the case it has on the disk.
TEST_F(FindFilesTest, PlainNameFindsOneFile) {
  EXPECT_EQ((Names{"NEWS.TXT"}), find(at("news.txt")));
  EXPECT_EQ((Names{"INSIDE.TXT"}), find(at("SUB\\inside.txt")));
  dir.write("news.txt", "second file, differing only in case");
  EXPECT_EQ((Names{"news.txt"}), find(at("news.txt")));
  EXPECT_EQ((Names{"NEWS.TXT"}), find(at("NEWS.TXT")));
  EXPECT_EQ(1u, find(at("News.Txt")).size());
  EXPECT_EQ(Names{}, find(at("NONE.TXT")));
}

TEST_F(FindFilesTest, DrivesAndTheWorkingFolder) {
  ScopedEnv env("VELMORA_DRIVES", ("D=" + dir.path()).c_str());
  EXPECT_EQ((Names{"NEWS.TXT", "news2.txt"}), find("D:\\*.TXT"));
  EXPECT_EQ((Names{"NEWS.TXT", "news2.txt"}), find("d:*.TXT"));
  EXPECT_EQ((Names{"INSIDE.TXT"}), find("D:\\SUB\\*.*"));
  EXPECT_EQ((Names{"README"}), find("D:\\readme"));
  char old[4096];
  ASSERT_NE(nullptr, ::getcwd(old, sizeof old));
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  Names here = find("*.TXT");
  Names plain = find("readme");
  ASSERT_EQ(0, ::chdir(old));
  EXPECT_EQ((Names{"NEWS.TXT", "news2.txt"}), here);
  EXPECT_EQ((Names{"README"}), plain);
}

// Matches come in name order, letters compared as capitals, whatever order
// the directory keeps; names that differ only in case (on a file system that
// holds both) come in byte order.
TEST(FindFilesOrder, NameOrderWithoutRegardToCase) {
  ScratchDir dir;
  for (const char* name : {"uploads.txt", "WA", "b_x", "Report10.txt", "W1", "DISK.TXT", "a.txt",
                           "BAX", "report2.TXT", "A.TXT", "\xE9T\xE9.TXT", "zeta"}) {
    dir.write(name, "x");
  }
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "a.txt", "BAX", "b_x", "DISK.TXT", "Report10.txt",
                                      "report2.TXT", "uploads.txt", "W1", "WA", "zeta",
                                      "\xE9T\xE9.TXT"}),
            findInOrder(dir.path() + "/*"));
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "a.txt", "DISK.TXT", "Report10.txt", "report2.TXT",
                                      "uploads.txt", "\xE9T\xE9.TXT"}),
            findInOrder(dir.path() + "/*.TXT"));
}

}  // namespace
}  // namespace velmora
