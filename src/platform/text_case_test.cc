/*
 * Checks the ASCII case folding with a table of text pairs and with all 256 byte values.
 */
#include "platform/text_case.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TextCase, EqualsIgnoringCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},          {"help", "HELP", true},  {"Utf-8", "utf-8", true},
      {"utf-8", "utf-8x", false}, {"utf", "", false},   {"\x82", "\x90", false},
      {"[", "{", false},       {"@", "`", false},       {"cp437", "CP437", true},
  };
  // Each pair is tried in both orders, so a text that is a prefix of the other must fail from
  // either side.
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, equalsIgnoringCase(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(c.equal, equalsIgnoringCase(c.b, c.a)) << c.b << " " << c.a;
  }
}

TEST(TextCase, OnlyAsciiLettersHaveACase) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Upper and lower case differ in bit 0x20 alone: 'a' is 0x61, 'A' 0x41.
    EXPECT_EQ(letter ? static_cast<char>(c & ~0x20) : ch, upperAscii(ch)) << c;
    EXPECT_EQ(letter ? static_cast<char>(c | 0x20) : ch, lowerAscii(ch)) << c;
  }
}

}  // namespace
}  // namespace velmora
