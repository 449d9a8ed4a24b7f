// PCBoard 15.x bases end to end: velmora posting to a base with the .IDX
// alone, with both indexes and with the .NDX alone, to the board's own base,
// and to bases with killed messages and a low number above 1. Each base is
// read back through the program's own reader and checked.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "capture_text.h"
#include "mbf_bytes.h"
#include "msgbase/idx_record.h"
#include "msgbase/inspect.h"
#include "platform/files.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// Text files in `dir`, one per text, and an @list naming them in order.
std::string listOf(const ScratchDir& dir, const std::vector<std::string>& texts) {
  std::string list;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string name = 'F' + std::to_string(i) + ".TXT";
    list += dir.write(name, texts[i]) + "\n";
  }
  // Built piece by piece: GCC 12 at -O3 warns -Wrestrict on "@" + a string.
  std::string word = "@";
  word += dir.write("LIST", list);
  return word;
}

// The .IDX record of each message from `first` on, against the header it
// names: offset, number, names, status and date as the board keeps them.
void expectRecordsOfMessages(const BaseSummary& summary, const std::vector<MessageRecord>& messages,
                             std::size_t first) {
  for (std::size_t i = first; i < messages.size(); ++i) {
    const MessageRecord& m = messages[i];
    std::size_t slot = static_cast<std::size_t>(m.number - summary.low);
    ASSERT_LT(slot, summary.idx.size()) << m.number;
    const IdxRecord& r = summary.idx[slot];
    const char* header = m.rawHeader.data();
    std::int32_t offset = (m.block - 1) * 128;
    EXPECT_EQ(m.killed ? -offset : offset, r.offset) << m.number;
    EXPECT_EQ(m.number, r.number);
    EXPECT_EQ(0, std::memcmp(header + 23, r.receiver, 25)) << m.number;
    EXPECT_EQ(0, std::memcmp(header + 58, r.sender, 25)) << m.number;
    EXPECT_EQ(static_cast<std::uint8_t>(header[0]), r.status) << m.number;
    EXPECT_EQ(idxDayOfHeaderDate(header + 10, 8), r.date) << m.number;
    EXPECT_NE(0, r.date) << m.number;
  }
}

// The board's three files take 100 postings: every byte the board wrote
// stays as it was apart from the header's high number and active count, the
// new records decode to the posted messages, and velmora-base check finds
// both indexes consistent.
TEST(FifteenX, TheBoardsBaseTakesAHundredPostings) {
  MemoryTempDir memory;
  ScratchDir dir;
  std::string path = copyFixture(dir, "TEST.NDX", "TEST.IDX");
  const std::string base = fixtureFile(""), ndx = fixtureFile(".NDX"), idx = fixtureFile(".IDX");
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) {
    texts.push_back("TO: " + std::string(i % 2 ? "JOHN DOE" : "ALL") + "\nPosting " + std::to_string(i) +
                    std::string(static_cast<std::size_t>(i % 5) * 100, '.') + "\n");
  }
  RunResult r = runVelmora({path, "-x1", listOf(dir, texts)});
  ASSERT_EQ(0, r.exitCode) << r.err;

  std::string baseAfter = readWholeFile(path), ndxAfter = readWholeFile(path + ".NDX"),
              idxAfter = readWholeFile(path + ".IDX");
  ASSERT_GT(baseAfter.size(), base.size());
  EXPECT_EQ(mbf(104), baseAfter.substr(0, 4));
  EXPECT_EQ(base.substr(4, 4), baseAfter.substr(4, 4));
  EXPECT_EQ(mbf(104), baseAfter.substr(8, 4));
  EXPECT_EQ(base.substr(12), baseAfter.substr(12, base.size() - 12));
  ASSERT_EQ(ndx.size(), ndxAfter.size());
  EXPECT_EQ(ndx.substr(0, 16), ndxAfter.substr(0, 16));
  EXPECT_EQ(ndx.substr(104 * 4), ndxAfter.substr(104 * 4));
  ASSERT_EQ(104u * 64, idxAfter.size());  // the .IDX grows with its messages only
  EXPECT_EQ(idx, idxAfter.substr(0, idx.size()));

  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  ASSERT_EQ(104u, messages.size());
  for (int i = 0; i < 100; ++i) {
    const MessageRecord& m = messages[static_cast<std::size_t>(4 + i)];
    EXPECT_EQ(5 + i, m.number);
    EXPECT_EQ(i % 2 ? "JOHN DOE" : "ALL", m.receiver);
    EXPECT_EQ(0u, m.text.rfind("Posting " + std::to_string(i), 0)) << m.text;
  }
  expectRecordsOfMessages(summary, messages, 4);
  readCheckedBase(path);
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 104 messages, high 104, low 1, active 104: consistent\n", r.out);
}

