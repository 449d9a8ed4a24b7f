// Text files posted by the built program, read back through the base reader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "msgbase/mbf.h"
#include "run_program.h"
#include "base_fixture.h"
#include "capture_text.h"
#include "scratch_dir.h"
#include "mbf_bytes.h"
#include "name_field.h"

#define LE "\xE3"
#define MK "\xFE"

namespace velmora::testing {
namespace {

std::string numberedLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

std::string numberedBody(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + LE;
  return text;
}

const char kTagline[] = "TAGLINE=Visit us at night";

// A news file with header lines and a carbon copy, byte for byte: the
// header block of each copy and its text blocks.
TEST(TextModeE2E, GoldenNewsFileWithCarbonCopy) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT",
                               "SUBJECT: Board news\n"
                               "FROM: The Sysop\n"
                               "TO: All Callers\n"
                               "DATE: 03/10/91\n"
                               "TIME: 14.05\n"
                               "ECHO:\n"
                               "CC: Night Owl\n"
                               "\n"
                               "The board is up again.\n"
                               "\tIndented with a tab.\n");
  std::vector<MessageRecord> messages = postToBase(base, {news, "-i"}, {kTagline});
  ASSERT_EQ(2u, messages.size());

  const std::string text = "The board is up again." LE "     Indented with a tab." LE "---" LE
                           " " MK " VELMORA 2.20: Visit us at night" LE;
  const std::string stored = text + std::string(128 - text.size() % 128, ' ');
  const char* receivers[] = {"ALL CALLERS", "NIGHT OWL"};
  std::int32_t block = 2;
  for (int i = 0; i < 2; ++i) {
    std::string header;
    header += ' ';                       // public
    header += mbf(i + 1);                // number
    header += std::string(4, '\0');      // reference
    header += static_cast<char>(stored.size() / 128 + 1);
    header += "03-10-9114:05";
    header += padded(receivers[i]);
    header += std::string(10, '\0');
    header += padded("THE SYSOP");
    header += padded("Board news");
    header += std::string(12, ' ');
    header += "\xE1" "E";
    header += std::string(5, '\0');
    header += ' ';
    ASSERT_EQ(128u, header.size());
    EXPECT_EQ(header, messages[i].rawHeader) << i;
    EXPECT_EQ(stored, messages[i].storedText) << i;
    EXPECT_EQ(block, messages[i].block);
    block += messages[i].blockCount;
  }
}

// Three parts: subjects numbered in their 25th character (a short subject
// padded first), bodies joined by "(continued)", every part with the same
// date and time; the message limit cuts the file.
TEST(TextModeE2E, PartsAndTheMessageLimit) {
  ScratchDir dir;
  std::string file = dir.write("LONG.TXT", "SUBJECT: Long\nDATE: 01-02-93\nTIME: 10:20\n" +
                                               numberedLines(1, 200));
  std::vector<MessageRecord> messages = postToBase(makeBase(dir), {file});
  ASSERT_EQ(3u, messages.size());
  const std::string continued = "(continued)" LE;
  const std::string bodies[] = {numberedBody(1, 94) + continued,
                                continued + numberedBody(95, 188) + continued,
                                continued + numberedBody(189, 200)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("Long                    " + std::to_string(i + 1), messages[i].subject);
    EXPECT_EQ(bodies[i], messages[i].text) << i;
    EXPECT_EQ("01-02-93", messages[i].date);
    EXPECT_EQ("10:20", messages[i].time);
  }

  ScratchDir limited;
  file = limited.write("LONG.TXT", numberedLines(1, 200));
  messages = postToBase(makeBase(limited), {file, "-x2", "-sLong"});
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(bodies[1], messages[1].text);
}

TEST(TextModeE2E, PartNumbersFromTenOn) {
  ScratchDir dir;
  // 94 lines a part: 1035 lines make 12 parts.
  std::string file = dir.write("BIG.TXT", numberedLines(1, 1035));
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {file, "-sEXACTLY TWENTY-FIVE CHARS"});
  ASSERT_EQ(12u, messages.size());
  EXPECT_EQ("EXACTLY TWENTY-FIVE CHAR9", messages[8].subject);
  EXPECT_EQ("EXACTLY TWENTY-FIVE CHA10", messages[9].subject);
  EXPECT_EQ("EXACTLY TWENTY-FIVE CHA12", messages[11].subject);
}

// Each part goes to the main receiver and then to the carbon copies in the
// order of their lines; a copy whose name begins with a blank ends the list;
// the next file has none of them.
TEST(TextModeE2E, CarbonCopiesPerPartAndPerFile) {
  ScratchDir dir;
  std::string list = dir.write("OWLS.LST", "Owl One\r\nOwl Two\r\n");
  std::string first = dir.write("A.TXT", "TO: Bob\nCC: Carol\nCC: !" + list + "\n" +
                                             "CC:  Skipped\nCC: Also skipped\n" +
                                             numberedLines(1, 100));
  std::string second = dir.write("B.TXT", "Alone\n");
  std::vector<MessageRecord> messages = postToBase(makeBase(dir), {first, second, "-tZed"});
  ASSERT_EQ(9u, messages.size());
  const char* order[] = {"BOB", "CAROL", "OWL ONE", "OWL TWO"};
  for (int part = 0; part < 2; ++part) {
    for (int copy = 0; copy < 4; ++copy) {
      const MessageRecord& m = messages[part * 4 + copy];
      EXPECT_EQ(order[copy], m.receiver) << part << copy;
      EXPECT_EQ(messages[part * 4].text, m.text);
      EXPECT_EQ('1' + part, m.subject.back());
    }
  }
  EXPECT_EQ("ZED", messages[8].receiver);
  EXPECT_EQ("TXT: B.TXT", messages[8].subject);
}

