#include "answer/caller_log.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>

#include <gtest/gtest.h>

#include "failures.h"

#include "answer/body_limit.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "core/run_settings.h"
#include "screen/status_screen.h"
#include "screen/window_kit.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScratchDir;

const std::string kEnd(1, LineEnd);
const std::string kSeparator = std::string(71, '*') + kEnd;

// One 64-byte log line: the text, blanks, CR and LF.
std::string line(const std::string& text) {
  std::string record = text.substr(0, 62);
  record.resize(62, ' ');
  return record + "\r\n";
}
// An entry header of a call.
std::string header(const std::string& name) { return line("01-15-24 (14:05) " + name); }
// The same line as the body holds it: cleaned, with its blank and LineEnd.
std::string taken(const std::string& record) { return record.substr(0, 62) + " " + kEnd; }

class CallerLog : public ::testing::Test {
 protected:
  void SetUp() override {
    runSettings = RunSettings{};
    fileList = FileList{};
    callerLogs = std::make_unique<CallerLogs>();
  }

  // The run's screen: not up unless a test starts it.
  StatusScreen screen;

  std::string log(const std::string& name, const std::string& bytes) {
    std::string path = dir.write(name, bytes);
    addLog(path);
    return path;
  }
  void addLog(const std::string& path) {
    copyField(fileList.entries[fileList.fileCount++], kFileEntryLength + 1, path.c_str());
  }

  // What CallerLogs::append gives for `sender`, from an empty body.
  Status appendFor(const char* sender) {
    copyField(runSettings.sender, sizeof runSettings.sender, sender);
    std::memset(messageText.bytes, 0, sizeof messageText.bytes);
    messageText.length = 0;
    return callerLogs->append(messageText, screen, fileList, runSettings.sender, callerRecordCeiling(idTaglineReserve(runSettings.idTagline, runStart)), runSettings.alterLowAscii);
  }

  // The body CallerLogs::append makes for `sender`, from an empty body.
  std::string bodyFor(const char* sender) {
    expectOk(appendFor(sender));
    EXPECT_EQ(std::strlen(messageText.bytes), messageText.length);
    return std::string(messageText.bytes, messageText.length);
  }

  // The run's state and the reader, owned by each test as the driver owns them.
  RunSettings runSettings;
  FileList fileList;
  RunStart runStart;
  MessageText messageText;
  ScratchDir dir;
  std::unique_ptr<CallerLogs> callerLogs;
};

TEST_F(CallerLog, EntryHeaders) {
  std::string h = header("JOHN DOE (SPRINGFIELD)");
  EXPECT_TRUE(isEntryHeader(h.data(), h.size()));
  EXPECT_FALSE(isEntryHeader(h.data(), 12));  // the ":" is not there
  std::string activity = line("         (14:06) Opened door 3");
  EXPECT_FALSE(isEntryHeader(activity.data(), activity.size()));

  const char* name = nullptr;
  EXPECT_EQ(47u, entryHeaderName(h.data(), h.size(), &name));  // up to the record's end
  EXPECT_EQ(h.data() + 17, name);
  // Bytes below "A" before the name are passed over, "@" included.
  std::string odd = "01-15-24 (14:05)  1@?JANE\0rest";
  EXPECT_EQ(4u, entryHeaderName(odd.data(), odd.size(), &name));
  EXPECT_EQ(std::string("JANE"), std::string(name, 4));
  std::string nobody = line("01-15-24 (14:05) 1234 5678");
  EXPECT_EQ(0u, entryHeaderName(nobody.data(), nobody.size(), &name));
  EXPECT_EQ(nullptr, name);

  EXPECT_TRUE(nameBeginsWithSender("JOHN DOEBERRY", 13, "JOHN DOE"));
  EXPECT_FALSE(nameBeginsWithSender("JOHN DOE", 8, "john doe"));
  EXPECT_FALSE(nameBeginsWithSender("JOHN", 4, "JOHN DOE"));
  EXPECT_FALSE(nameBeginsWithSender("JOHN DOE", 8, ""));
  EXPECT_FALSE(nameBeginsWithSender(nullptr, 0, "JOHN DOE"));
}

struct Case {
  const char* label;
  std::vector<std::string> logs;  // each log's bytes
  const char* sender;
  std::string expected;           // after the separator
};

