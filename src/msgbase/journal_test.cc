#include "msgbase/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/extended_header.h"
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

// The base's word on every line: the lines of these tests name messages it
// holds.
bool holdsAll(const JournalLineFacts&) { return true; }

// A check's outcome as one value for the tables: its verdict, or kFails.
enum class Outcome { kPost, kSkip, kFails };
Outcome outcomeOf(const Result<Journal::Verdict>& checked) {
  if (!checked.ok()) return Outcome::kFails;
  return checked.value() == Journal::Verdict::kSkip ? Outcome::kSkip : Outcome::kPost;
}

Outcome check(Journal& journal, const std::string& base, const MessageSource& source,
                       const std::uint8_t* header, const StoredMessageCheck& holds = holdsAll) {
  std::string key;
  return outcomeOf(journal.check(base.c_str(), source, header, holds, &key));
}

// Checks the message and, when it is to be posted, writes its line.
bool record(Journal& journal, const std::string& base, const std::uint8_t* header, std::int32_t block,
            const MessageSource& source) {
  std::string key;
  if (outcomeOf(journal.check(base.c_str(), source, header, holdsAll, &key)) != Outcome::kPost) return false;
  journal.take(key, base.c_str(), header, block, 5, source, std::string(64, 'a').c_str());
  return journal.writeRecorded().ok();
}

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
    ASSERT_TRUE(journal.open(path.c_str(), false).ok());
    MessageSource source{"text", news.c_str(), 1, false};
    // The line's source fields come from the source, as a receipt's do.
    EXPECT_TRUE(record(journal, base, all.bytes, 2, source));
    // Within the run too, the message is known now.
    EXPECT_EQ(Outcome::kSkip, check(journal, base, source, all.bytes));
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
    Outcome verdict;
  } const cases[] = {
      {"the same", "text", news, base, 1, false, &all, Outcome::kSkip},
      {"another file of the same content and time", "text", copy, base, 1, false, &all,
       Outcome::kSkip},
      {"the same content written later", "text", later, base, 1, false, &all,
       Outcome::kPost},
      {"the base by a roundabout path", "text", news, dir.path() + "/./MSGS", 1, false, &all,
       Outcome::kSkip},
      {"other content", "text", changed, base, 1, false, &all, Outcome::kPost},
      {"another base", "text", news, other, 1, false, &all, Outcome::kPost},
      {"another part", "text", news, base, 2, false, &all, Outcome::kPost},
      {"another receiver", "text", news, base, 1, false, &bob, Outcome::kPost},
      {"a carbon copy", "text", news, base, 1, true, &all, Outcome::kPost},
      {"a capture", "capture", news, base, 1, false, &all, Outcome::kPost},
      {"answer mode is not journaled", "answer", news, base, 1, false, &all,
       Outcome::kPost},
      {"an input that cannot be read", "text", dir.file("NONE.TXT"), base, 1, false, &all,
       Outcome::kFails},
      {"a base that is not there", "text", news, dir.file("NOBASE"), 1, false, &all,
       Outcome::kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), true).ok());
    MessageSource source{c.kind, c.file.c_str(), c.part, c.carbonCopy};
    std::string key;
    EXPECT_EQ(c.verdict, outcomeOf(journal.check(c.base.c_str(), source, c.header->bytes, holdsAll, &key)));
    EXPECT_EQ(c.verdict == Outcome::kSkip ? 1u : 0u, journal.skipped());
    // Read-only, nothing is written.
    journal.take(key, c.base.c_str(), c.header->bytes, 2, 5, source, "");
    EXPECT_TRUE(journal.writeRecorded().ok());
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
    ASSERT_TRUE(journal.open(path.c_str(), false).ok());
    ASSERT_TRUE(record(journal, base, all.bytes, 2, source));
  }
  std::string whole = readAll(path);
  std::string cut = whole.substr(0, whole.size() - 2);  // without "}\n"
  const std::string foreign = "not json\n{\"key\":\"12\"}\n\x01\x02\n\n";
  testing::writeWholeFile(path, foreign + cut);
  Journal journal;
  ASSERT_TRUE(journal.open(path.c_str(), false).ok());
  EXPECT_EQ(3u, journal.damagedLines());
  EXPECT_EQ(Outcome::kSkip, check(journal, base, source, all.bytes));
  MessageSource part2{"text", news.c_str(), 2, false};
  ASSERT_TRUE(record(journal, base, all.bytes, 4, part2));
  std::string now = readAll(path);
  EXPECT_EQ(0u, now.find(foreign + cut + "\n{\"base\":"));
  EXPECT_EQ('\n', now.back());
  EXPECT_EQ(3u, journal.damagedLines());
  EXPECT_EQ("VELMORA: VELMORA_JOURNAL=J: 3 damaged lines skipped\n", Journal::damagedLine("J", 3));
  EXPECT_EQ("", Journal::damagedLine("J", 0));
}

