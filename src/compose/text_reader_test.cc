/*
 * Checks how text files become message bodies, part by part, and how header lines found in them
 * change the message's fields. The shared fixture puts settings and fields into a known state,
 * then hands each position that readPart returns to the next call until 0 comes back. The part
 * tests compare whole bodies, with the line-end byte and the "(continued)" lines, and push the
 * line and byte limits to their edges. The header and carbon-copy tests call applyHeaderLine
 * directly on single lines. Settings have to be made after resetRun, which wipes them, and before
 * the first readPart.
 */
#include "compose/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exit.h"
#include "failures.h"
#include "name_field.h"

#include "compose/message_text.h"
#include "draft_run.h"
#include "scratch_dir.h"

// The line end inside a message body. As a macro it joins with neighbouring literals, and as a
// literal of its own it ends the hex escape: written as one literal, "\xE3" followed by "B" would
// be read as a longer escape.
#define LE "\xE3"

namespace velmora {
namespace {

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScratchDir;

using testing::padded;

// The base of the three test groups below, which share the reader and draft along with the helpers
// here.
class TextReaderTest : public testing::ReaderTest<TextReader> {
 protected:
  // Copies by length and not up to the first zero byte, so a stray zero inside the body shows up
  // as a difference.
  std::string body() { return std::string(messageText.bytes, messageText.length); }

  // Fresh settings and fields, as the driver leaves them at a file's start.
  void resetRun() {
    runSettings = RunSettings{};
    // Has to be off for the subject "NEWS" to survive a first part; with it on, the file's name
    // replaces the subject.
    runSettings.subjectFromFileName = false;
    messageFields = MessageFields{};
    // These start values are stored without padding, while a value taken from a header line is
    // compared in its padded form. That tells an untouched field from one that was set.
    std::strcpy(messageFields.mainReceiver, "ALL");
    std::strcpy(messageFields.sender, "SYSOP");
    std::strcpy(messageFields.subject, "NEWS");
    std::strcpy(messageFields.date, "01-15-24");
    std::strcpy(messageFields.time, "14:05");
  }

