#include "compose/line_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace velmora {
namespace {

using testing::ScratchDir;

constexpr LineRules kRules{255, false, true};

// Lines of every length from 0 to 299 bytes, so that many cross a block
// boundary and the long ones arrive in two pieces.
TEST(LineReader, SplitsAcrossBlocksAndResumes) {
  std::string text;
  std::vector<std::string> expected;
  std::vector<std::int64_t> ends;
  for (int round = 0; round < 3; ++round) {
    for (int length = 0; length < 300; ++length) {
      std::string line(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
      text += line + "\n";
      if (length >= 255) {
        expected.push_back(line.substr(0, 255));
        ends.push_back(static_cast<std::int64_t>(text.size() - line.size() - 1 + 255));
        expected.push_back(line.substr(255) + "\n");
      } else {
        expected.push_back(line + "\n");
      }
      ends.push_back(static_cast<std::int64_t>(text.size()));
    }
  }
  ASSERT_GT(text.size(), 3 * kLineBlockSize);
  ScratchDir dir;
  std::string path = dir.write("L.TXT", text);
  FileHandle file = openReadOnly(path.c_str());
  ASSERT_NE(kNoFile, file);
  static LineReader reader;
  startLines(&reader, file, 0, EndMark::kTrailingRun);
  char line[514];
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i].size(), nextLine(&reader, line, kRules)) << i;
    ASSERT_EQ(expected[i], line) << i;
    ASSERT_EQ(ends[i], linePosition(reader)) << i;
  }
  EXPECT_EQ(0u, nextLine(&reader, line, kRules));
  EXPECT_TRUE(linesAtEnd(&reader));

  // Back to a position of an earlier block: the file is positioned again.
  ASSERT_TRUE(moveLines(&reader, ends[9]));
  ASSERT_EQ(expected[10].size(), nextLine(&reader, line, kRules));
  EXPECT_EQ(expected[10], line);
  closeFile(file);
}

// skipPlainLine against its plain form, nextPlainLine: on random files
// (lines of every length, the long ones in pieces, zero bytes, end-of-file
// marks, a last line with and without its line feed, many blocks) a reader
// that passes over lines at random, told by nextLineByte, hands out the
// same lines, lengths and positions as one that reads every line.
TEST(LineReader, SkippedLinesSameAsReadLines) {
  std::uint64_t seed = 0x5EEDu;
  auto random = [&seed](std::uint64_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % below;
  };
  const char kBytes[] = {'a', 'T', 'F', ' ', '\n', '\r', '\0', '\x1a', '\xff', '\x07'};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    std::size_t size = random(3) == 0 ? random(600) : random(4 * kLineBlockSize);
    while (text.size() < size) {
      std::size_t length = random(4) == 0 ? random(700) : random(80);
      for (std::size_t i = 0; i < length; ++i) {
        text += random(3) == 0 ? kBytes[random(sizeof kBytes)] : static_cast<char>('A' + random(26));
      }
      if (random(8) != 0) text += '\n';
    }
    if (random(3) == 0) text += std::string(random(5) + 1, '\x1a');
    ScratchDir dir;
    std::string path = dir.write("R.TXT", text);
    FileHandle one = openReadOnly(path.c_str()), other = openReadOnly(path.c_str());
    ASSERT_NE(kNoFile, one);
    ASSERT_NE(kNoFile, other);
    static LineReader every, some;
    startLines(&every, one, 0, EndMark::kTrailingRun);
    startLines(&some, other, 0, EndMark::kTrailingRun);
    char line[514], otherLine[514];
    for (int step = 0;; ++step) {
      std::size_t length = nextLine(&every, line, kRules);
      std::size_t got = 0;
      if (random(2) == 0) {
        int first = nextLineByte(&some);
        ASSERT_EQ(length == 0 ? -1 : static_cast<unsigned char>(line[0]), first) << step;
        if (first >= 0) got = skipPlainLine(&some, kRules.maxBytes, kRules.endLastLine);
      } else {
        got = nextLine(&some, otherLine, kRules);
        ASSERT_EQ(std::string(line, length), std::string(otherLine, got)) << step;
      }
      ASSERT_EQ(length, got) << step;
      ASSERT_EQ(linePosition(every), linePosition(some)) << step;
      ASSERT_EQ(every.lineFeedAdded, some.lineFeedAdded) << step;
      if (length == 0) break;
    }
    EXPECT_TRUE(linesAtEnd(&some));
    closeFile(one);
    closeFile(other);
  }
}

TEST(LineReader, ZeroBytesBecomeBlanksAndTheLastLineGetsItsEnd) {
  ScratchDir dir;
  FileHandle file = openReadOnly(dir.write("Z.TXT", std::string("a\0b\r\n\0\0\ncd", 10)).c_str());
  static LineReader reader;
  startLines(&reader, file, 0, EndMark::kTrailingRun);
  char line[514];
  EXPECT_EQ(5u, nextLine(&reader, line, kRules));
  EXPECT_STREQ("a b\r\n", line);
  EXPECT_EQ(3u, nextLine(&reader, line, kRules));
  EXPECT_STREQ("  \n", line);
  EXPECT_EQ(3u, nextLine(&reader, line, kRules));
  EXPECT_STREQ("cd\n", line);
  EXPECT_EQ(0u, nextLine(&reader, line, kRules));
  closeFile(file);
}