// A line counts only when the base holds its message: the check is asked
// with what the line says (number, block, stored digest), and only for a
// line of the message's key. Lines another run appends are read when asked
// for (readGained), and cover the message then.
TEST(Journal, ALineCountsOnlyWhenTheBaseHoldsItsMessage) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "base");
  std::string news = dir.write("NEWS.TXT", "news\n");
  std::string path = dir.file("journal.jsonl");
  Header all("ALL");
  MessageSource source{"text", news.c_str(), 1, false};
  std::uint8_t numbered[message_header::kSize];
  std::memcpy(numbered, all.bytes, sizeof numbered);
  numbered[message_header::kNumber] = 0x00;
  numbered[message_header::kNumber + 3] = 0x82;  // 2 as an MBF number
  Journal reader;
  ASSERT_TRUE(reader.open(path.c_str(), false).ok());
  {
    Journal writer;
    ASSERT_TRUE(writer.open(path.c_str(), false).ok());
    ASSERT_TRUE(record(writer, base, numbered, 7, source));
  }
  std::vector<JournalLineFacts> asked;
  auto holdsNone = [&asked](const JournalLineFacts& facts) {
    asked.push_back(facts);
    return false;
  };
  Journal journal;
  ASSERT_TRUE(journal.open(path.c_str(), true).ok());
  std::string key;
  EXPECT_EQ(Outcome::kPost, outcomeOf(journal.check(base.c_str(), source, all.bytes, holdsNone, &key)));
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(2, asked[0].number);
  EXPECT_EQ(7, asked[0].block);
  EXPECT_EQ(std::string(64, 'a'), asked[0].stored);
  EXPECT_EQ(0u, journal.skipped());
  // Another message of no line asks nothing.
  MessageSource other{"text", news.c_str(), 2, false};
  EXPECT_EQ(Outcome::kPost, outcomeOf(journal.check(base.c_str(), other, all.bytes, holdsNone, &key)));
  EXPECT_EQ(1u, asked.size());

  // The reader opened before the line was written finds it once it reads
  // what the journal gained.
  EXPECT_FALSE(reader.covers(key, holdsAll, news.c_str()));
  ASSERT_EQ(Outcome::kPost, check(reader, base, other, all.bytes));
  std::string first;
  ASSERT_EQ(Outcome::kPost,
            outcomeOf(reader.check(base.c_str(), MessageSource{"text", news.c_str(), 3, false}, all.bytes,
                         holdsNone, &first)));
  ASSERT_TRUE(reader.readGained().ok());
  Journal again;
  ASSERT_TRUE(again.open(path.c_str(), true).ok());
  std::string sameKey;
  // The key of part 1, as a fresh check of a journal without the line
  // would give it.
  ScratchDir empty;
  Journal none;
  ASSERT_TRUE(none.open(empty.file("J").c_str(), true).ok());
  ASSERT_EQ(Outcome::kPost, outcomeOf(none.check(base.c_str(), source, all.bytes, holdsAll, &sameKey)));
  EXPECT_FALSE(reader.covers(sameKey, holdsNone, news.c_str()));
  EXPECT_TRUE(reader.covers(sameKey, holdsAll, news.c_str()));
  EXPECT_EQ(1u, reader.skipped());
  ASSERT_EQ(1u, reader.skippedFiles().size());
  EXPECT_EQ(news, reader.skippedFiles()[0]);
}

