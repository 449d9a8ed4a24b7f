/*
 * Drives the header index through its whole cycle of begin, add, finish and find, without reading
 * a log: stamps and headers are made up by the fixture's helpers. One helper gathers one-letter
 * names, another whole names, and both number the records from 0 without gaps. The results are
 * turned into short strings, so a failed comparison shows the entries found. The tests cover
 * stamps, the sharing of the arena between logs, the search by sender, the last-plain table and a
 * full arena.
 */
#include "answer/header_index.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Device and inode are the same in every stamp, so two stamps made here differ by length or write
// time alone.
FileStamp stampOf(std::int64_t length, std::int64_t writeTime) {
  FileStamp stamp;
  stamp.device = 1;
  stamp.inode = 7;
  stamp.length = length;
  stamp.writeSeconds = writeTime;
  return stamp;
}

// The index under test, made afresh for each test, with the steps that
// fill and read it.
class HeaderIndex : public ::testing::Test {
 protected:
  // Each character is a whole name and one record: "ABC" gives records 0 to 2 and a record count
  // of 3.
  void gather(int log, const FileStamp& stamp, const std::string& names) {
    headers->beginLogIndex(log);
    std::uint32_t record = 0;
    // The address of the loop's own copy is enough, since addLogHeader copies the name bytes
    // before it returns.
    for (char c : names) headers->addLogHeader(log, record++, c == '*', &c, 1);
    headers->finishLogIndex(log, stamp, record, true);
  }

  std::string namesOf(const LogIndex* index) {
    std::string names;
    if (!index) return "(none)";
    const HeaderEntry* entries = headers->logIndexEntries(*index);
    for (std::uint32_t i = 0; i < index->count; ++i) {
      // Holds only because the gathering helpers make every record a header; in a real log the
      // record numbers would have gaps.
      EXPECT_EQ(i, entries[i].record);
      names.append(entries[i].name, entries[i].nameLength);
    }
    return names;
  }

  // Gathers headers of whole names ("*" in front: starred) as records 0, 1, ...
  const LogIndex* gatherNames(int log, const FileStamp& stamp, const std::vector<std::string>& names) {
    headers->beginLogIndex(log);
    std::uint32_t record = 0;
    for (const std::string& n : names) {
      bool starred = n[0] == '*';
      std::string name = starred ? n.substr(1) : n;
      headers->addLogHeader(log, record++, starred, name.data(), name.size());
    }
    headers->finishLogIndex(log, stamp, record, true);
    // Null when the gathering failed, so callers assert on it before they use it.
    return headers->findLogIndex(log, stamp);
  }

  // Copies the positions into text at once, because the next search overwrites the table they
  // point into. Every position is followed by a blank, hence expected values such as "0 3 4 ".
  std::string senderEntries(const LogIndex& index, const char* sender) {
    const std::uint32_t* positions = nullptr;
    std::uint32_t count = headers->findSenderEntries(index, sender, &positions);
    std::string found;
    for (std::uint32_t i = 0; i < count; ++i) found += std::to_string(positions[i]) + " ";
    return found;
  }

  // The fixture has the same name as the class it tests, so the class has to be written with its
  // namespace.
  std::unique_ptr<velmora::HeaderIndex> headers = std::make_unique<velmora::HeaderIndex>();
};

TEST_F(HeaderIndex, ValidWhileTheStampHolds) {
  gather(0, stampOf(100, 5), "ABC");
  EXPECT_EQ("ABC", namesOf(headers->findLogIndex(0, stampOf(100, 5))));
  EXPECT_EQ(3u, headers->findLogIndex(0, stampOf(100, 5))->recordCount);
  EXPECT_EQ(nullptr, headers->findLogIndex(0, stampOf(164, 5)));  // grown
  EXPECT_EQ(nullptr, headers->findLogIndex(0, stampOf(100, 6)));  // written again
  EXPECT_EQ(nullptr, headers->findLogIndex(1, stampOf(100, 5)));  // another log
  // The first numbers outside the range on either side must give null before the table of logs is
  // indexed.
  EXPECT_EQ(nullptr, headers->findLogIndex(-1, stampOf(100, 5)));
  EXPECT_EQ(nullptr, headers->findLogIndex(kFileListSize, stampOf(100, 5)));
}

TEST_F(HeaderIndex, RegatheringALogKeepsTheOthers) {
  gather(0, stampOf(1, 1), "AB");
  gather(1, stampOf(2, 1), "CDE");
  gather(2, stampOf(3, 1), "F");
  // Dropping "CDE" moves "F" from arena place 5 to 2, and "GHIJ" then goes in behind it from place
  // 3: 2 + 1 + 4 entries are in use.
  gather(1, stampOf(4, 1), "GHIJ");
  EXPECT_EQ("AB", namesOf(headers->findLogIndex(0, stampOf(1, 1))));
  EXPECT_EQ("GHIJ", namesOf(headers->findLogIndex(1, stampOf(4, 1))));
  EXPECT_EQ("F", namesOf(headers->findLogIndex(2, stampOf(3, 1))));
  EXPECT_EQ(7u, headers->entriesInUse());

  // A log that changed while it was read keeps nothing.
  headers->beginLogIndex(0);
  // Beginning has already dropped "AB", leaving 5 entries; the incomplete finish takes "K" away
  // again, so the count returns to 5 and the old headers of log 0 are gone too.
  headers->addLogHeader(0, 0, false, "K", 1);
  headers->finishLogIndex(0, stampOf(5, 1), 1, false);
  EXPECT_EQ(nullptr, headers->findLogIndex(0, stampOf(5, 1)));
  EXPECT_EQ(5u, headers->entriesInUse());
  EXPECT_EQ("GHIJ", namesOf(headers->findLogIndex(1, stampOf(4, 1))));
}