  // Every part of a file, as the driver reads them.
  std::vector<std::string> readParts(const std::string& path) {
    std::vector<std::string> parts;
    std::uint32_t position = 0;
    // Position 0 has two meanings, "first part" going in and "done" coming out, so the test for it
    // stands behind the call. The cap of 200 parts ends the loop if the reader never reports the
    // end.
    do {
      position = valueOf(reader.readPart(draft, path.c_str(), position));
      parts.push_back(body());
      // Strictly less, because the zero byte checked next lies at index `length` and must still be
      // inside the buffer.
      EXPECT_LT(messageText.length, kMessageTextSize);
      EXPECT_EQ(0, messageText.bytes[messageText.length]);
    } while (position != 0 && parts.size() < 200);
    return parts;
  }
};
// Empty classes: TEST_F takes the group's name from the class, so each gives its tests a name
// while sharing the fixture.
class ReadTextPart : public TextReaderTest {};
class HeaderLines : public TextReaderTest {};
class CarbonCopies : public TextReaderTest {};

std::string numberedLines(int count, const char* end = "\n") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + end;
  return text;
}

// The body text the reader makes from the same lines of numberedLines. Both ends count, so
// numberedBody(95, 95) is one line.
std::string numberedBody(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + LE;
  return text;
}

// The content is a std::string and not a char pointer because one case holds a zero byte, which
// would cut a C string short.
struct PartsCase {
  const char* name;
  std::string file;
  std::vector<std::string> parts;
};

// A part takes at most 94 lines. A file of exactly 94 fills the first part before its end is
// noticed, so a second part follows with nothing but "(continued)". The carriage return of a CR/LF
// pair turns into a blank before the line end, which is why "Hello\r\n" is expected as "Hello "
// and a line end.
TEST_F(ReadTextPart, Parts) {
  const std::string continued = "(continued)" LE;
  const PartsCase cases[] = {
      {"empty file", "", {""}},
      {"last line without a line feed is kept", "Hello", {"Hello" LE}},
      {"two lines, the last without a line feed", "Hello\r\nWorld", {"Hello " LE "World" LE}},
      {"an end-of-file mark inside the file is a control byte", "Hello\n\x1A" "More\n",
       {"Hello" LE ".More" LE}},
      {"an end-of-file mark inside a line", "Hello\nWor\x1Ald\n", {"Hello" LE "Wor.ld" LE}},
      {"a run of marks that ends the file is left out", "Hello\r\n\x1A\x1A\x1A", {"Hello " LE}},
      {"marks at the end of a last line", "Hello\x1A\x1A", {"Hello" LE}},
      {"marks in the middle and at the end", "A\x1A\x1A" "B\x1A", {"A..B" LE}},
      {"zero byte becomes a blank", std::string("a\0b\n", 4), {"a b" LE}},
      {"blank lines: leading go, runs keep two", "\n \n\nA\n\n\n\n\nB\n",
       {"A" LE LE LE "B" LE}},
      {"blank with CR/LF", "\r\nA\r\n\r\n\r\n\r\nB\r\n", {"A " LE LE LE "B " LE}},
      {"95 lines give two parts", numberedLines(95),
       {numberedBody(1, 94) + continued, continued + numberedBody(95, 95)}},
      {"94 lines: the second part holds only (continued)", numberedLines(94),
       {numberedBody(1, 94) + continued, continued}},
      {"blank lines at the top of a later part go", numberedLines(94) + "\n\nEnd\n",
       {numberedBody(1, 94) + continued, continued + "End" LE}},
      {"a 300-byte line arrives in two pieces", std::string(300, 'x') + "\n",
       {std::string(255, 'x') + std::string(45, 'x') + LE}},
  };
  ScratchDir dir;
  // The cases write the same file name again and use the same reader, so text kept from the case
  // before would show up as a wrong part.
  for (const PartsCase& c : cases) {
    resetRun();
    std::string path = dir.write("T.TXT", c.file);
    EXPECT_EQ(c.parts, readParts(path)) << c.name;
  }
}

// The file stays open from one part to the next; a file written anew under
// its name meanwhile is the one the next part comes from. Header lines
// behind a full first part still count.
TEST_F(ReadTextPart, LaterPartsAndTheFileUnderTheName) {
  resetRun();
  ScratchDir dir;
  std::string path = dir.write("T.TXT", numberedLines(100) + "FROM: LATE SENDER\n\x01x\n");
  std::vector<std::string> parts = readParts(path);
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ(padded("LATE SENDER"), messageFields.sender);
  EXPECT_EQ("(continued)" LE + numberedBody(95, 100) + "FROM: LATE SENDER" LE ".x" LE,
            parts[1]);

  resetRun();
  std::uint32_t position = valueOf(reader.readPart(draft, path.c_str(), 0));
  // With position 0 the next call would start the file over and the rest of the test would check
  // the wrong thing.
  ASSERT_NE(0u, position);
  // The new file begins with the same 94 lines, 743 bytes, so the position from the old file still
  // falls on the start of a line, now "Other text".
  testing::writeWholeFile(path, numberedLines(94) + "Other text\n");
  EXPECT_EQ(0u, valueOf(reader.readPart(draft, path.c_str(), position)));
  EXPECT_EQ("(continued)" LE "Other text" LE, body());
}

TEST_F(ReadTextPart, LongLinesSplitByBytesBeforeLines) {
  resetRun();
  ScratchDir dir;
  std::string line(199, 'y');
  std::string text;
  for (int i = 0; i < 60; ++i) text += line + "\n";
  std::vector<std::string> parts = readParts(dir.write("L.TXT", text));
  // 200 bytes a line: 40 lines reach 8000 bytes.
  ASSERT_EQ(2u, parts.size());
  // The 41st line would end at byte 8200, past what a body holds, so it waits although only 40 of
  // the 94 possible lines are used. The 12 bytes are "(continued)" and its line end, which close
  // this part and open the next.
  EXPECT_EQ(40 * 200 + 12, parts[0].size());
  EXPECT_EQ(12 + 20 * 200, parts[1].size());
}

// The worst case: a part that closes with a 255-byte line of tabs, then
// "(continued)", the ID tagline and the separator. The line waits for the
// next part; no body reaches 8064 bytes and no byte of text is lost.
TEST_F(ReadTextPart, WorstCaseBodyStaysBelowTheBuffer) {
  resetRun();
  runSettings.idTagline = true;
  std::strcpy(runSettings.tagline, std::string(60, 'T').c_str());
  // Built only after the tagline is set, since the ID tagline appended below comes from runStart
  // and not from the settings.
  runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 39; ++i) text += std::string(199, 'y') + "\n";  // 7800 bytes
  text += std::string(150, 'z') + "\n";                              // 7951 bytes
  // 764 bytes and a line feed: three pieces of 255 bytes, each 511 bytes
  // once its tabs are expanded.
  std::string piece = std::string(254, '\t') + "x";
  // The pieces break after 255 bytes, so the first two end in "x" and the third holds 253 tabs,
  // "x" and the line feed.
  text += piece + piece + std::string(253, '\t') + "x\n";
  text += "Last\n";
  std::string path = dir.write("W.TXT", text);