// Read as a stream: a line longer than the bound is damage, passed over
// without holding it, and the lines around it count.
TEST(Journal, AnOverlongLineIsDamageAndTheOthersCount) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "base");
  std::string news = dir.write("NEWS.TXT", "news\n");
  std::string path = dir.file("journal.jsonl");
  Header all("ALL");
  MessageSource source{"text", news.c_str(), 1, false};
  {
    Journal writer;
    ASSERT_TRUE(writer.open(path.c_str(), false).ok());
    ASSERT_TRUE(record(writer, base, all.bytes, 2, source));
  }
  std::string line = readAll(path);
  for (std::size_t size : {kMaxJournalLine + 1, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::string longLine = line.substr(0, line.size() - 1) + std::string(size, ' ') + "\n";
    testing::writeWholeFile(path, longLine + line + longLine);
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), true).ok());
    EXPECT_EQ(2u, journal.damagedLines());
    EXPECT_EQ(Outcome::kSkip, check(journal, base, source, all.bytes));
  }
}

// A journal past the key table's step gets a table beside it; a journal
// opened again finds the lines before the table's end through it and those
// behind it in the journal, and a table that is stale, damaged or made for
// another file is not used.
TEST(Journal, ALongJournalGetsAKeyTableThatOnlyEverStandsForIt) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "base");
  std::string news = dir.write("NEWS.TXT", "news\n");
  std::string path = dir.file("journal.jsonl");
  Header all("ALL");
  MessageSource first{"text", news.c_str(), 1, false}, second{"text", news.c_str(), 2, false};
  {
    Journal writer;
    ASSERT_TRUE(writer.open(path.c_str(), false).ok());
    ASSERT_TRUE(record(writer, base, all.bytes, 2, first));
  }
  // Lines of other messages behind it, more than the step.
  std::string others;
  for (int i = 0; static_cast<std::int64_t>(others.size()) < kKeyTableStep + 4096; ++i) {
    char key[kDigestHexSize];
    std::string n = std::to_string(i);
    digestToHex(digestOf(n.data(), n.size()), key);
    others += "{\"n\":" + n + ",\"pad\":\"" + std::string(560, '.') + "\",\"key\":\"" + key + "\"}\n";
  }
  testing::writeWholeFile(path, readAll(path) + others);
  std::string table = path + ".keys";
  {
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), false).ok());
    EXPECT_EQ(Outcome::kSkip, check(journal, base, first, all.bytes));
    ASSERT_TRUE(record(journal, base, all.bytes, 4, second));
  }
  ASSERT_TRUE(pathExists(table.c_str()));
  std::string made = readAll(table);
  EXPECT_EQ(0u, made.find(key_table::kMagicText));
  struct Case {
    const char* label;
    std::function<void()> change;
  } const cases[] = {
      {"as made", [] {}},
      {"another file in the journal's place",
       [&] {
         std::string text = readAll(path);
         ASSERT_EQ(0, ::unlink(path.c_str()));
         testing::writeWholeFile(path, text);
       }},
      {"the journal changed before the table's end",
       [&] {
         std::string text = readAll(path);
         std::size_t at = text.size() - 2000;
         text[at] = text[at] == 'x' ? 'y' : 'x';
         int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_EQ(static_cast<ssize_t>(text.size()), ::pwrite(fd, text.data(), text.size(), 0));
         ::close(fd);
       }},
      {"the journal cut back", [&] { ASSERT_EQ(0, ::truncate(path.c_str(), 4096 * 4)); }},
      {"the table cut short", [&] { ASSERT_EQ(0, ::truncate(table.c_str(), 1000)); }},
      {"the table damaged", [&] { testing::writeWholeFile(table, std::string(made.size(), 'x')); }},
  };
  std::string journalText = readAll(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::writeWholeFile(path, journalText);
    testing::writeWholeFile(table, made);
    c.change();
    Journal journal;
    ASSERT_TRUE(journal.open(path.c_str(), true).ok());
    bool cut = std::string(c.label) == "the journal cut back";
    EXPECT_EQ(Outcome::kSkip, check(journal, base, first, all.bytes));
    EXPECT_EQ(cut ? Outcome::kPost : Outcome::kSkip, check(journal, base, second, all.bytes));
  }
}

