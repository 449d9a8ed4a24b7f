// Answer mode end to end: velmora -qANSWERx BASE CALLER1 CALLER2, and the
// base read back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "run_program.h"
#include "base_fixture.h"
#include "scratch_dir.h"

#define LE "\xE3"

namespace velmora::testing {
namespace {

const std::string kSeparator = std::string(71, '*') + LE;

// Runs velmora with `args` and returns the messages of the base.
std::vector<MessageRecord> post(const std::string& base, const std::vector<std::string>& args,
                                std::vector<std::string> env = {}) {
  RunResult r = runVelmora(args, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  return readCheckedBase(base);
}

// A 64-byte caller log line, and the same line as a message holds it.
std::string logLine(const std::string& text) {
  std::string record = text.substr(0, 62);
  record.resize(62, ' ');
  return record + "\r\n";
}
std::string inBody(const std::string& record) { return record.substr(0, 62) + " " LE; }
std::string callHeader(const std::string& name) {
  return logLine("01-15-24 (14:05) " + name);
}

const std::string kStars = std::string(40, '*') + "\r\n";

TEST(AnswerModeE2E, OneMessagePerCallerWithTheirLogEntries) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string answers = dir.write("ANSWER1.TXT",
                                  kStars + "From: JANE SMITH, SPRINGFIELD\r\nQ1? Yes\r\n" +
                                  kStars + "From: John Doe, OGDEN\r\nQ1? No\r\n" +
                                  kStars + "From: MARY ROE, SHELBYVILLE\r\nQ1? Maybe\r\n");
  std::string jane = callHeader("JANE SMITH (SPRINGFIELD)");
  std::string john = callHeader("John Doe (OGDEN)");
  std::string mary = callHeader("MARY ROE (SHELBYVILLE)");
  std::string door = logLine("         (14:06) Opened door 3");
  std::string bye = logLine("         (14:09) Logged off");
  std::string caller1 = dir.write("CALLER1", kStars.substr(0, 40) + std::string(22, '*') + "\r\n" +
                                                 jane + door + mary + jane + bye);
  std::string caller2 = dir.write("CALLER2", john + door + bye + "(14:30) Carrier lost");

  std::vector<MessageRecord> messages =
      post(base, {"-q" + answers, base, caller1, caller2});
  ASSERT_EQ(3u, messages.size());

  EXPECT_EQ("JANE SMITH", messages[0].sender);
  EXPECT_EQ("From: JANE SMITH, SPRINGFIELD " LE "Q1? Yes " LE + kSeparator + inBody(jane) +
                inBody(door) + inBody(mary) + inBody(jane),
            messages[0].text);
  // The name as the answers spell it finds the log entries; the header
  // holds it in upper case.
  EXPECT_EQ("JOHN DOE", messages[1].sender);
  EXPECT_EQ("From: John Doe, OGDEN " LE "Q1? No " LE + kSeparator + inBody(john) + inBody(door) +
                inBody(bye) + "(14:30) Carrier lost",
            messages[1].text);
  EXPECT_EQ("MARY ROE", messages[2].sender);
  EXPECT_EQ("From: MARY ROE, SHELBYVILLE " LE "Q1? Maybe " LE + kSeparator + inBody(mary) +
                inBody(jane) + inBody(bye),
            messages[2].text);
  for (const MessageRecord& m : messages) {
    EXPECT_EQ("ALL", m.receiver);
    EXPECT_EQ("SQ: ANSWER1.TXT", m.subject);
    EXPECT_EQ(messages[0].date, m.date);
    EXPECT_EQ(messages[0].time, m.time);
    EXPECT_FALSE(m.receiverOnly());
    EXPECT_FALSE(m.echo);
  }
}

TEST(AnswerModeE2E, SettingsAndTheIdTagline) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string answers = dir.write("ANSWER2", "From: ann\nyes\n***\n\n");
  std::vector<MessageRecord> messages =
      post(base, {"-q" + answers, "-sWeekly_poll", "-r", "-e", "-i", base},
           {"TAGLINE=Visit us at night"});
  // The text after the last record makes one more message, from the same
  // caller, with no answers.
  ASSERT_EQ(2u, messages.size());
  const std::string tagline = "---" LE " \xFE VELMORA 2.20: Visit us at night" LE;
  EXPECT_EQ("From: ann" LE "yes" LE + kSeparator + tagline, messages[0].text);
  EXPECT_EQ(kSeparator + tagline, messages[1].text);
  for (const MessageRecord& m : messages) {
    EXPECT_EQ("ANN", m.sender);
    EXPECT_EQ("SYSOP", m.receiver);
    EXPECT_EQ("Weekly poll", m.subject);
    EXPECT_TRUE(m.receiverOnly());
    EXPECT_TRUE(m.echo);
  }
}

TEST(AnswerModeE2E, NoRecordStillPostsOneMessage) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string answers = dir.write("ANSWER3", "");
  std::string caller = dir.write("CALLER1", callHeader("SYSOP (VELMORA PROCESS)"));
  std::vector<MessageRecord> messages = post(base, {"-q" + answers, base, caller});
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("SYSOP (VELMORA PROCESS)", messages[0].sender);
  EXPECT_EQ(kSeparator + inBody(callHeader("SYSOP (VELMORA PROCESS)")), messages[0].text);
}

