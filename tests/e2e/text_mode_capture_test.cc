// Captures posted with -j by the built program, read back through the base
// reader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "run_program.h"
#include "base_fixture.h"
#include "capture_text.h"
#include "scratch_dir.h"

#define LE "\xE3"
#define MK "\xFE"

namespace velmora::testing {
namespace {

struct Expected {
  const char* date;
  const char* time;
  const char* receiver;
  const char* sender;
  const char* subject;
  bool receiverOnly;
  const char* text;
};

// Five messages, each under its own header values; none numbered, even with
// a message limit of 1; the echo flag off whatever -e says.
TEST(CaptureModeE2E, FiveMessagesUnderTheirOwnHeaders) {
  ScratchDir dir;
  std::string capture =
      captured("03-10-91", "14:05", "ALL", "ANN ARBOR, SPRINGFIELD", "Meeting tonight", ' ',
               "See you at eight.\r\n\r\n") +
      captured("03-11-91", "08:30", "BOB", "CAROL", "Private matter", '*', "Just for you.\r\n") +
      captured("03-12-91", "23:59", "DAVE", "ERIN", "Public after all", 'P',
               "Everyone may read.\r\n ** end of message\r\n") +
      captured("03-13-91", "00:01", "FRANK", "GRACE", "Empty", ' ', "") +
      captured("03-14-91", "12:00", "HEIDI", "IVAN", "Last one", ' ', "Bye.");
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {dir.write("CAPTURE.CAP", capture), "-j", "-x1", "-e"});
  const Expected expected[] = {
      {"03-10-91", "14:05", "ALL", "ANN ARBOR", "Meeting tonight", false,
       "See you at eight. " LE LE},
      {"03-11-91", "08:30", "BOB", "CAROL", "Private matter", true, "Just for you. " LE},
      {"03-12-91", "23:59", "DAVE", "ERIN", "Public after all", false, "Everyone may read. " LE},
      {"03-13-91", "00:01", "FRANK", "GRACE", "Empty", false, ""},
      {"03-14-91", "12:00", "HEIDI", "IVAN", "Last one", false, "Bye." LE},
  };
  ASSERT_EQ(5u, messages.size());
  for (int i = 0; i < 5; ++i) {
    const MessageRecord& m = messages[i];
    const Expected& e = expected[i];
    EXPECT_EQ(e.date, m.date) << i;
    EXPECT_EQ(e.time, m.time) << i;
    EXPECT_EQ(e.receiver, m.receiver) << i;
    EXPECT_EQ(e.sender, m.sender) << i;
    EXPECT_EQ(e.subject, m.subject) << i;
    EXPECT_EQ(e.receiverOnly, m.receiverOnly()) << i;
    EXPECT_FALSE(m.echo) << i;
    EXPECT_EQ(e.text, m.text) << i;
  }
}

// Lines after the last message's end line, and a capture without any
// message, post nothing; the ID tagline is added to every message.
// A file that holds no captured message posts nothing and says so once,
// after the run, with the exit code the run has anyway.
TEST(CaptureModeE2E, NothingPostedWithoutAMessage) {
  ScratchDir dir;
  std::string capture = captured("01-02-93", "10:00", "ALL", "ME", "Only", ' ',
                                 "Text\r\n ** end\r\nSome trailing lines\r\n\r\n");
  std::string base = makeBase(dir);
  std::string none = dir.write("NONE.CAP", "no messages here\r\n");
  RunResult r = runVelmora({base, dir.write("ONE.CAP", capture), none, "-j", "-i"},
                           {{"TAGLINE=From the capture"}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: no captured message in [" + none + "]\n", r.err);
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Text " LE "---" LE " " MK " VELMORA 2.20: From the capture" LE, messages[0].text);

  // Named twice: one line.
  r = runVelmora({"-j", base, none, none, dir.file("MISSING.CAP")}, {{}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: no file matches [" + dir.file("MISSING.CAP") + "]\n"
            "VELMORA: no captured message in [" + none + "]\n",
            r.err);
  EXPECT_EQ(1u, readCheckedBase(base).size());
}

// A body past 7900 bytes keeps the lines up to that point and the next
// message follows; a long line of tabs never carries a body with its
// tagline to 8064 bytes.
TEST(CaptureModeE2E, BodyLimits) {
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 100; ++i) big += std::string(98, 'b') + "\r\n";  // 100 bytes each
  std::string wide;
  for (int i = 0; i < 39; ++i) wide += std::string(198, 'w') + "\r\n";
  wide += std::string(90, 'v') + "\r\n" + std::string(252, '\t') + "x\r\n";
  std::string capture = captured("01-01-93", "01:00", "A", "B", "Big", ' ', big) +
                        captured("01-02-93", "02:00", "C", "D", "Wide", ' ', wide) +
                        captured("01-03-93", "03:00", "E", "F", "Next", ' ', "Small\r\n");
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {dir.write("BIG.CAP", capture), "-j", "-i"},
           {"TAGLINE=" + std::string(60, 'T')});
  ASSERT_EQ(3u, messages.size());
  const std::string closing = "---" LE " " MK " VELMORA 2.20: " + std::string(60, 'T') + LE;
  EXPECT_EQ(7900 + closing.size(), messages[0].text.size());
  EXPECT_EQ(std::string(90, 'v') + " " LE + closing,
            messages[1].text.substr(messages[1].text.size() - 92 - closing.size()));
  EXPECT_EQ("Small " LE + closing, messages[2].text);
  for (const MessageRecord& m : messages) EXPECT_LE(m.blockCount, 64);
}

// A full body's dropped lines stay in their message: a quoted "Subj:" line
// among them posts nothing of its own.
TEST(CaptureModeE2E, DroppedLinesStartNoMessage) {
  ScratchDir dir;
  std::string full;
  for (int i = 0; i < 85; ++i) full += std::string(98, 'f') + "\r\n";
  full += "Subj: quoted line in the text\r\n";
  std::string capture = captured("01-01-93", "01:00", "A", "B", "Full", ' ', full) +
                        captured("01-02-93", "02:00", "C", "D", "Second", ' ', "Small\r\n");
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {dir.write("FULL.CAP", capture), "-j"});
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(7900u, messages[0].text.size());
  EXPECT_EQ("Second", messages[1].subject);
  EXPECT_EQ("Small " LE, messages[1].text);
}

// Without a "To:" line the first message of each capture goes to the run's
// receiver; a later one goes to the receiver of the message before it.
TEST(CaptureModeE2E, MessagesWithoutAReceiverLine) {
  struct Case {
    std::vector<std::string> options;
    const char* first;
  };
  const Case cases[] = {
      {{"-tjohn_doe"}, "JOHN DOE"},
      {{}, "ALL"},
      {{"-r"}, "SYSOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ScratchDir dir;
    auto withoutReceiver = [](std::string message) {
      std::size_t to = message.find("  To: ");
      return message.erase(to, message.find("\r\n", to) + 2 - to);
    };
    std::string one = withoutReceiver(captured("01-01-93", "01:00", "X", "B", "One", ' ', "1\r\n")) +
                      captured("01-02-93", "02:00", "CAROL", "D", "Two", ' ', "2\r\n") +
                      withoutReceiver(captured("01-03-93", "03:00", "X", "F", "Three", ' ', "3\r\n"));
    std::string two = withoutReceiver(captured("01-04-93", "04:00", "X", "G", "Four", ' ', "4\r\n"));
    std::vector<std::string> arguments = {dir.write("ONE.CAP", one), dir.write("TWO.CAP", two),
                                          "-j"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::vector<MessageRecord> messages = postToBase(makeBase(dir), arguments);
    ASSERT_EQ(4u, messages.size());
    EXPECT_EQ(c.first, messages[0].receiver);
    EXPECT_EQ("CAROL", messages[1].receiver);
    EXPECT_EQ("CAROL", messages[2].receiver);
    EXPECT_EQ(c.first, messages[3].receiver);
  }
}

}  // namespace
}  // namespace velmora::testing