// The stored digest leaves out what the board changes after a posting.
TEST(Journal, TheStoredDigestLeavesOutWhatTheBoardChanges) {
  using namespace message_header;
  std::uint8_t message[3 * kBlockSize];
  Header all("ALL");
  std::memcpy(message, all.bytes, kSize);
  std::memset(message + kSize, 'x', 2 * kBlockSize);
  char first[kDigestHexSize], now[kDigestHexSize];
  storedDigest(message, sizeof message, first);
  struct Case {
    int offset;
    bool changes;
  } const cases[] = {{kStatus, false},     {kReply, false},    {kReplyFlag, false}, {kActiveFlag, false},
                     {kZeros, false},      {kLast, false},     {kNumber, true},     {kReceiver, true},
                     {kSubject, true},     {kEchoFlag, true},  {kSize + 5, true},   {3 * kBlockSize - 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::uint8_t changed[sizeof message];
    std::memcpy(changed, message, sizeof message);
    changed[c.offset] ^= 0x40;
    storedDigest(changed, sizeof changed, now);
    EXPECT_EQ(c.changes, std::string(first) != now);
  }
}

// Two messages of one key are the same message when their senders and
// subjects as stored are: the whole values of their records where both
// have them, the 25-byte fields where neither does, and the field of one
// whose base got no records against the other's first 25 characters.
TEST(Journal, TheSameMessageHasTheSameSenderAndSubject) {
  struct Names {
    std::string sender, subject;
    bool records;  // written by a run that writes extended headers
    MessageNames of() const {
      ExtendedValues values;
      values.receiver = "ALL";
      values.sender = sender.c_str();
      values.subject = subject.c_str();
      ExtendedHeaders h = records ? extendedHeadersFor(values) : ExtendedHeaders{};
      std::uint8_t header[message_header::kSize];
      buildMessageHeader(header, "ALL", h.status & kExtendedFrom ? "" : sender.c_str(), subject.c_str(), "01-15-24",
                         "14:05", false, false);
      return messageNamesOf(header, StoredRecords{h.bytes, h.length});
    }
  };
  const std::string longSender = "THE SYSOP OF THE VELMORA BOARD";  // 30
  const std::string longSubject = "Uploads in the conference ";     // 26
  struct Case {
    const char* label;
    Names a, b;
    bool same;
  } const cases[] = {
      {"the same", {"SYSOP", "TXT: A.TXT", false}, {"SYSOP", "TXT: A.TXT", false}, true},
      {"another subject", {"SYSOP", "TXT: A.TXT", false}, {"SYSOP", "TXT: B.TXT", false}, false},
      {"another sender", {"SYSOP", "TXT: A.TXT", false}, {"ANN", "TXT: A.TXT", false}, false},
      {"long subjects alike", {"SYSOP", longSubject + "1", true}, {"SYSOP", longSubject + "1", true}, true},
      {"long subjects that differ after 25", {"SYSOP", longSubject + "1", true},
       {"SYSOP", longSubject + "2", true}, false},
      {"a long subject cut where no records were written", {"SYSOP", longSubject + "1", false},
       {"SYSOP", longSubject + "1", true}, true},
      {"another subject where no records were written", {"SYSOP", "Uploads in the conferenc", false},
       {"SYSOP", longSubject + "1", true}, false},
      {"long senders alike", {longSender, "Hi", true}, {longSender, "Hi", true}, true},
      {"long senders that differ after 25", {longSender, "Hi", true}, {longSender + "S", "Hi", true}, false},
      {"a long sender cut where no records were written", {longSender, "Hi", true},
       {longSender, "Hi", false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.same, sameMessageNames(c.a.of(), c.b.of()));
    EXPECT_EQ(c.same, sameMessageNames(c.b.of(), c.a.of()));
  }
}

TEST(Journal, FilesItCannotUseAndItsOwnFile) {
  ScratchDir dir;
  Journal missing;
  EXPECT_TRUE(missing.open(dir.file("none").c_str(), true).ok());
  EXPECT_FALSE(Journal().open(dir.file("no/such/folder").c_str(), false).ok());
  EXPECT_FALSE(Journal().open(dir.path().c_str(), false).ok());
  // Only a regular file: a device or a FIFO is refused at once, also read
  // only (a FIFO without a writer would hold the open up).
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  for (const std::string& odd : {std::string("/dev/full"), std::string("/dev/zero"), std::string("/dev/urandom"), fifo}) {
    SCOPED_TRACE(odd);
    for (bool readOnly : {false, true}) EXPECT_FALSE(Journal().open(odd.c_str(), readOnly).ok());
  }
  std::string path = dir.file("journal.jsonl");
  Journal journal;
  ASSERT_TRUE(journal.open(path.c_str(), false).ok());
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
