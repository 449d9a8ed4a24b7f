#include "compose/capture_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exit.h"
#include "failures.h"
#include "name_field.h"

#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "draft_run.h"
#include "scratch_dir.h"

#define LE "\xE3"

namespace velmora {
namespace {

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScratchDir;

using testing::padded;

// A subject line whose column 44 holds `flag` (' ' leaves it short).
std::string subjectLine(const std::string& subject, char flag) {
  std::string line = "Subj: " + subject;
  if (flag == ' ') return line + "\n";
  line.resize(44, ' ');
  return line + flag + "   Status: x\n";
}

std::string message(const std::string& date, const std::string& to, const std::string& from,
                    const std::string& subject, char flag, const std::string& body) {
  return "Date: " + date + " (14:05)     Number: 7\n" + "  To: " + to + "\n" + "From: " + from +
         "\n" + subjectLine(subject, flag) + std::string(60, '-') + "\n" + body;
}

struct Read {
  std::uint32_t position;
  bool found;
  std::string body;
  std::string date, time, receiver, sender, subject;
  int receiverOnly;
  int echo;
};

class CaptureReaderTest : public testing::ReaderTest<CaptureReader> {
 protected:
  std::vector<Read> readAll(const std::string& path) {
    std::vector<Read> reads;
    std::uint32_t position = 0;
    do {
      CaptureRead read = valueOf(reader.read(draft, path.c_str(), position));
      position = read.next;
      reads.push_back({position, read.found, std::string(messageText.bytes, messageText.length),
                       messageFields.date, messageFields.time, messageFields.receiver,
                       messageFields.sender, messageFields.subject, messageFields.receiverOnly,
                       messageFields.echo});
      EXPECT_LT(messageText.length, kMessageTextSize);
    } while (position != 0 && reads.size() < 1000);
    return reads;
  }

