#include "msgbase/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msgbase/format.h"
#include "msgbase/message_header.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

struct Header {
  std::uint8_t bytes[message_header::kSize];
  explicit Header(const char* receiver) {
    buildMessageHeader(bytes, receiver, "SYSOP", "TXT: NEWS.TXT", "01-15-24", "14:05", false, false);
  }
};

std::string readAll(const std::string& path) { return testing::readWholeFile(path); }

// What makes a message the same: the base, the input's content, the source,
// the place, the receiver and the carbon-copy flag. A journal read anew
// knows what an earlier one recorded; a change of any one of these is
// another message.
TEST(Journal, AMessageRecordedIsSkippedAndEveryChangeIsAnotherMessage) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "base");
  std::string other = dir.write("OTHER", "base");
  std::string news = dir.write("NEWS.TXT", "news\n");
  std::string copy = dir.write("COPY.TXT", "news\n");
  std::string later = dir.write("LATER.TXT", "news\n");
  // The copy as written at the same time as the news, the later one after.
  struct stat newsStatus;
  ASSERT_EQ(0, ::stat(news.c_str(), &newsStatus));
  struct timespec times[2] = {newsStatus.st_mtim, newsStatus.st_mtim};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, copy.c_str(), times, 0));
  times[1].tv_sec += 60;
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, later.c_str(), times, 0));
  std::string changed = dir.write("CHANGED.TXT", "news!\n");
  std::string path = dir.file("journal.jsonl");
  Header all("ALL"), bob("BOB");
  {
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), false));
    MessageSource source{"text", news.c_str(), 1, false};
    // The line's source fields come from the source, as a receipt's do.
    EXPECT_EQ(Journal::Verdict::kPost, journal.check(base.c_str(), source, all.bytes));
    EXPECT_TRUE(journal.record(base.c_str(), all.bytes, 2, 5, source));
    // Within the run too, the message is known now.
    EXPECT_EQ(Journal::Verdict::kSkip, journal.check(base.c_str(), source, all.bytes));
    EXPECT_EQ(1u, journal.skipped());
  }
  struct stat info;
  ASSERT_EQ(0, ::stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  std::string line = readAll(path);
  EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n'));
  EXPECT_NE(std::string::npos, line.find("\"source\":\"text\",\"file\":\"" + news + "\",\"part\":1,"));
  EXPECT_NE(std::string::npos, line.find("\"digest\":\"")) << line;
  EXPECT_NE(std::string::npos, line.find("\"basePath\":\"" + base + "\"")) << line;

  struct Case {
    const char* label;
    const char* kind;
    std::string file, base;
    unsigned part;
    bool carbonCopy;
    const Header* header;
    Journal::Verdict verdict;
  } const cases[] = {
      {"the same", "text", news, base, 1, false, &all, Journal::Verdict::kSkip},
      {"another file of the same content and time", "text", copy, base, 1, false, &all,
       Journal::Verdict::kSkip},
      {"the same content written later", "text", later, base, 1, false, &all,
       Journal::Verdict::kPost},
      {"the base by a roundabout path", "text", news, dir.path() + "/./MSGS", 1, false, &all,
       Journal::Verdict::kSkip},
      {"other content", "text", changed, base, 1, false, &all, Journal::Verdict::kPost},
      {"another base", "text", news, other, 1, false, &all, Journal::Verdict::kPost},
      {"another part", "text", news, base, 2, false, &all, Journal::Verdict::kPost},
      {"another receiver", "text", news, base, 1, false, &bob, Journal::Verdict::kPost},
      {"a carbon copy", "text", news, base, 1, true, &all, Journal::Verdict::kPost},
      {"a capture", "capture", news, base, 1, false, &all, Journal::Verdict::kPost},
      {"answer mode is not journaled", "answer", news, base, 1, false, &all,
       Journal::Verdict::kPost},
      {"an input that cannot be read", "text", dir.file("NONE.TXT"), base, 1, false, &all,
       Journal::Verdict::kFailed},
      {"a base that is not there", "text", news, dir.file("NOBASE"), 1, false, &all,
       Journal::Verdict::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), true));
    MessageSource source{c.kind, c.file.c_str(), c.part, c.carbonCopy};
    EXPECT_EQ(c.verdict, journal.check(c.base.c_str(), source, c.header->bytes));
    EXPECT_EQ(c.verdict == Journal::Verdict::kSkip ? 1u : 0u, journal.skipped());
    // Read-only, nothing is written.
    EXPECT_TRUE(journal.record(c.base.c_str(), c.header->bytes, 2, 5, source));
  }
  EXPECT_EQ(line, readAll(path));
}

// A line cut short by a crash: its key counts when whole, and the next line
// starts on a line of its own; other lines and bytes are passed over.
TEST(Journal, CutLinesAndForeignLines) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "base");
  std::string news = dir.write("NEWS.TXT", "news\n");
  std::string path = dir.file("journal.jsonl");
  Header all("ALL");
  MessageSource source{"text", news.c_str(), 1, false};
  {
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), false));
    ASSERT_EQ(Journal::Verdict::kPost, journal.check(base.c_str(), source, all.bytes));
    ASSERT_TRUE(journal.record(base.c_str(), all.bytes, 2, 5, source));
  }
  std::string whole = readAll(path);
  std::string cut = whole.substr(0, whole.size() - 2);  // without "}\n"
  const std::string foreign = "not json\n{\"key\":\"12\"}\n\x01\x02\n";
  testing::writeWholeFile(path, foreign + cut);
  Journal journal;
  ASSERT_TRUE(journal.open(path.c_str(), false));
  EXPECT_EQ(Journal::Verdict::kSkip, journal.check(base.c_str(), source, all.bytes));
  MessageSource part2{"text", news.c_str(), 2, false};
  ASSERT_EQ(Journal::Verdict::kPost, journal.check(base.c_str(), part2, all.bytes));
  ASSERT_TRUE(journal.record(base.c_str(), all.bytes, 4, 5, source));
  std::string now = readAll(path);
  EXPECT_EQ(0u, now.find(foreign + cut + "\n{\"base\":"));
  EXPECT_EQ('\n', now.back());
}

TEST(Journal, FilesItCannotUseAndItsOwnFile) {
  ScratchDir dir;
  Journal missing;
  EXPECT_TRUE(missing.open(dir.file("none").c_str(), true));
  EXPECT_FALSE(Journal().open(dir.file("no/such/folder").c_str(), false));
  EXPECT_FALSE(Journal().open(dir.path().c_str(), false));
  std::string path = dir.file("journal.jsonl");
  Journal journal;
  ASSERT_TRUE(journal.open(path.c_str(), false));
  FileHandle same = openReadOnly(path.c_str());
  FileHandle other = openReadOnly(dir.write("X", "x").c_str());
  EXPECT_TRUE(journal.isFile(same));
  EXPECT_FALSE(journal.isFile(other));
  EXPECT_FALSE(missing.isFile(same));
  closeFile(same);
  closeFile(other);
}

TEST(Journal, SkippedLine) {
  EXPECT_EQ("", Journal::skippedLine(0));
  EXPECT_EQ("VELMORA: skipped 1 message already posted\n", Journal::skippedLine(1));
  EXPECT_EQ("VELMORA: skipped 3 messages already posted\n", Journal::skippedLine(3));
}

}  // namespace
}  // namespace velmora