  std::vector<std::string> parts;
  std::uint32_t position = 0;
  // Not readParts, which copies the body as soon as readPart returns: here the ID tagline has to
  // be appended before the copy is taken.
  do {
    position = valueOf(reader.readPart(draft, path.c_str(), position));
    appendIdTagline(messageText, runStart);
    EXPECT_LT(messageText.length, kMessageTextSize);
    parts.push_back(body());
  } while (position != 0 && parts.size() < 10);
  ASSERT_EQ(2u, parts.size());
  const std::string closing = "(continued)" LE "---" LE + std::string(runStart.idTagline + 1);
  EXPECT_EQ(std::string(150, 'z') + LE + closing,
            parts[0].substr(parts[0].size() - 151 - closing.size()));
  // 7951 bytes of text and 94 of closing: 12 for "(continued)", 4 for the "---" line and 78 for
  // the ID tagline. The first tab piece would have brought the text alone to 8462.
  EXPECT_EQ(8045u, parts[0].size());
  // Each expanded piece comes to 511 bytes: 510 blanks and "x" twice, then 509 blanks, "x" and the
  // line end. The three follow one another without a line end between them because they are one
  // line of the file.
  const std::string blanks(510, ' ');
  EXPECT_EQ("(continued)" LE + blanks + "x" + blanks + "x" + std::string(509, ' ') +
                "x" LE "Last" LE "---" LE +
                std::string(runStart.idTagline + 1),
            parts[1]);
  runSettings.tagline[0] = '\0';
}

// A part keeps room for "(continued)" and, with -i, the run's ID tagline
// and its "---" line: a line that ends exactly on that budget stays in the
// part, one byte more waits for the next, and the part still closes with
// the whole ID tagline.
TEST_F(ReadTextPart, ALineEndingOnThePartsBudget) {
  struct Row {
    bool idTagline;
    const char* tagline;
    std::size_t budget;  // 8063 - "(continued)" - tagline and "---"
  };
  // The budgets come to 8051, 8013 and 8020 bytes, counted from 8063, the longest body that leaves
  // room for its zero byte. An empty tagline does not mean an empty ID tagline: that one is longer
  // here than the one with "Visit us".
  const Row rows[] = {
      {false, "", 8063 - 12},
      {true, "", 8063 - 12 - 34 - 4},
      {true, "Visit us", 8063 - 12 - 27 - 4},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    for (std::size_t over : {0, 1}) {
      SCOPED_TRACE(std::string(row.tagline) + (over ? ", one byte over" : ", on the budget"));
      resetRun();
      runSettings.idTagline = row.idTagline;
      std::strcpy(runSettings.tagline, row.tagline);
      runStart = buildRunStart({2024, 1, 15, 14, 5, 0}, runSettings.tagline, runSettings.alterLowAscii);
      std::string text;
      for (int i = 0; i < 39; ++i) text += std::string(199, 'y') + "\n";  // 7800 bytes
      // The 1 taken off is the line's own line end. In the first row 250 letters and a line end
      // bring the text from 7800 to exactly 8051, and with `over` to 8052. Even then the line
      // stays below 255 bytes, so it is read as one piece.
      std::string last(row.budget - 7800 - 1 + over, 'z');
      std::string path = dir.write("B.TXT", text + last + "\nNext\n");
      std::vector<std::string> parts;
      std::uint32_t position = 0;
      do {
        position = valueOf(reader.readPart(draft, path.c_str(), position));
        if (row.idTagline) appendIdTagline(messageText, runStart);
        EXPECT_LT(messageText.length, kMessageTextSize);
        parts.push_back(body());
      } while (position != 0 && parts.size() < 10);
      ASSERT_EQ(2u, parts.size());
      std::string closing = "(continued)" LE;
      if (row.idTagline) closing += "---" LE + std::string(runStart.idTagline + 1);
      // If the last line did not fit, the part has to end on the line before it, which closes in
      // "y".
      std::string first = over ? "y" LE : last + LE;
      EXPECT_EQ(first + closing, parts[0].substr(parts[0].size() - first.size() - closing.size()));
      std::string second = "(continued)" LE + (over ? last + LE : "") + "Next" LE;
      // Only the beginning is compared, because with an ID tagline the second part has its own
      // closing behind "Next".
      EXPECT_EQ(second, parts[1].substr(0, second.size()));
    }
  }
  runSettings = RunSettings{};
}