TEST_F(CallerLog, CapturesAsTheBoardWroteThem) {
  std::string john = header("JOHN DOE (SPRINGFIELD)");
  std::string mary = header("MARY ROE (SHELBYVILLE)");
  std::string a = line("         (14:06) Opened door 3");
  std::string b = line("         (14:09) Read 12 messages");
  std::string c = line("         (14:11) Logged off");
  std::string stars = line(std::string(60, '*'));
  std::string starredJohn = '*' + header("JOHN DOE").substr(1);
  const std::vector<Case> cases = {
      {"no logs", {}, "JOHN DOE", ""},
      {"no header of the sender", {mary + a + b}, "JOHN DOE", ""},
      {"two headers close the capture",
       {stars + mary + john + a + b + mary + john + c},
       "JOHN DOE",
       taken(john) + taken(a) + taken(b) + taken(mary) + taken(john)},
      {"an open capture runs to the end of its log",
       {mary + john + a + stars + b},
       "JOHN DOE",
       taken(john) + taken(a) + taken(stars) + taken(b)},
      {"the third header opens again",
       {john + a + john + b + john + c},
       "JOHN DOE",
       taken(john) + taken(a) + taken(john) + taken(john) + taken(c)},
      {"the sender's length decides", {header("JOHN DOEBERRY") + a}, "JOHN DOE",
       taken(header("JOHN DOEBERRY")) + taken(a)},
      {"case as written", {john + a}, "john doe", ""},
      {"an empty sender names nobody", {john + a}, "", ""},
      {"a starred header opens nothing but closes", {starredJohn + a + john + b + starredJohn + c},
       "JOHN DOE", taken(john) + taken(b) + taken(starredJohn)},
      {"a capture ends with its log", {john + a, b + john + c}, "JOHN DOE",
       taken(john) + taken(a) + taken(john) + taken(c)},
      {"a short last record is what is there", {john + a + "(14:20) Bye\r\n"}, "JOHN DOE",
       taken(john) + taken(a) + "(14:20) Bye " + kEnd},
      {"a short last header", {a + "01-15-24 (14:05) JOHN DOE"}, "JOHN DOE",
       "01-15-24 (14:05) JOHN DOE"},
      {"an empty log", {""}, "JOHN DOE", ""},
  };
  // A screen that is never drawn on a terminal, to see the log-line window.
  screen.init(runSettings, ScreenSetup{80, 25, 20, 0, [](unsigned) {}});
  auto logLine = [this] {
    std::string shown;
    for (int col = 21; col < 60; ++col) shown += static_cast<char>(screen.kit().screenCell(16, col).ch);
    screen.closeStatusWindows();
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    for (std::size_t i = 0; i < c.logs.size(); ++i) {
      log("CALLER" + std::to_string(i + 1), c.logs[i]);
    }
    EXPECT_EQ(kSeparator + c.expected, bodyFor(c.sender));
    std::string shown = logLine();
    // The second record finds the same in the logs' header index, and the
    // log-line window ends showing the header the full read showed last.
    EXPECT_EQ(kSeparator + c.expected, bodyFor(c.sender));
    EXPECT_EQ(shown, logLine());
  }
  screen.restore();
}

TEST_F(CallerLog, UnchangedLogsAreReadOnce) {
  std::string john = header("JOHN DOE");
  std::string mary = header("MARY ROE");
  std::string a = line("         (14:06) Opened door 3");
  log("CALLER1", mary + a + john + a + mary);
  std::string path2 = log("CALLER2", john + a);

  EXPECT_EQ(kSeparator + taken(john) + taken(a) + taken(mary) + taken(john) + taken(a),
            bodyFor("JOHN DOE"));
  EXPECT_EQ(2u, callerLogs->fullReads());
  // Other senders, from the index alone.
  EXPECT_EQ(kSeparator + taken(mary) + taken(a) + taken(john) + taken(a) + taken(mary),
            bodyFor("MARY ROE"));
  EXPECT_EQ(kSeparator + taken(john) + taken(a) + taken(mary) + taken(john) + taken(a),
            bodyFor("JOHN"));
  EXPECT_EQ(2u, callerLogs->fullReads());

  // The board appends a call: that log is read anew and the call is there.
  testing::writeWholeFile(path2, john + a + mary + a);
  EXPECT_EQ(kSeparator + taken(mary) + taken(a) + taken(john) + taken(a) + taken(mary) +
                taken(mary) + taken(a),
            bodyFor("MARY ROE"));
  EXPECT_EQ(3u, callerLogs->fullReads());
}

// A log stays open from one record to the next; another file put in its
// place (as a board that rotates its logs does) is the one read, and a log
// that is gone ends the run as it would have at its first record.
TEST_F(CallerLog, ALogPutInPlaceOfTheOpenOneIsRead) {
  std::string john = header("JOHN DOE");
  std::string a = line("         (14:06) Opened door 3");
  std::string b = line("         (14:07) Logged off");
  std::string path = log("CALLER1", john + a);
  EXPECT_EQ(kSeparator + taken(john) + taken(a), bodyFor("JOHN DOE"));
  EXPECT_EQ(kSeparator + taken(john) + taken(a), bodyFor("JOHN DOE"));
  EXPECT_EQ(1u, callerLogs->fullReads());

  // Same length, other bytes, another file under the name.
  std::string other = dir.write("CALLER1.NEW", john + b);
  ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
  EXPECT_EQ(kSeparator + taken(john) + taken(b), bodyFor("JOHN DOE"));
  EXPECT_EQ(2u, callerLogs->fullReads());

  ASSERT_EQ(0, std::remove(path.c_str()));
  expectFailure(appendFor("JOHN DOE"), kExitCallerLog, path);
}