// Whichever indexes a base has, velmora posts into each and creates none;
// the base and the .NDX come out the same bytes with the .IDX beside them
// or without it.
TEST(FifteenX, EachIndexTheBaseHasIsKept) {
  const struct {
    const char* name;
    std::vector<std::string> create;
    bool ndx, idx;
  } cases[] = {
      {"NDXONLY", {}, true, false},
      {"IDXONLY", {"--idx", "--no-ndx"}, false, true},
      {"BOTH", {"--idx"}, true, true},
  };
  ScratchDir dir;
  std::vector<std::string> texts;
  for (int i = 0; i < 5; ++i) {
    texts.push_back("DATE: 03-1" + std::to_string(i) + "-24\nTIME: 10:0" + std::to_string(i) + "\nText " +
                    std::to_string(i) + std::string(static_cast<std::size_t>(i) * 90, '-') + "\n");
  }
  std::string list = listOf(dir, texts);
  std::string ndxOnlyBase, ndxOnlyIndex;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = makeBase(dir, c.name, c.create);
    RunResult r = runVelmora({path, list});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(c.ndx, pathExists((path + ".NDX").c_str()));
    EXPECT_EQ(c.idx, pathExists((path + ".IDX").c_str()));
    std::vector<MessageRecord> messages = readCheckedBase(path);
    ASSERT_EQ(5u, messages.size());
    if (c.idx) {
      BaseSummary summary;
      std::vector<MessageRecord> again;
      std::string error;
      ASSERT_TRUE(readMessageBase(path, &summary, &again, &error)) << error;
      EXPECT_EQ(5u * 64, summary.idxLength);
      expectRecordsOfMessages(summary, again, 0);
    }
    if (!c.idx) {
      ndxOnlyBase = readWholeFile(path);
      ndxOnlyIndex = readWholeFile(path + ".NDX");
    } else if (c.ndx) {
      EXPECT_EQ(ndxOnlyBase, readWholeFile(path));
      EXPECT_EQ(ndxOnlyIndex, readWholeFile(path + ".NDX"));
    }
  }
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The .IDX day number of January 1st of `year`, counted here year by year
// from 1900-01-01 = 1.
int newYearsDay(int year) {
  int day = 1;
  for (int y = 1900; y < year; ++y) day += isLeapYear(y) ? 366 : 365;
  return day;
}

// The .IDX day number of a calendar day, counted month by month.
int dayNumberOf(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int number = newYearsDay(year) + day - 1;
  for (int m = 1; m < month; ++m) number += m == 2 && isLeapYear(year) ? 29 : kDays[m - 1];
  return number;
}

// The day numbers of the dates velmora writes: across the year 2000 and for
// every two-digit year from 00 to 78 (2000-2078), counted here day by day
// from 1900-01-01 = 1; years 79-99 are 1979-1999. The dates come from a
// capture (-j), which keeps each message's date as captured.
TEST(FifteenX, DayNumbersOfTheYearsAcross2000) {
  struct Case {
    std::string date;
    int day;
  };
  std::vector<Case> cases = {
      {"12-31-99", newYearsDay(2000) - 1},
      {"02-29-00", newYearsDay(2000) + 31 + 28},
      {"03-01-00", newYearsDay(2000) + 31 + 29},
      {"12-31-78", newYearsDay(2079) - 1},
      {"01-01-79", newYearsDay(1979)},
  };
  for (int yy = 0; yy <= 78; ++yy) {
    cases.push_back({std::string("01-01-") + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10),
                     newYearsDay(2000 + yy)});
  }
  ASSERT_EQ(36525, cases[5].day);  // 2000-01-01, as the board counts
  ScratchDir dir;
  std::string capture;
  for (const Case& c : cases) capture += captured(c.date, "12:00", "ALL", "SYSOP", "On " + c.date, ' ', "Text.\r\n");
  std::string path = makeBase(dir, "DATES", {"--idx"});
  RunResult r = runVelmora({path, "-j", dir.write("DATES.CAP", capture)});
  ASSERT_EQ(0, r.exitCode) << r.err;
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  ASSERT_EQ(cases.size(), summary.idx.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].date, messages[i].date);
    EXPECT_EQ(cases[i].day, summary.idx[i].date) << cases[i].date;
  }
  readCheckedBase(path);
}

