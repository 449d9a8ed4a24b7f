#include "answer/answer_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failures.h"

#include "answer/body_limit.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "core/run_settings.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScratchDir;

const std::string kEnd(1, LineEnd);
const std::string kStars = "**********************************************\r\n";

// What one read gave: the body, the sender then in effect and the position.
struct Read {
  std::string body;
  std::string sender;
  std::int32_t next;
};

// The run's state and the reader, owned by each test as the driver owns them.
class AnswerRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    runSettings = RunSettings{};
    answerNames = answerNamesOf(runSettings);
  }

  std::string body() { return std::string(messageText.bytes, messageText.length); }
  std::string sender() { return answerNames.sender; }

  // One read as runAnswerMode makes it, with the ceiling of this run.
  Result<std::int32_t> readRecord(const char* path, std::int32_t position) {
    return answerReader.readRecord(runSettings, answerNames, messageText,
                            answerLineCeiling(idTaglineReserve(runSettings.idTagline, runStart)),
                            path, position);
  }

  // Reads the file record by record, as the driver does, until position 0.
  std::vector<Read> readAll(const std::string& path) {
    std::vector<Read> reads;
    std::int32_t position = 0;
    do {
      position = valueOf(readRecord(path.c_str(), position));
      EXPECT_EQ(std::strlen(messageText.bytes), messageText.length);
      reads.push_back({body(), sender(), position});
    } while (position != 0 && reads.size() < 20);
    return reads;
  }

  RunSettings runSettings;
  RunStart runStart;
  MessageText messageText;
  AnswerNames answerNames;
  AnswerReader answerReader;
  ScratchDir dir;
};

TEST_F(AnswerRecord, OneRecordPerCaller) {
  std::string first = kStars + "From: JANE SMITH, SPRINGFIELD\r\nQ1? yes\r\n";
  std::string second = kStars + "From: bob roe, OGDEN\nQ1? no\n";
  std::string path = dir.write("ANSWER1.TXT", first + second + kStars + "From: ANN\nQ1?\n");
  std::vector<Read> reads = readAll(path);
  ASSERT_EQ(3u, reads.size());
  EXPECT_EQ("From: JANE SMITH, SPRINGFIELD " + kEnd + "Q1? yes " + kEnd, reads[0].body);
  EXPECT_EQ("JANE SMITH", reads[0].sender);
  // The next read starts at the asterisk line that ended the record.
  EXPECT_EQ(static_cast<std::int32_t>(first.size()), reads[0].next);
  EXPECT_EQ("From: bob roe, OGDEN" + kEnd + "Q1? no" + kEnd, reads[1].body);
  EXPECT_EQ("bob roe", reads[1].sender);
  EXPECT_EQ(static_cast<std::int32_t>(first.size() + second.size()), reads[1].next);
  EXPECT_EQ("From: ANN" + kEnd + "Q1?" + kEnd, reads[2].body);
  EXPECT_EQ(0, reads[2].next);
  EXPECT_STREQ("SQ: ANSWER1.TXT", answerNames.subject);
}

TEST_F(AnswerRecord, TheSenderFromTheRecordStart) {
  struct Case {
    std::string line;
    std::string sender;
  };
  const Case cases[] = {
      {"From: JOHN DOE\n", "JOHN DOE"},
      {"From: JOHN DOE, CITY, ST\n", "JOHN DOE"},
      {"From: ,CITY\n", std::string(25, ' ')},
      {"From: \n", std::string(25, ' ')},
      {"From: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\n", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"From: JOHN DOE\r\n", "JOHN DOE "},  // the blank of the CR/LF pair is the line's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string path = dir.write("ANSWER1", c.line + "From: SECOND\nanswer\n");
    EXPECT_EQ(0, valueOf(readRecord(path.c_str(), 0)));
    EXPECT_EQ(c.sender, sender());
    // A second "From: " line is an answer like any other.
    EXPECT_NE(std::string::npos, body().find("From: SECOND" + kEnd + "answer" + kEnd));
  }
}