TEST(AnswerModeE2E, TheWorstCaseBodyStaysInItsBuffer) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  // Caller A: answers up to the limit, then a line that tabs grow to the
  // whole line buffer. Caller B: a short answer, then caller records that
  // tabs grow to 312 bytes each, far more than the body holds. With -i, the
  // longest ID tagline behind both.
  std::string answers = "From: A\n";
  for (int i = 0; i < 79; ++i) answers += std::string(99, 'a') + "\n";
  answers += 'x' + std::string(253, '\t') + "\n***\nFrom: B\nshort\n";
  std::string log = callHeader("B");
  for (int i = 0; i < 200; ++i) log += "x" + std::string(61, '\t') + "\r\n";
  std::string answerFile = dir.write("ANSWER4", answers);
  std::string caller = dir.write("CALLER1", log);
  const std::vector<std::string> env = {"TAGLINE=" + std::string(70, 'T')};
  post(base, {"-q" + answerFile, base, caller}, env);
  std::vector<MessageRecord> messages = post(base, {"-q" + answerFile, "-i", base, caller}, env);
  ASSERT_EQ(4u, messages.size());
  const std::string tagline = "---" LE " \xFE VELMORA 2.20: " + std::string(60, 'T') + LE;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    const MessageRecord& m = messages[i];
    // Text below 8064 bytes: the header and at most 63 blocks of text.
    EXPECT_LE(m.blockCount, 64);
    EXPECT_GE(m.text.size(), 7900u);
    EXPECT_NE(std::string::npos, m.text.find(LE + kSeparator));
    if (i < 2) {
      EXPECT_EQ(LE, m.text.substr(m.text.size() - 1));
    } else {
      ASSERT_GT(m.text.size(), tagline.size());
      EXPECT_EQ(tagline, m.text.substr(m.text.size() - tagline.size()));
    }
  }
}

// With -i the answers keep room for the tagline the run really adds: a
// record that fits with it and the separator below 8064 bytes is not cut.
TEST(AnswerModeE2E, AnswersThatFitWithTheirTaglineAreKept) {
  struct Case {
    std::string tagline;
    std::size_t closing;  // the "---" line and the ID tagline line
  };
  const Case cases[] = {{"", 4 + 34}, {"Visit us", 4 + 27}, {std::string(60, 'T'), 4 + 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagline);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string answers = "From: A\n";
    std::string body = "From: A" LE;
    for (int i = 0; i < 78; ++i) {
      answers += std::string(99, 'a') + "\n";
      body += std::string(99, 'a') + LE;
    }
    // The last answer line leaves exactly the room of the separator, the
    // "---" line and the ID tagline up to 8063 bytes.
    std::size_t last = 8063 - c.closing - kSeparator.size() - body.size();
    answers += std::string(last - 1, 'z') + "\n";
    body += std::string(last - 1, 'z') + LE;
    std::string answerFile = dir.write("ANSWER5", answers);
    std::vector<std::string> env;
    if (!c.tagline.empty()) env.push_back("TAGLINE=" + c.tagline);
    std::vector<MessageRecord> messages = post(base, {"-q" + answerFile, "-i", base}, env);
    ASSERT_EQ(1u, messages.size());
    // Nothing cut: the answers, the separator and the tagline, less the
    // blank line that arranging the taglines removes behind the separator.
    EXPECT_EQ(8063u - 1, messages[0].text.size());
    const std::string& text = messages[0].text;
    EXPECT_TRUE(text.compare(0, body.size(), body) == 0);
    EXPECT_EQ(body.substr(body.size() - 200) + kSeparator + "---" LE " \xFE VELMORA 2.20",
              text.substr(body.size() - 200, 200 + kSeparator.size() + 19));
  }
}

// The mistyped name is shown on standard error; the run goes on as before.
TEST(AnswerModeE2E, ALogNameThatMatchesNothingIsNoLog) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string answers = dir.write("ANSWER1", "From: A\nyes\n");
  RunResult r = runVelmora({"-q" + answers, base, dir.file("CALLER9")});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("VELMORA: no file matches [" + dir.file("CALLER9") + "]\n", r.err);
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("From: A" LE "yes" LE + kSeparator, messages[0].text);
}

}  // namespace
}  // namespace velmora::testing