TEST_F(ReadTextPart, HeaderLinesAnywhereInTheFirstPart) {
  resetRun();
  ScratchDir dir;
  std::string text = "TO: Bob\nHello\n" + numberedLines(100) + "FROM: Carol\n";
  std::vector<std::string> parts = readParts(dir.write("H.TXT", text));
  EXPECT_EQ(padded("Bob"), messageFields.mainReceiver);
  EXPECT_EQ(padded("Carol"), messageFields.sender);
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ(0u, parts[0].find("Hello" LE "Line 1" LE));
  // Beyond the first part's room the header line is ordinary text.
  EXPECT_NE(std::string::npos, parts[1].find("FROM: Carol" LE));
}

TEST_F(ReadTextPart, SubjectAndDateFromTheFile) {
  resetRun();
  runSettings.subjectFromFileName = true;
  runSettings.useFileDate = true;
  ScratchDir dir;
  std::string path = dir.write("NEWSLETTER.TEXT", "Hi\n");
  valueOf(reader.readPart(draft, path.c_str(), 0));
  // The directory is left off, the name is cut to eight characters and the extension to three.
  EXPECT_STREQ("TXT: NEWSLETT.TEX", messageFields.subject);
  // Names and extensions of every length up to and past what the subject
  // takes.
  const struct {
    const char* name;
    const char* subject;
  } names[] = {
      {"A", "TXT: A"},          {"A.B", "TXT: A.B"},           {"ABCDEFGH.TXT", "TXT: ABCDEFGH.TXT"},
      {"ABCDEFGHI", "TXT: ABCDEFGH"}, {"NOTES.TEXTS", "TXT: NOTES.TEX"}, {"AB.", "TXT: AB."},
  };
  for (const auto& n : names) {
    // resetRun switches the file-name subject off again, so it has to be turned on anew for each
    // name.
    resetRun();
    runSettings.subjectFromFileName = true;
    valueOf(reader.readPart(draft, dir.write(n.name, "Hi\n").c_str(), 0));
    EXPECT_STREQ(n.subject, messageFields.subject) << n.name;
  }
  resetRun();
  runSettings.subjectFromFileName = true;
  runSettings.useFileDate = true;
  valueOf(reader.readPart(draft, path.c_str(), 0));
  FileHandle file = openReadOnly(path.c_str());
  std::uint16_t date, time;
  ASSERT_TRUE(fileDosTime(file, &date, &time));
  closeFile(file);
  char expected[9];
  // A DOS date packs the years since 1980 above bit 8, the month into bits 5 to 8 and the day into
  // the low five. For 22575 that gives 44, 1 and 15: January 15, 2024.
  formatDate(expected, (date >> 5) & 15, date & 31, 1980 + (date >> 9));
  EXPECT_STREQ(expected, messageFields.date);
}