  void resetRun() {
    runSettings = RunSettings{};
    runSettings.echo = true;  // never reaches a captured message
    messageFields = MessageFields{};
  }
};
class ReadCapturedMessage : public CaptureReaderTest {};

TEST_F(ReadCapturedMessage, ThreeMessages) {
  resetRun();
  ScratchDir dir;
  std::string first = message("03-10-91", "ALL", "JOHN SMITH, SPRINGFIELD", "Meeting", ' ',
                              "Body one\nTo: nobody\n  To: still body\n\n");
  std::string second =
      message("03-11-91", "BOB", "ANN", "Private note", '*', "Body two\n ** end\n");
  std::string third = message("03-12-91", "CAROL", "DAVE", "Public", 'P', "Body three");
  std::string path = dir.write("CAP.TXT", first + second + third);
  std::vector<Read> reads = readAll(path);
  ASSERT_EQ(3u, reads.size());

  // The first ends at the second's date line, the second at its end line.
  EXPECT_EQ(first.size(), reads[0].position);
  EXPECT_EQ(first.size() + second.size() - std::strlen(" ** end\n"), reads[1].position);
  EXPECT_EQ(0u, reads[2].position);

  EXPECT_EQ("Body one" LE "To: nobody" LE "  To: still body" LE LE, reads[0].body);
  EXPECT_EQ("03-10-91", reads[0].date);
  EXPECT_EQ("14:05", reads[0].time);
  EXPECT_EQ(padded("ALL"), reads[0].receiver);
  EXPECT_EQ(padded("JOHN SMITH"), reads[0].sender);
  EXPECT_EQ(padded("Meeting"), reads[0].subject);
  EXPECT_EQ(0, reads[0].receiverOnly);

  EXPECT_EQ("Body two" LE, reads[1].body);
  EXPECT_EQ(padded("BOB"), reads[1].receiver);
  EXPECT_EQ(1, reads[1].receiverOnly);

  // The last line has no line feed and still reaches the body.
  EXPECT_EQ("Body three" LE, reads[2].body);
  EXPECT_EQ(0, reads[2].receiverOnly);
  for (const Read& r : reads) {
    EXPECT_TRUE(r.found);
    EXPECT_EQ(0, r.echo);
  }
}

TEST_F(ReadCapturedMessage, OutsideMessageRulesAndTrailingLines) {
  resetRun();
  ScratchDir dir;
  // An end line before the first subject is ignored; lines after the last
  // message's end line leave a call that finds no message.
  std::string text = " ** ignored\nnoise\n" +
                     message("01-02-93", "X", "Y", "S", ' ', "Hello\n ** end\n") +
                     "trailing noise\n";
  std::vector<Read> reads = readAll(dir.write("CAP.TXT", text));
  ASSERT_EQ(2u, reads.size());
  EXPECT_TRUE(reads[0].found);
  EXPECT_EQ("Hello" LE, reads[0].body);
  EXPECT_NE(0u, reads[0].position);
  EXPECT_FALSE(reads[1].found);
  EXPECT_EQ("", reads[1].body);
  EXPECT_EQ(0u, reads[1].position);
}

// Captures joined with copy /b keep the first one's end-of-file mark: a
// mark inside the file is a control byte of the text and the messages
// behind it follow; only the run of marks that ends the file is left out.
TEST_F(ReadCapturedMessage, EndOfFileMarksInsideAndAtTheEnd) {
  resetRun();
  ScratchDir dir;
  std::string text = message("01-02-93", "X", "Y", "S", ' ', "Hello\n\x1A\n") +
                     message("01-03-93", "Z", "W", "T", ' ', "Bye\x1A\n") + "\x1A\x1A\x1A";
  std::vector<Read> reads = readAll(dir.write("CAP.TXT", text));
  ASSERT_EQ(2u, reads.size());
  EXPECT_EQ("Hello" LE "." LE, reads[0].body);
  EXPECT_EQ("Bye." LE, reads[1].body);
  EXPECT_EQ(padded("T"), reads[1].subject);
  EXPECT_EQ(0u, reads[1].position);
}

TEST_F(ReadCapturedMessage, EmptyBodyAndNoMessageAtAll) {
  resetRun();
  ScratchDir dir;
  std::vector<Read> reads =
      readAll(dir.write("A.CAP", message("01-02-93", "X", "Y", "S", ' ', "")));
  ASSERT_EQ(1u, reads.size());
  EXPECT_TRUE(reads[0].found);
  EXPECT_EQ("", reads[0].body);

  reads = readAll(dir.write("B.CAP", "just text\nno headers\n"));
  ASSERT_EQ(1u, reads.size());
  EXPECT_FALSE(reads[0].found);
  EXPECT_EQ(0u, reads[0].position);
}

TEST_F(ReadCapturedMessage, ShortFieldsAreBlankFilled) {
  resetRun();
  ScratchDir dir;
  std::string text = "Date: 03-10\n  To: BOB\nFrom: A NAME THAT IS LONGER THAN THE FIELD\n"
                     "Subj: Hi\n---\nx\n";
  std::vector<Read> reads = readAll(dir.write("C.CAP", text));
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ("03-10   ", reads[0].date);
  EXPECT_EQ("     ", reads[0].time);
  EXPECT_EQ("BOB" + std::string(22, ' '), reads[0].receiver);
  EXPECT_EQ("A NAME THAT IS LONGER THA", reads[0].sender);
}

// Bodies stop at 7900 bytes, and a long line of tabs that would carry the
// body with the ID tagline past the buffer ends it there; the next message
// is read as usual.
TEST_F(ReadCapturedMessage, BodyLimits) {
  resetRun();
  runSettings.idTagline = true;
  runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 100; ++i) big += std::string(99, 'b') + "\n";  // 10000 bytes
  std::string tabs = std::string(254, '\t') + "x";  // 511 bytes once cleaned
  std::string wide;
  for (int i = 0; i < 39; ++i) wide += std::string(199, 'w') + "\n";  // 7800 bytes
  wide += std::string(80, 'v') + "\n" + tabs + "\n" + "after\n";
  std::string text = message("01-01-93", "A", "B", "Big", ' ', big) +
                     message("01-02-93", "C", "D", "Wide", ' ', wide) +
                     message("01-03-93", "E", "F", "Next", ' ', "Small\n");
  std::vector<Read> reads = readAll(dir.write("D.CAP", text));
  ASSERT_EQ(3u, reads.size());
  EXPECT_EQ(7900u, reads[0].body.size());  // 79 lines of 100 bytes
  EXPECT_EQ(7881u, reads[1].body.size());  // the tab line and what follows are dropped
  EXPECT_EQ(std::string(80, 'v') + LE, reads[1].body.substr(7800));
  EXPECT_EQ("Small" LE, reads[2].body);
  EXPECT_EQ(padded("Next"), reads[2].subject);
  for (const Read& r : reads) {
    std::memcpy(messageText.bytes, r.body.data(), r.body.size());
    messageText.length = static_cast<std::uint16_t>(r.body.size());
    messageText.bytes[messageText.length] = '\0';
    appendIdTagline(messageText, runStart);
    EXPECT_LT(messageText.length, kMessageTextSize);
  }
}

// The receiver-only flag: a cleaned subject line longer than 44 bytes (its
// LineEnd, and the blank of a carriage return, counted) is receiver-only
// unless column 44 holds "P".
TEST_F(ReadCapturedMessage, TheFlagColumnOfTheSubjectLine) {
  struct Row {
    std::string line;  // as the file holds it
    int receiverOnly;
  };
  const std::string text(38, 's');  // "Subj: " and 38 bytes: 44 characters
  const Row rows[] = {
      {"Subj: " + text.substr(1) + "\n", 0},     // 44 bytes with its LineEnd
      {"Subj: " + text + "\n", 1},               // 45: column 44 is the LineEnd
      {"Subj: " + text.substr(2) + "\r\n", 0},  // 44 with the carriage return's blank
      {"Subj: " + text.substr(1) + "\r\n", 1},  // 45: the blank, then the LineEnd at 44
      {"Subj: " + text + "P\n", 0},
      {"Subj: " + text + "P\r\n", 0},
      {"Subj: " + text + "p\r\n", 1},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    resetRun();
    std::vector<Read> reads = readAll(dir.write("F.CAP", row.line + "---\nbody\n"));
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(row.receiverOnly, reads[0].receiverOnly);
  }
}

// A body line is taken while the body holds fewer than 7900 bytes, up to a
// body of 8063 bytes, or less with -i by the room of the run's ID tagline
// and its "---" line.
TEST_F(ReadCapturedMessage, BodyLimitBoundaries) {
  struct Row {
    const char* label;
    bool idTagline;
    std::size_t before;  // body bytes before the line
    std::size_t line;    // the line's bytes with its LineEnd
    bool taken;
  };
  const Row rows[] = {
      {"at 7,899 bytes one more line", false, 7899, 50, true},
      {"at 7,900 bytes none", false, 7900, 50, false},
      {"to exactly 8,063 bytes", false, 7899, 164, true},
      {"to 8,064 bytes", false, 7899, 165, false},
      {"with -i to 8,063 less the tagline's room", true, 7899, 164 - 38, true},
      {"with -i one byte more", true, 7899, 165 - 38, false},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    resetRun();
    runSettings.idTagline = row.idTagline;
    runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
    std::string body;
    for (std::size_t at = 0; at < row.before; at += 100) {
      body += std::string(std::min<std::size_t>(100, row.before - at) - 1, 'b') + "\n";
    }
    body += std::string(row.line - 1, 'n') + "\n" + "after\n";
    std::string text = message("01-01-93", "A", "B", "Edge", ' ', body) +
                       message("01-02-93", "C", "D", "Next", ' ', "Small\n");
    std::vector<Read> reads = readAll(dir.write("E.CAP", text));
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(row.before + (row.taken ? row.line : 0), reads[0].body.size());
    EXPECT_EQ("Small" LE, reads[1].body);
  }
  runSettings = RunSettings{};
}

// Lines dropped by the body limit belong to their message: one of them that
// begins with "Subj:" starts no message of its own, and the next call goes
// on at the line that ended the message.
TEST_F(ReadCapturedMessage, DroppedLinesStartNoMessage) {
  resetRun();
  ScratchDir dir;
  std::string full;
  for (int i = 0; i < 85; ++i) full += std::string(99, 'f') + "\n";  // 8500 bytes
  full += "Subj: quoted line in the text\n" + std::string(60, '=') + "\nmore quoted text\n";
  std::string first = message("01-01-93", "A", "B", "Full", ' ', full);
  std::string text = first + message("01-02-93", "C", "D", "Second", ' ', "Small\n");
  std::vector<Read> reads = readAll(dir.write("FULL.CAP", text));
  ASSERT_EQ(2u, reads.size());
  EXPECT_EQ(7900u, reads[0].body.size());
  EXPECT_EQ(first.size(), reads[0].position);
  EXPECT_EQ(padded("Second"), reads[1].subject);
  EXPECT_EQ(padded("C"), reads[1].receiver);
  EXPECT_EQ("Small" LE, reads[1].body);
}

// Many messages: their lines cross the reader's block boundaries, and every
// message is found once, in order.
TEST_F(ReadCapturedMessage, ManyMessagesAcrossBlocks) {
  resetRun();
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 600; ++i) {
    text += message("01-01-93", "ALL", "ME", "Number " + std::to_string(i), ' ',
                    "Body of " + std::to_string(i) + "\n ** end\n");
  }
  std::vector<Read> reads = readAll(dir.write("MANY.CAP", text));
  ASSERT_EQ(600u, reads.size());
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(padded("Number " + std::to_string(i)), reads[i].subject);
    EXPECT_EQ("Body of " + std::to_string(i) + LE, reads[i].body);
  }
}

TEST_F(ReadCapturedMessage, MissingFileFails) {
  resetRun();
  expectFailure(reader.read(draft, "/nonexistent/CAP.TXT", 0), kExitListFile,
                "/nonexistent/CAP.TXT");
}

}  // namespace
}  // namespace velmora