// A "DATE:" header line gives every two-digit year as written, on both
// sides of the board's window (00-78 are 2000-2078, 79-99 1979-1999): the
// header's date bytes, the .IDX day number, velmora-base show and --json.
// Its separators become "-", and a year digit that is no digit is mended
// ("x5" as 85, a missing last digit as 0).
TEST(FifteenX, DateHeaderLinesGiveEveryYearOfTheWindow) {
  const struct {
    const char* line;
    const char* stored;
    int year, month, day;
  } cases[] = {
      {"DATE: 12-31-99\n", "12-31-99", 1999, 12, 31}, {"DATE: 01-01-00\n", "01-01-00", 2000, 1, 1},
      {"DATE: 03-10-05\n", "03-10-05", 2005, 3, 10}, {"DATE: 02/29/24\n", "02-29-24", 2024, 2, 29},
      {"DATE: 12-31-78\n", "12-31-78", 2078, 12, 31}, {"DATE: 01-01-79\n", "01-01-79", 1979, 1, 1},
      {"DATE: 03-10-x5\n", "03-10-85", 1985, 3, 10}, {"DATE: 06-15-2\r\n", "06-15-20", 2020, 6, 15},
  };
  ScratchDir dir;
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(std::string(c.line) + "TIME: 08:30\nDated " + c.stored + "\n");
  std::string path = makeBase(dir, "DATED", {"--idx"});
  RunResult r = runVelmora({path, listOf(dir, texts)});
  ASSERT_EQ(0, r.exitCode) << r.err;
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  ASSERT_EQ(std::size(cases), messages.size());
  ASSERT_EQ(std::size(cases), summary.idx.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(std::string(c.stored) + "08:30", messages[i].rawHeader.substr(10, 13));
    EXPECT_EQ(dayNumberOf(c.year, c.month, c.day), summary.idx[i].date);
    std::string number = std::to_string(i + 1);
    RunResult shown = runBaseTool({"show", path, number});
    EXPECT_EQ(0, shown.exitCode) << shown.err;
    EXPECT_NE(std::string::npos, shown.out.find("\nDate:      " + std::string(c.stored) + " 08:30\n")) << shown.out;
    RunResult json = runBaseTool({"show", path, number, "--json"});
    EXPECT_NE(std::string::npos, json.out.find("\"date\":\"" + std::string(c.stored) + "\",")) << json.out;
  }
  expectRecordsOfMessages(summary, messages, 0);
  readCheckedBase(path);
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
}

// A low number above 1 (the board has packed its old messages away) and
// killed messages: the records go to (n - low) * 64, a killed message keeps
// its negative offset in the .IDX and the .NDX, and both indexes stay
// consistent with the headers.
TEST(FifteenX, LowAboveOneAndKilledMessages) {
  ScratchDir dir;
  std::string path = makeBase(dir, "PACKED", {"--idx"});
  // Empty, high 6 and low 7: the numbering goes on at 7.
  std::string header = readWholeFile(path);
  header.replace(0, 8, mbf(6) + mbf(7));
  writeWholeFile(path, header);
  std::string list = listOf(dir, {"seven\n", "eight\n", "nine\n"});
  ASSERT_EQ(0, runVelmora({path, list}).exitCode);
  RunResult r = runBaseTool({"kill", path, "8"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  ASSERT_EQ(0, runVelmora({path, list}).exitCode);

  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  ASSERT_EQ(6u, messages.size());
  ASSERT_EQ(6u, summary.idx.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(static_cast<std::int32_t>(7 + i), messages[i].number);
    EXPECT_EQ(messages[i].killed ? -messages[i].block : messages[i].block, summary.index[i]);
  }
  EXPECT_TRUE(messages[1].killed);
  EXPECT_EQ(-(messages[1].block - 1) * 128, summary.idx[1].offset);
  expectRecordsOfMessages(summary, messages, 0);
  readCheckedBase(path);
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 6 messages, high 12, low 7, active 5: consistent\n", r.out);
}

}  // namespace
}  // namespace velmora::testing
