#include "platform/cp437_case.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CodePage437Case, EveryByte) {
  struct Case {
    unsigned char in, out;
  } const cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {' ', ' '},   {'{', '{'},
      {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90}, {0x86, 0x8F}, {0x91, 0x92},
      {0xA4, 0xA5}, {0x87, 0x80},
      // Capitals stay, and so do letters without a capital in the code page
      // (à, è, ï, ÿ), box drawing and the rest.
      {0x8E, 0x8E}, {0x9A, 0x9A}, {0x80, 0x80}, {0x85, 0x85}, {0x8A, 0x8A}, {0x8B, 0x8B},
      {0x98, 0x98}, {0xC4, 0xC4}, {0xE3, 0xE3}, {0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, upperCaseCodePage437(c.in)) << static_cast<int>(c.in);
  }
  // Exactly a-z and the eight accented letters change.
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    if (upperCaseCodePage437(static_cast<unsigned char>(b)) != b) ++changed;
  }
  EXPECT_EQ(26 + 8, changed);
}

TEST(CodePage437Case, Names) {
  std::string name = "J\x94rg M\x81ller, caf\x82";
  upperCaseCodePage437Name(name.data());
  EXPECT_EQ("J\x99RG M\x9ALLER, CAF\x90", name);
  // Every byte is a character of the code page, also where two of them
  // would read as UTF-8 ("\xC9\x84" is "╔ä", not "ń").
  std::string boxed = "\xC9\x84 \xC4\x81 \xA4";
  upperCaseCodePage437Name(boxed.data());
  EXPECT_EQ("\xC9\x8E \xC4\x9A \xA5", boxed);
  upperCaseCodePage437Name(nullptr);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(CodePage437Case, UnicodeLettersByTheSameTable) {
  const std::uint32_t cases[][2] = {
      {'a', 'A'},   {'Z', 'Z'},   {0xE4, 0xC4}, {0xF6, 0xD6}, {0xFC, 0xDC}, {0xE9, 0xC9},
      {0xE5, 0xC5}, {0xE6, 0xC6}, {0xF1, 0xD1}, {0xE7, 0xC7}, {0xC9, 0xC9}, {0xE0, 0xE0},
      {0x0431, 0x0431}, {0x84, 0x84},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], upperCaseCodePage437Letter(c[0])) << c[0];
}

}  // namespace
}  // namespace velmora