#ifndef _WIN32  // utimensat and a memory file system
// A file time beyond what localtime_r converts (a year past 2^31, which a
// memory file system keeps) gives the run's own date and time.
TEST_F(ReadTextPart, UnconvertibleFileDateGivesTheRunsDate) {
  // Declared before `dir`, so it is set up first and taken down last.
  testing::MemoryTempDir memory;
  resetRun();
  runSettings.useFileDate = true;
  // Both values differ from those resetRun puts into the fields, so fields left untouched would
  // fail the test.
  std::strcpy(runStart.date, "03-04-25");
  std::strcpy(runStart.time, "09:10");
  ScratchDir dir;
  std::string path = dir.write("HUGE.TXT", "Hi\n");
  // The access time is left alone. 2^60 seconds are about 36 billion years, more than the int that
  // holds the year in struct tm can count.
  struct timespec times[2] = {{0, UTIME_OMIT}, {std::int64_t{1} << 60, 0}};
  struct stat st;
  // The time is read back because a file system may accept the call and store a smaller time. The
  // test is then skipped, as there would be nothing unconvertible to read.
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::stat(path.c_str(), &st) != 0 ||
      st.st_mtime != (std::int64_t{1} << 60)) {
    GTEST_SKIP() << "the file system does not keep a file time that large";
  }
  valueOf(reader.readPart(draft, path.c_str(), 0));
  EXPECT_STREQ("03-04-25", messageFields.date);
  EXPECT_STREQ("09:10", messageFields.time);
}
#endif

// A text file that cannot be opened gives the same code as a missing carbon-copy list, with the
// path as its text.
TEST_F(ReadTextPart, MissingFileFails) {
  resetRun();
  expectFailure(reader.readPart(draft, "/nonexistent/NOPE.TXT", 0), kExitListFile, "/nonexistent/NOPE.TXT");
}

// One raw line and the fields expected after it. A field the line should not touch is given with
// its start value from resetRun.
struct HeaderCase {
  const char* line;  // raw, before cleanLine
  bool header;
  const char* receiver;
  const char* sender;
  const char* subject;
  const char* date;
  const char* time;
  int receiverOnly;
  int echo;
  int ccCount;
};

