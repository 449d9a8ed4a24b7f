#include "answer/body_limit.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/run_settings.h"

namespace velmora {
namespace {

const std::string kEnd(1, LineEnd);

TEST(BodyLimit, CeilingsLeaveRoomForWhatFollows) {
  runSettings = RunSettings{};
  EXPECT_EQ(8063, callerRecordCeiling());
  EXPECT_EQ(8063 - 72, answerLineCeiling());
  runSettings.idTagline = true;
  EXPECT_EQ(8063 - 83, callerRecordCeiling());
  EXPECT_EQ(8063 - 83 - 72, answerLineCeiling());
  runSettings = RunSettings{};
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
    std::memset(MessageText, 0, sizeof MessageText);
    std::memset(MessageText, 'x', c.before);
    textLength = c.before;
    EXPECT_EQ(c.appended.size(), appendBounded(c.line.c_str(), c.ceiling));
    EXPECT_EQ(c.before + c.appended.size(), textLength);
    EXPECT_EQ(c.appended, std::string(MessageText + c.before, MessageText + textLength));
    EXPECT_EQ('\0', MessageText[textLength]);
  }
}

}  // namespace
}  // namespace velmora