TEST_F(HeaderIndex, NamesAreKeptToTheLongestSender) {
  headers->beginLogIndex(0);
  std::string name(40, 'N');
  headers->addLogHeader(0, 0, true, name.data(), name.size());
  headers->finishLogIndex(0, stampOf(1, 1), 1, true);
  const LogIndex* index = headers->findLogIndex(0, stampOf(1, 1));
  ASSERT_NE(nullptr, index);
  EXPECT_EQ(kHeaderNameKept, headers->logIndexEntries(*index)[0].nameLength);
  EXPECT_TRUE(headers->logIndexEntries(*index)[0].starred);
}

TEST_F(HeaderIndex, SenderEntriesInLogOrder) {
  gather(0, stampOf(1, 1), "ZZ");  // another log before it in the arena
  // By name the order is 6, 2, 5, 0, 4, 3, 1, 7; the byte C4 comes last because names compare as
  // unsigned bytes. "JOHN" matches the run 5, 0, 4, 3, which is then sorted back into log order.
  const LogIndex* index = gatherNames(
      1, stampOf(2, 1),
      {"JOHN DOE", "MARY ROE", "JO", "*JOHN DOEBERRY", "JOHN DOE", "JOHN", "ANN", "\xC4RGER"});
  ASSERT_NE(nullptr, index);
  struct Case {
    const char* sender;
    const char* positions;
  } cases[] = {
      {"JOHN DOE", "0 3 4 "}, {"JOHN", "0 3 4 5 "}, {"JO", "0 2 3 4 5 "}, {"J", "0 2 3 4 5 "},
      {"JOHN DOEBERRY", "3 "}, {"JOHN DOEX", ""},   {"MARY ROE", "1 "},  {"ANN", "6 "},
      {"AN", "6 "},           {"A", "6 "},          {"\xC4", "7 "},      {"ZZ", ""},
      {"", ""},               {"JOHN DOE WHO HAS A NAME LONGER THAN ANY", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.positions, senderEntries(*index, c.sender)) << c.sender;

  // A segment moved by the regathering of a log before it keeps its order.
  gather(0, stampOf(3, 1), "ABCDEFG");
  // Log 1 now starts at arena place 0 instead of 2. Its order table needs no change, as it holds
  // positions inside the segment.
  index = headers->findLogIndex(1, stampOf(2, 1));
  ASSERT_NE(nullptr, index);
  EXPECT_EQ("0 3 4 5 ", senderEntries(*index, "JOHN"));
}

// The search runs over the first sixteen bytes of the names first; names
// that share them, and senders longer than them, are told apart by the
// whole name.
TEST_F(HeaderIndex, SendersAroundTheSixteenBytesOfTheKey) {
  // By name the order is 7, 4, 3, 0, 6, 1, 5, 2, and the last five share one key. A sender ending
  // in "PQ" is therefore searched by whole name among those five, starts at entry 1 and stops at
  // entry 2.
  const LogIndex* index = gatherNames(
      0, stampOf(1, 1),
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPR", "ABCDEFGHIJKLMNO",
       "ABCDEFGH", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPA", "ABCDEFGG"});
  ASSERT_NE(nullptr, index);
  struct Case {
    const char* sender;
    const char* positions;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQ", "1 5 "},  {"ABCDEFGHIJKLMNOPR", "2 "},
      {"ABCDEFGHIJKLMNOPQR", "5 "},   {"ABCDEFGHIJKLMNOPQRS", "5 "},
      {"ABCDEFGHIJKLMNOPB", ""},      {"ABCDEFGHIJKLMNOPA", "6 "},
      {"ABCDEFGHIJKLMNOP", "0 1 2 5 6 "}, {"ABCDEFGHIJKLMNO", "0 1 2 3 5 6 "},
      {"ABCDEFGH", "0 1 2 3 4 5 6 "}, {"ABCDEFG", "0 1 2 3 4 5 6 7 "},
      {"ABCDEFGHI", "0 1 2 3 5 6 "},  {"ABCDEFGHIJKLMNOPQRST", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.positions, senderEntries(*index, c.sender)) << c.sender;
}

TEST_F(HeaderIndex, LastPlainEntry) {
  const LogIndex* index = gatherNames(0, stampOf(1, 1), {"*A", "B", "*C", "*D", "E"});
  ASSERT_NE(nullptr, index);
  // The last position lies one past the five entries, so it gives kNoEntry just as the leading
  // starred entry does.
  const std::uint32_t expected[] = {kNoEntry, 1, 1, 1, 4, kNoEntry};
  for (std::uint32_t position = 0; position < 6; ++position) {
    EXPECT_EQ(expected[position], headers->lastPlainEntry(*index, position)) << position;
  }
}

TEST_F(HeaderIndex, ALogTooBigForTheArenaIsNotKept) {
  gather(0, stampOf(1, 1), "AB");
  headers->beginLogIndex(1);
  // Log 0 holds two entries, so the arena is full two headers before kHeaderArenaEntries have been
  // added. The next call marks the gathering as failed, and finishing drops the segment even
  // though it is told the log is complete.
  for (std::size_t i = 0; i <= kHeaderArenaEntries; ++i) {
    headers->addLogHeader(1, static_cast<std::uint32_t>(i), false, "X", 1);
  }
  headers->finishLogIndex(1, stampOf(2, 1), static_cast<std::uint32_t>(kHeaderArenaEntries + 1), true);
  EXPECT_EQ(nullptr, headers->findLogIndex(1, stampOf(2, 1)));
  EXPECT_EQ(2u, headers->entriesInUse());
  EXPECT_EQ("AB", namesOf(headers->findLogIndex(0, stampOf(1, 1))));
  headers.reset();
}

}  // namespace
}  // namespace velmora