// The value starts one byte behind the colon, whatever that byte is, so "TO:Robert" gives "obert".
// Keywords count only in capitals and at the very start of the line. A value that is too short is
// ignored though the line is still a header line: "TO: Al" is passed over with a bare line feed
// but taken with CR/LF, whose blank makes it one byte longer. Names are cut at 25 characters.
TEST_F(HeaderLines, Table) {
  // Dates are cut out by position, not parsed. "3-10-91" with CR/LF is eight bytes long and
  // therefore taken: "3-" is the month, "0-" the day, and "1 " the year, whose blank turns into 0,
  // which gives "3--0--10". With a bare line feed it is too short and ignored. In the year, a tens
  // place that is no digit becomes 8 and a ones place 0, so "x5" gives 85 and "9x" gives 90.
  const HeaderCase cases[] = {
      // line                   header receiver sender subject date time ro echo cc
      {"TO: Bob\n", true, "Bob", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TO: Al\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TO: Al\r\n", true, "Al", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TO:Robert\n", true, "obert", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TO: A very long receiver name here\n", true, "A very long receiver name", "SYSOP",
       "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"to: Bob\n", false, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {" TO: Bob\n", false, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"FROM: Carol\n", true, "ALL", "Carol", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"SUBJECT: X\n", true, "ALL", "SYSOP", "X", "01-15-24", "14:05", 0, 0, 0},
      {"SUBJECT:\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"PRIVATE:\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 1, 0, 0},
      {"ECHO: yes please\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 1, 0},
      {"DATE: 03/10/91\n", true, "ALL", "SYSOP", "NEWS", "03-10-91", "14:05", 0, 0, 0},
      {"DATE: 03/10/91\r\n", true, "ALL", "SYSOP", "NEWS", "03-10-91", "14:05", 0, 0, 0},
      {"DATE: 01-02-75\n", true, "ALL", "SYSOP", "NEWS", "01-02-75", "14:05", 0, 0, 0},
      {"DATE: 12-31-99\r\n", true, "ALL", "SYSOP", "NEWS", "12-31-99", "14:05", 0, 0, 0},
      {"DATE: 03-10-05\n", true, "ALL", "SYSOP", "NEWS", "03-10-05", "14:05", 0, 0, 0},
      {"DATE: 03-10-65\n", true, "ALL", "SYSOP", "NEWS", "03-10-65", "14:05", 0, 0, 0},
      {"DATE: 01-15-00\n", true, "ALL", "SYSOP", "NEWS", "01-15-00", "14:05", 0, 0, 0},
      {"DATE: 03-10-x5\n", true, "ALL", "SYSOP", "NEWS", "03-10-85", "14:05", 0, 0, 0},
      {"DATE: 03-10-?\r\n", true, "ALL", "SYSOP", "NEWS", "03-10-80", "14:05", 0, 0, 0},
      {"DATE: 03-10-9x\n", true, "ALL", "SYSOP", "NEWS", "03-10-90", "14:05", 0, 0, 0},
      {"DATE: 3-10-91\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"DATE: 3-10-91\r\n", true, "ALL", "SYSOP", "NEWS", "3--0--10", "14:05", 0, 0, 0},
      {"DATE: 03-10-1991\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TIME: 14.05\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TIME: 9.30\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"TIME: 09.30pm\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "09:30", 0, 0, 0},
      {"CC: Dave\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 1},
      {"CC:\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"CC: D\n", true, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
      {"Hello\n", false, "ALL", "SYSOP", "NEWS", "01-15-24", "14:05", 0, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    // Needed for each row, since carbon copies add up and the flags stay set from one line to the
    // next.
    resetRun();
    char line[kLineBufferSize];
    // Copied into a buffer because cleanLine changes the line in place; applyHeaderLine expects
    // the cleaned form.
    std::strcpy(line, c.line);
    cleanLine(line, runSettings.alterLowAscii);
    EXPECT_EQ(c.header, valueOf(applyHeaderLine(draft, line))) << c.line;
    // Picks the form to compare with: an expected value equal to the start value is compared
    // unpadded, as resetRun stored it, and a different one padded. "Bob" is thus compared as
    // padded("Bob"), "ALL" as it stands.
    auto name = [](const char* expected, const char* start) {
      return std::string(expected) == start ? std::string(start) : padded(expected);
    };
    EXPECT_EQ(name(c.receiver, "ALL"), messageFields.mainReceiver) << c.line;
    EXPECT_EQ(name(c.sender, "SYSOP"), messageFields.sender) << c.line;
    EXPECT_EQ(name(c.subject, "NEWS"), messageFields.subject) << c.line;
    EXPECT_STREQ(c.date, messageFields.date) << c.line;
    EXPECT_STREQ(c.time, messageFields.time) << c.line;
    EXPECT_EQ(c.receiverOnly, messageFields.receiverOnly) << c.line;
    EXPECT_EQ(c.echo, messageFields.echo) << c.line;
    EXPECT_EQ(c.ccCount, messageFields.ccCount) << c.line;
  }
}

TEST_F(HeaderLines, PublicAndNoEchoClear) {
  resetRun();
  // Set first, because resetRun leaves both at 0 and clearing them would otherwise not show.
  messageFields.receiverOnly = 1;
  messageFields.echo = 1;
  char line[kLineBufferSize] = "PUBLIC:" LE;
  EXPECT_TRUE(valueOf(applyHeaderLine(draft, line)));
  std::strcpy(line, "NOECHO:" LE);
  EXPECT_TRUE(valueOf(applyHeaderLine(draft, line)));
  EXPECT_EQ(0, messageFields.receiverOnly);
  EXPECT_EQ(0, messageFields.echo);
}

// "ATTACH:" takes the path where a file can be attached (extended headers
// written, a folder known), without the blanks behind it; a UTF-8 file's
// path turns back into UTF-8. Everything else is refused with a text that
// the reader puts behind the file's name.
TEST_F(HeaderLines, AttachTakesThePathWhereAFileCanBeAttached) {
  // The three switches are set for each row, so a refusal can be traced to the one that is off.
  // With both needed switches on, a missing path is refused too, whether nothing or only blanks
  // follow the colon.
  const struct {
    const char* line;
    bool extended, folder, utf8;
    const char* attach;  // nullptr: refused with `refusal`
    const char* refusal;
  } cases[] = {
      {"ATTACH: /srv/N.ZIP\n", true, true, false, "/srv/N.ZIP", ""},
      {"ATTACH: C:\\LOGS\\N.ZIP  \r\n", true, true, false, "C:\\LOGS\\N.ZIP", ""},
      {"ATTACH:/srv/N.ZIP\n", true, true, false, "srv/N.ZIP", ""},  // one byte after the colon passed over
      {"ATTACH: caf\x82/N.ZIP\n", true, true, true, "caf\xC3\xA9/N.ZIP", ""},
      {"ATTACH: /srv/N.ZIP\n", false, true, false, nullptr,
       ": ATTACH: /srv/N.ZIP: the base gets no extended headers (a 14.x base; VELMORA_EXTENDED=yes)"},
      {"ATTACH: /srv/N.ZIP\n", true, false, false, nullptr,
       ": ATTACH: /srv/N.ZIP: no attachment folder (VELMORA_ATTACH_DIR, or a conference number)"},
      {"ATTACH:\n", true, true, false, nullptr, ": ATTACH: names no file"},
      {"ATTACH:    \n", true, true, false, nullptr, ": ATTACH: names no file"},
  };
  for (const auto& c : cases) {
    resetRun();
    runSettings.extendedHeaders = c.extended;
    runSettings.attachFolderKnown = c.folder;
    runSettings.utf8Text = c.utf8;
    char line[kLineBufferSize];
    std::strcpy(line, c.line);
    cleanLine(line, runSettings.alterLowAscii);
    Result<bool> taken = applyHeaderLine(draft, line);
    if (c.attach) {
      // Stops the test here on a failure, since the value read next exists only in a successful
      // result.
      ASSERT_TRUE(taken.ok()) << c.line << taken.failure().text;
      EXPECT_TRUE(taken.value());
      EXPECT_STREQ(c.attach, messageFields.attach) << c.line;
      // A second one is refused; the first stays.
      Result<bool> second = applyHeaderLine(draft, line);
      // The refusal names the path already held, in its converted form: for the UTF-8 row that is
      // the text with \xC3\xA9, not the byte of the line.
      ASSERT_FALSE(second.ok());
      EXPECT_EQ(kExitFile, second.failure().code);
      EXPECT_EQ(std::string(": ATTACH: ") + c.attach + ": a second file (a message carries one)", second.failure().text);
      EXPECT_STREQ(c.attach, messageFields.attach);
    } else {
      ASSERT_FALSE(taken.ok()) << c.line;
      EXPECT_EQ(kExitFile, taken.failure().code);
      EXPECT_EQ(c.refusal, taken.failure().text);
      EXPECT_STREQ("", messageFields.attach);
    }
  }
  // In small letters the line is no header line and is not refused either, even with the settings
  // that would refuse it in capitals.
  resetRun();
  char lower[kLineBufferSize] = "attach: /srv/N.ZIP" LE;
  EXPECT_FALSE(valueOf(applyHeaderLine(draft, lower)));
}

TEST_F(CarbonCopies, ListFileAndTheTablesEnd) {
  resetRun();
  ScratchDir dir;
  // Three names (the last without a line feed), a one-letter line skipped, CRs dropped.
  std::string list = dir.write("CC.LST", "Dave\r\nX\nErin Long-Surname-Beyond-25\nFrank");
  std::string line = "CC: !" + list + " " LE;  // the CR/LF blank is passed over
  EXPECT_TRUE(valueOf(applyHeaderLine(draft, line.c_str())));
  ASSERT_EQ(3, messageFields.ccCount);
  // Entries are counted from 1, so the last of the 24 is ccList[24]. The second name is cut to 25
  // characters, which drops its "25".
  EXPECT_EQ(padded("Dave"), messageFields.ccList[1]);
  EXPECT_EQ(padded("Erin Long-Surname-Beyond-"), messageFields.ccList[2]);
  EXPECT_EQ(padded("Frank"), messageFields.ccList[3]);

  // Thirty more: the table holds 24, the rest are not taken.
  for (int i = 0; i < 30; ++i) {
    std::string cc = "CC: Name" + std::to_string(i) + LE;
    valueOf(applyHeaderLine(draft, cc.c_str()));
  }
  EXPECT_EQ(24, messageFields.ccCount);
  // The list file filled entries 1 to 3, so Name0 is entry 4 and Name20 entry 24. Name21 to Name29
  // find no room.
  EXPECT_EQ(padded("Name20"), messageFields.ccList[24]);
}

TEST_F(CarbonCopies, MissingListFileFails) {
  resetRun();
  // The failure's text is the list's path without the "!" in front and without the line end behind
  // it.
  expectFailure(applyHeaderLine(draft, "CC: !/nonexistent/LIST.CC" LE), kExitListFile,
                "/nonexistent/LIST.CC");
}

}  // namespace
}  // namespace velmora
