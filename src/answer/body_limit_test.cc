#include "answer/body_limit.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>


namespace velmora {
namespace {

const std::string kEnd(1, LineEnd);

// The room kept for the ID tagline step is that of the tagline the run
// really adds, and its "---" line: 34 bytes for the dated tagline, 79 for a
// TAGLINE text of 60 characters or more.
TEST(BodyLimit, CeilingsLeaveRoomForWhatFollows) {
  struct Row {
    bool idTagline;
    std::string tagline;
    std::uint16_t callerCeiling;
  };
  const Row rows[] = {
      {false, "", 8063},
      {true, "", 8063 - 34 - 4},
      {true, "Visit us", 8063 - 27 - 4},
      {true, std::string(70, 'T'), 8063 - 79 - 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tagline);
    RunStart start = buildRunStart({2024, 1, 15, 14, 5, 0}, row.tagline.c_str(), true);
    std::size_t reserve = idTaglineReserve(row.idTagline, start);
    EXPECT_EQ(row.callerCeiling, callerRecordCeiling(reserve));
    EXPECT_EQ(row.callerCeiling - 72, answerLineCeiling(reserve));
  }
}

struct Case {
  const char* label;
  std::uint16_t before;  // bytes in the body
  std::uint16_t ceiling;
  std::string line;
  std::string appended;
};

TEST(BodyLimit, AppendBounded) {
  const Case cases[] = {
      {"fits", 10, 100, "abc" + kEnd, "abc" + kEnd},
      {"fits exactly", 96, 100, "abc" + kEnd, "abc" + kEnd},
      {"cut, still a line", 97, 100, "abcdef" + kEnd, "ab" + kEnd},
      {"a piece without its end is ended", 98, 100, "abcdef", "a" + kEnd},
      {"no room for a byte and its end", 99, 100, "abc" + kEnd, ""},
      {"full", 100, 100, "abc" + kEnd, ""},
      {"never past the buffer", 8060, 9000, "abcdef" + kEnd, "ab" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    static MessageText text;
    text = MessageText{};
    std::memset(text.bytes, 'x', c.before);
    text.length = c.before;
    EXPECT_EQ(c.appended.size(), appendBounded(text, c.line.c_str(), c.ceiling));
    EXPECT_EQ(c.before + c.appended.size(), text.length);
    EXPECT_EQ(c.appended, std::string(text.bytes + c.before, text.bytes + text.length));
    EXPECT_EQ('\0', text.bytes[text.length]);
  }
}

}  // namespace
}  // namespace velmora
