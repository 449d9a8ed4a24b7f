#include "compose/line_reader.h"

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
  startLines(&reader, file, 0);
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

TEST(LineReader, CarriageReturnsDroppedAndTheLastLine) {
  ScratchDir dir;
  FileHandle file = openReadOnly(dir.write("C.TXT", "ab\r\ncd").c_str());
  static LineReader reader;
  startLines(&reader, file, 0);
  char line[514];
  EXPECT_EQ(3u, nextLine(&reader, line, {99, true, false}));
  EXPECT_STREQ("ab\n", line);
  EXPECT_EQ(2u, nextLine(&reader, line, {99, true, false}));
  EXPECT_STREQ("cd", line);
  EXPECT_EQ(0u, nextLine(&reader, line, {99, true, false}));
  closeFile(file);
}

}  // namespace
}  // namespace velmora