TEST(LineReader, CarriageReturnsDroppedAndTheLastLine) {
  ScratchDir dir;
  FileHandle file = openReadOnly(dir.write("C.TXT", "ab\r\ncd").c_str());
  static LineReader reader;
  startLines(&reader, file, 0, EndMark::kTrailingRun);
  char line[514];
  EXPECT_EQ(3u, nextLine(&reader, line, {99, true, false}));
  EXPECT_STREQ("ab\n", line);
  EXPECT_EQ(2u, nextLine(&reader, line, {99, true, false}));
  EXPECT_STREQ("cd", line);
  EXPECT_EQ(0u, nextLine(&reader, line, {99, true, false}));
  closeFile(file);
}

// End-of-file marks where a block ends: a run that goes on to the end of
// the file is left out, also when it fills the rest of the file's blocks; a
// run followed by anything is text. Read as a text stream, the first mark
// ends the file.
TEST(LineReader, EndOfFileMarksAtBlockEnds) {
  const std::string full(kLineBlockSize - 1, 'a');
  const std::string marks(kLineBlockSize + 10, '\x1A');
  struct Case {
    const char* name;
    std::string text;
    EndMark endMark;
    std::vector<std::string> lines;
  } cases[] = {
      {"a run that ends the first block and the file", full + "\x1A", EndMark::kTrailingRun,
       {full + "\n"}},
      {"a run past the block's end to the file's end", full + "\n" + marks, EndMark::kTrailingRun,
       {full + "\n"}},
      {"a run at the block's end, text behind it", full + "\x1A" + "b\n", EndMark::kTrailingRun,
       {full + "\x1A" + "b\n"}},
      {"a run across the block's end, text behind it", full + "\n" + marks + "c",
       EndMark::kTrailingRun, {full + "\n", marks + "c\n"}},
      {"a text stream ends at its first mark", "ab\n\x1A" "cd\n", EndMark::kFirstMark, {"ab\n"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    FileHandle file = openReadOnly(dir.write("M.TXT", c.text).c_str());
    static LineReader reader;
    startLines(&reader, file, 0, c.endMark);
    std::string got;
    std::vector<std::string> lines;
    char line[kLineBlockSize + 2];
    // Long lines arrive in pieces; they are joined up to their line feed.
    while (std::size_t length = nextLine(&reader, line, {kLineBlockSize, false, true})) {
      got.append(line, length);
      if (got.back() == '\n') {
        lines.push_back(got);
        got.clear();
      }
    }
    EXPECT_EQ(c.lines, lines) << c.name;
    EXPECT_FALSE(reader.readFailed) << c.name;
    closeFile(file);
  }
}

// With VELMORA_CHARSET=utf-8 a text the sysop writes arrives as code page
// 437, also where a character is cut by the end of a block; positions stay
// those of the file's bytes.
TEST(LineReader, Utf8CharactersCutByTheBlockEndArriveWhole) {
  constexpr LineRules kSysopText{255, false, true, true};
  struct Case {
    std::string character;
    std::size_t bytesBefore;  // of the character, in the first block
    std::string converted;
  } cases[] = {{"é", 1, "\x82"}, {"€", 1, "EUR"}, {"€", 2, "EUR"}, {"😀", 3, "?"}};
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < 163; ++i) text += std::string(99, 'a') + "\n";
    std::size_t lead = kLineBlockSize - text.size() - c.bytesBefore;
    std::string last = std::string(lead, 'b') + c.character + "x\n";
    ScratchDir dir;
    FileHandle file = openReadOnly(dir.write("U.TXT", text + last).c_str());
    static LineReader reader;
    startLines(&reader, file, 0, EndMark::kTrailingRun);
    char line[514];
    for (int i = 0; i < 163; ++i) ASSERT_EQ(100u, nextLine(&reader, line, kSysopText));
    std::string expected = std::string(lead, 'b') + c.converted + "x\n";
    EXPECT_EQ(expected.size(), nextLine(&reader, line, kSysopText)) << c.character;
    EXPECT_EQ(expected, line);
    EXPECT_EQ(static_cast<std::int64_t>(text.size() + last.size()), linePosition(reader));
    EXPECT_EQ(0u, nextLine(&reader, line, kSysopText));
    closeFile(file);
  }
}

// The 255 bytes of a read are converted bytes; a character whose converted
// bytes do not fit begins the next piece. What is no UTF-8 passes as it is,
// and "π" (the board's line end in code page 437) becomes "?". Without the
// setting, or for a file the board writes, the bytes stay as they are.
TEST(LineReader, ConvertedBytesCountAgainstTheReadLimit) {
  std::string accents;
  for (int i = 0; i < 255; ++i) accents += "é";
  std::string text = std::string(254, 'a') + "€\n" + accents + "\n" + "\xC3( \x82 π\n";
  ScratchDir dir;
  std::string path = dir.write("U.TXT", text);
  struct Case {
    bool setting;
    bool sysopText;
    std::vector<std::string> pieces;
  } cases[] = {
      {true, true,
       {std::string(254, 'a'), "EUR\n", std::string(255, '\x82'), "\n", "\xC3( \x82 ?\n"}},
      {false, true, {}},
      {true, false, {}},
  };
  for (Case& c : cases) {
    if (c.pieces.empty()) {
      // As bytes: pieces of 255.
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::size_t length = std::min<std::size_t>(255, end + 1 - at);
        c.pieces.push_back(text.substr(at, length));
        at += length;
      }
    }
    FileHandle file = openReadOnly(path.c_str());
    static LineReader reader;
    startLines(&reader, file, 0, EndMark::kTrailingRun);
    char line[514];
    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(piece.size(), nextLine(&reader, line, {255, false, true, c.setting && c.sysopText}));
      EXPECT_EQ(piece, line);
    }
    EXPECT_EQ(0u, nextLine(&reader, line, {255, false, true, c.setting && c.sysopText}));
    closeFile(file);
  }
}

}  // namespace
}  // namespace velmora