TEST_F(AnswerRecord, TheSubject) {
  struct Case {
    const char* name;
    bool fromFileName;
    const char* subject;
  };
  const Case cases[] = {
      {"ANSWER1.TXT", true, "SQ: ANSWER1.TXT"},
      {"ANSWER2", true, "SQ: ANSWER2"},
      {"QUESTIONNAIRE.ANSWERS", true, "SQ: QUESTION.ANS"},
      {"ANSWER1.TXT", false, "WEEKLY POLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runSettings.subjectFromFileName = c.fromFileName;
    copyField(runSettings.subject, sizeof runSettings.subject, "WEEKLY POLL");
    answerNames = answerNamesOf(runSettings);
    std::string path = dir.write(c.name, "From: A\n");
    valueOf(readRecord(path.c_str(), 0));
    EXPECT_STREQ(c.subject, answerNames.subject);
  }
}

TEST_F(AnswerRecord, EveryReadMakesAMessage) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> bodies;
    std::string lastSender;
  };
  const std::string a = "From: A\nyes\n";
  const std::string taken = "From: A" + kEnd + "yes" + kEnd;
  const Case cases[] = {
      // Without a record start the sender stays as it was.
      {"an empty file", "", {""}, "SYSOP (VELMORA PROCESS)"},
      {"no record start", "***\nhello\n***\n", {""}, "SYSOP (VELMORA PROCESS)"},
      {"a closing asterisk line", a + "***\n", {taken}, "A"},
      // One more message from the same caller, with no answers.
      {"text after the last record", a + "***\n\n", {taken, ""}, "A"},
      {"a last line without a line feed", a + "no", {taken + "no" + kEnd}, "A"},
      // A piece without a line feed behind the record's end is the file's
      // end, not a record.
      {"a last piece behind the record's end", a + "***\nX", {taken}, "A"},
      {"a last record start behind the record's end", a + "***\nFrom: B", {taken}, "A"},
      // A mark typed into an answer is text; later callers still follow.
      {"an end-of-file mark inside the file", a + "\x1A" "From: B\nno\n***\nFrom: C\nc\n",
       {taken + ".From: B" + kEnd + "no" + kEnd, "From: C" + kEnd + "c" + kEnd}, "C"},
      {"marks that end the file", a + "***\n\x1A\x1A", {taken}, "A"},
      {"a mark inside a line", a + "n\x1Ao\n", {taken + "n.o" + kEnd}, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    runSettings = RunSettings{};
    answerNames = answerNamesOf(runSettings);
    std::string path = dir.write("ANSWER1", c.bytes);
    std::vector<Read> reads = readAll(path);
    ASSERT_EQ(c.bodies.size(), reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(c.bodies[i], reads[i].body);
    EXPECT_EQ(c.lastSender, sender());
  }
}

TEST_F(AnswerRecord, LongLinesArriveInPieces) {
  std::string first = "From: A\n" + std::string(255, 'x');
  std::string path = dir.write("ANSWER1", first + "*tail\nFrom: B\nb\n");
  std::vector<Read> reads = readAll(path);
  ASSERT_EQ(2u, reads.size());
  // The piece that begins with "*" ends the record.
  EXPECT_EQ("From: A" + kEnd + std::string(255, 'x'), reads[0].body);
  EXPECT_EQ(static_cast<std::int32_t>(first.size()), reads[0].next);
  EXPECT_EQ("From: B" + kEnd + "b" + kEnd, reads[1].body);
}

TEST_F(AnswerRecord, AnOverlongRecordIsCutAndTheNextOneFollows) {
  for (bool tagline : {false, true}) {
    SCOPED_TRACE(tagline);
    runSettings.idTagline = tagline;
    std::string bytes = "From: A\n";
    // 78 lines of 99 bytes and a line feed, then a line that tabs grow to
    // the whole line buffer, then more lines; one of the dropped lines
    // looks like the start of a record.
    for (int i = 0; i < 78; ++i) bytes += std::string(99, 'a' + i % 26) + "\n";
    bytes += 'x' + std::string(253, '\t') + "\n";
    for (int i = 0; i < 40; ++i) bytes += (i == 30 ? "From: X" : "more") + std::string(92, 'x') + "\n";
    bytes += "***\nFrom: B\nb\n";
    std::string path = dir.write("ANSWER1", bytes);
    std::vector<Read> reads = readAll(path);
    ASSERT_EQ(2u, reads.size());
    // Room stays for the separator and, with -i, the ID tagline.
    EXPECT_EQ(answerLineCeiling(idTaglineReserve(runSettings.idTagline, runStart)), reads[0].body.size());
    EXPECT_EQ(LineEnd, reads[0].body.back());
    EXPECT_EQ("A", reads[0].sender);
    EXPECT_EQ("From: B" + kEnd + "b" + kEnd, reads[1].body);
    EXPECT_EQ("B", reads[1].sender);
  }
}

// The answer lines stop once the body holds kAnswerTakeLimit bytes, however
// high the ceiling a caller gives: 72 lines of 111 bytes behind the 8-byte
// "From: A" line fill it exactly, and the next line is not taken. Below the
// limit the ceiling cuts the line that crosses it.
TEST_F(AnswerRecord, AnswerLinesStopAtTheTakeLimit) {
  std::string bytes = "From: A\n";
  for (int i = 0; i < 100; ++i) bytes += std::string(110, 'a' + i % 26) + "\n";
  std::string path = dir.write("ANSWER1", bytes);
  const struct {
    std::uint16_t ceiling;
    std::size_t length;
  } cases[] = {
      {kBodyCeiling, kAnswerTakeLimit},
      {kAnswerTakeLimit + 1, kAnswerTakeLimit},
      {kAnswerTakeLimit - 1, kAnswerTakeLimit - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ceiling);
    EXPECT_EQ(0, valueOf(answerReader.readRecord(runSettings, answerNames, messageText, c.ceiling, path.c_str(), 0)));
    EXPECT_EQ(c.length, body().size());
    EXPECT_EQ(LineEnd, body().back());
  }
}

// The answer file stays open from one record to the next; a file written
// anew under its name meanwhile is the one the next record comes from.
TEST_F(AnswerRecord, AFileWrittenAnewBetweenRecordsIsReadAnew) {
  std::string first = kStars + "From: A\na\n";
  std::string path = dir.write("ANSWER1", first + kStars + "From: B\nb\n");
  std::int32_t position = valueOf(readRecord(path.c_str(), 0));
  ASSERT_EQ(static_cast<std::int32_t>(first.size()), position);
  dir.write("ANSWER1", first + kStars + "From: C\nc\n" + kStars + "From: D\n");
  position = valueOf(readRecord(path.c_str(), position));
  EXPECT_EQ("From: C" + kEnd + "c" + kEnd, body());
  EXPECT_EQ("C", sender());
  ASSERT_NE(0, position);
  EXPECT_EQ(0, valueOf(readRecord(path.c_str(), position)));
  EXPECT_EQ("D", sender());
}

#ifndef _WIN32  // the sparse file is made with POSIX calls
// A record that ends beyond 2 GiB cannot be resumed with a 32-bit position:
// the failure of code 11 comes before the position wraps. A sparse file puts
// the record there without writing 2 GiB.
TEST_F(AnswerRecord, ARecordEndingBeyondTwoGibFails) {
  const std::int64_t twoGib = std::int64_t{1} << 31;
  const std::string record = "From: A\nanswer\n" + std::string(40, 'x') + "\n";
  const std::string rest = kStars + "From: B\nb\n";
  const std::int64_t start = twoGib - 30;
  std::string path = dir.write("ANSWER1", "");
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, ::ftruncate(fd, start));
  std::string tail = record + rest;
  ASSERT_EQ(static_cast<ssize_t>(tail.size()), ::pwrite(fd, tail.data(), tail.size(), start));
  ::close(fd);
  expectFailure(readRecord(path.c_str(), static_cast<std::int32_t>(start)),
                kExitAnswerFile, path);
}
#endif

TEST_F(AnswerRecord, Failures) {
  std::string missing = dir.file("ANSWER9");
  expectFailure(readRecord(missing.c_str(), 0), kExitAnswerFile, missing);
  std::string path = dir.write("ANSWER1", "From: A\n");
  expectFailure(readRecord(path.c_str(), -64), kExitFile, "Multi-message seek failed");
}

}  // namespace
}  // namespace velmora