TEST(TextModeE2E, MoreThanTwentyFourCarbonCopies) {
  ScratchDir dir;
  std::string header;
  for (int i = 1; i <= 30; ++i) header += "CC: Copy " + std::to_string(i) + "\n";
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {dir.write("MANY.TXT", header + "Text\n")});
  ASSERT_EQ(25u, messages.size());  // the receiver and the first 24 copies
  EXPECT_EQ("COPY 24", messages[24].receiver);
}

TEST(TextModeE2E, EchoPrivateAndPlainText) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string file = dir.write("E.TXT", "ECHO:\nPRIVATE:\nTO: Bob\nHi\n");
  std::string plain = dir.write("P.TXT", "to: lower case is text\n TO: so is this\n");
  std::string noHeader = dir.write("N.TXT", "TO: Bob\n");
  std::vector<MessageRecord> messages = postToBase(base, {file, plain, "-l"});
  ASSERT_EQ(2u, messages.size());
  EXPECT_TRUE(messages[0].echo);
  EXPECT_TRUE(messages[0].receiverOnly());
  EXPECT_FALSE(messages[1].echo);
  EXPECT_EQ("to: lower case is text" LE " TO: so is this" LE, messages[1].text);
  messages = postToBase(base, {noHeader, "-n"});
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("TO: Bob" LE, messages[2].text);
  EXPECT_EQ("ALL", messages[2].receiver);
}

// A last line without a line feed reaches the message; a run of end-of-file
// marks that ends the file does not, while a mark inside the file is a
// control byte of the text; an empty file posts one empty message.
TEST(TextModeE2E, LastLineAndEndOfFileMark) {
  ScratchDir dir;
  std::string hello = dir.write("HELLO.TXT", "Hello");
  std::string marked = dir.write("MARK.TXT", "Kept\r\nAlso kept\x1A" "Kept too\r\n\x1A\x1A");
  std::string empty = dir.write("EMPTY.TXT", "");
  std::vector<MessageRecord> messages = postToBase(makeBase(dir), {hello, marked, empty});
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("Hello" LE, messages[0].text);
  EXPECT_EQ("Kept " LE "Also kept.Kept too " LE, messages[1].text);
  EXPECT_EQ("", messages[2].text);
  EXPECT_EQ(2, messages[2].blockCount);
}

// Parts that close with 255-byte lines full of tabs, with -i: no body of
// 8064 bytes or more reaches the writer, and every line arrives.
TEST(TextModeE2E, WorstCaseLinesNeverOverflowAndLoseNothing) {
  ScratchDir dir;
  std::string text;
  std::string expected;
  for (int block = 0; block < 6; ++block) {
    for (int i = 0; i < 39; ++i) {
      text += std::string(199, 'y') + "\n";
      expected += std::string(199, 'y') + LE;
    }
    // 255 bytes with the line feed; 511 once the tabs are expanded.
    text += std::string(253, '\t') + "x\n";
    expected += std::string(509, ' ') + "x" LE;
  }
  std::vector<MessageRecord> messages =
      postToBase(makeBase(dir), {dir.write("TABS.TXT", text), "-i"},
           {"TAGLINE=" + std::string(60, 'T')});
  ASSERT_GT(messages.size(), 1u);
  std::string joined;
  const std::string continued = "(continued)" LE;
  const std::string closing = "---" LE " " MK " VELMORA 2.20: " + std::string(60, 'T') + LE;
  for (const MessageRecord& m : messages) {
    EXPECT_LE(m.blockCount, 64);  // 63 text blocks: fewer than 8064 bytes
    std::string body = m.text;
    ASSERT_GE(body.size(), closing.size());
    EXPECT_EQ(closing, body.substr(body.size() - closing.size()));
    body.resize(body.size() - closing.size());
    if (body.compare(0, continued.size(), continued) == 0) body.erase(0, continued.size());
    if (body.size() >= continued.size() &&
        body.compare(body.size() - continued.size(), continued.size(), continued) == 0) {
      body.resize(body.size() - continued.size());
    }
    joined += body;
  }
  EXPECT_EQ(expected, joined);
}

// A text whose first bytes are FF 40 would be read by a 15.x board as an
// extended header naming its own receiver: with -g too, from a text file
// and a capture, its 0xFF is stored as a blank; a 0xFF further on stays. (An
// answer message begins with its record's "From: " line or the separator;
// the writer's own test covers every text it is handed.)
TEST(TextModeE2E, NoTextBeginsWithTheExtendedHeaderMark) {
  ScratchDir dir;
  const std::string forged = "\xFF@TO     :NOBODY \xFF@";
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the base
  } cases[] = {
      {"text file", {dir.write("FORGED.TXT", forged + "\n"), "-g"}},
      {"capture",
       {dir.write("FORGED.CAP", captured("03-10-91", "14:05", "ALL", "ANN", "Forged", ' ', forged + "\r\n")), "-j",
        "-g"}},
  };
  for (const auto& c : cases) {
    std::string base = makeBase(dir, c.name[0] == 't' ? "TEXT" : "CAPTURE");
    std::vector<MessageRecord> messages = postToBase(base, c.args);
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_EQ(" @TO     :NOBODY \xFF@", messages[0].text.substr(0, forged.size())) << c.name;
    EXPECT_EQ("ALL", messages[0].receiver) << c.name;
  }
}

}  // namespace
}  // namespace velmora::testing