TEST_F(CallerLog, MissingLogFails) {
  std::string path = dir.file("CALLER9");
  addLog(path);
  expectFailure(appendFor("JOHN DOE"), kExitCallerLog, path);
}

TEST_F(CallerLog, ALogThatCannotBeOpenedAddsNothing) {
  std::filesystem::create_directory(dir.file("CALLERD"));
  addLog(dir.file("CALLERD"));
  EXPECT_EQ(kSeparator, bodyFor("JOHN DOE"));
}

TEST_F(CallerLog, BodyLimit) {
  // Records of a letter and 61 tabs grow to 308 bytes each; the capture
  // never ends.
  std::string bytes = header("JOHN DOE");
  for (int i = 0; i < 40; ++i) bytes += "x" + std::string(61, '\t') + "\r\n";
  log("CALLER1", bytes);
  for (bool tagline : {false, true}) {
    SCOPED_TRACE(tagline);
    runSettings.idTagline = tagline;
    // Answers that leave room for the separator and the header, so the body
    // then holds 7899 bytes and takes one more record.
    const std::uint16_t answers = kCallerTakeLimit - 1 - kCallerSeparatorLength - 64;
    std::memset(messageText.bytes, 0, sizeof messageText.bytes);
    std::memset(messageText.bytes, 'x', answers);
    messageText.length = answers;
    copyField(runSettings.sender, sizeof runSettings.sender, "JOHN DOE");
    expectOk(callerLogs->append(messageText, screen, fileList, runSettings.sender, callerRecordCeiling(idTaglineReserve(runSettings.idTagline, runStart)), runSettings.alterLowAscii));
    // That record is cut to what fits and still ends its line.
    EXPECT_EQ(callerRecordCeiling(idTaglineReserve(runSettings.idTagline, runStart)), messageText.length);
    EXPECT_EQ('x' + std::string(callerRecordCeiling(idTaglineReserve(runSettings.idTagline, runStart)) - kCallerTakeLimit - 1, ' ') + kEnd,
              std::string(messageText.bytes + kCallerTakeLimit - 1, messageText.bytes + messageText.length));
    EXPECT_EQ('\0', messageText.bytes[messageText.length]);
  }
}

// The scan as the board's logs are meant to be read, one record at a time,
// to hold the reader and its header index against.
std::string referenceScan(const std::vector<std::string>& logs, const std::string& sender) {
  std::string body = kSeparator;
  for (const std::string& bytes : logs) {
    int count = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
      std::string r = bytes.substr(at, 64);
      if (r[0] == '*' && count == 0) continue;
      if (r.size() > 12 && r[2] == '-' && r[12] == ':') {
        std::size_t p = 16;
        while (p < r.size() && static_cast<unsigned char>(r[p]) < 0x41) ++p;
        if (p < r.size() && !sender.empty() && r.compare(p, sender.size(), sender) == 0) ++count;
      }
      if (count != 0 && body.size() < kCallerTakeLimit) {
        std::string cleaned = r;
        if (cleaned.size() >= 2 && cleaned.compare(cleaned.size() - 2, 2, "\r\n") == 0) {
          cleaned.replace(cleaned.size() - 2, 2, " " + kEnd);
        }
        body += cleaned;
      }
      if (count > 1) count = 0;
    }
  }
  return body;
}

TEST_F(CallerLog, MatchesTheRecordByRecordScan) {
  const std::vector<std::string> names = {"JOHN DOE", "JOHN DOEBERRY", "MARY ROE", "JO"};
  const std::vector<std::string> senders = {"JOHN DOE", "JOHN", "MARY ROE", "JO", "NOBODY"};
  std::mt19937 random(20240115);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    SetUp();
    std::vector<std::string> logs;
    for (int l = 0; l < 3; ++l) {
      std::string bytes;
      int records = static_cast<int>(random() % 40);
      for (int r = 0; r < records; ++r) {
        switch (random() % 5) {
          case 0: bytes += header(names[random() % names.size()]); break;
          case 1: bytes += '*' + header(names[random() % names.size()]).substr(1); break;
          case 2: bytes += line(std::string(60, '*')); break;
          default: bytes += line("         (14:0" + std::to_string(r % 10) + ") did things");
        }
      }
      if (random() % 3 == 0) bytes += "tail" + std::to_string(round) + "\r\n";
      logs.push_back(bytes);
      log("CALLER" + std::to_string(l), bytes);
    }
    for (int record = 0; record < 6; ++record) {
      const std::string& sender = senders[random() % senders.size()];
      SCOPED_TRACE(sender);
      ASSERT_EQ(referenceScan(logs, sender), bodyFor(sender.c_str()));
    }
    EXPECT_EQ(3u, callerLogs->fullReads());
  }
}

}  // namespace
}  // namespace velmora
