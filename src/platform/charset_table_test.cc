// The Windows build transliterates through cp437_forms.inc, made from the
// POSIX build's conversion; this test runs in both builds and holds each
// conversion to that table, so the two write the same bytes for every
// character.
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/charset.h"

namespace velmora {
namespace {

struct Form {
  std::uint32_t codePoint;
  std::size_t length;
  const char* bytes;
};

const Form kForms[] = {
#include "platform/cp437_forms.inc"
};

// Expects c from 0x80 up, as there is no one-byte branch: U+00E9 gives C3 A9. The last
// continuation byte is common to all lengths and added at the end.
std::string utf8Of(std::uint32_t c) {
  std::string s;
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// utf8ToCodePage437 writes no closing zero, so n sets the length; a character with a form of 0
// bytes gives an empty string, which differs from "?".
std::string converted(std::uint32_t c) {
  std::string utf8 = utf8Of(c);
  char out[kMaxCodePage437Form];
  std::size_t n = utf8ToCodePage437(reinterpret_cast<const unsigned char*>(utf8.data()),
                                    utf8.size(), out);
  return std::string(out, n);
}

TEST(CharsetTable, EveryCharacterOfTheTableConvertsToItsForm) {
  int wrong = 0;
  for (const Form& f : kForms) {
    std::string expected(f.bytes, f.length);
    // wrong goes up only on a mismatch, because && stops before it otherwise. Reports end after
    // 20, but the count runs on, so the final check shows the full number.
    if (converted(f.codePoint) != expected && ++wrong <= 20) {
      ADD_FAILURE() << "U+" << std::hex << f.codePoint << ": "
                    << ::testing::PrintToString(converted(f.codePoint)) << " instead of "
                    << ::testing::PrintToString(expected);
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST(CharsetTable, EveryOtherCharacterBecomesAQuestionMark) {
  std::set<std::uint32_t> listed;
  for (const Form& f : kForms) listed.insert(f.codePoint);
  int wrong = 0;
  for (std::uint32_t c = 0x80; c < 0x110000; ++c) {
    // Surrogates have no well-formed UTF-8 form, and the listed characters are covered by the test
    // above.
    if ((c >= 0xD800 && c < 0xE000) || listed.count(c)) continue;
    if (converted(c) != "?" && ++wrong <= 20) {
      ADD_FAILURE() << "U+" << std::hex << c << ": " << ::testing::PrintToString(converted(c));
    }
  }
  EXPECT_EQ(0, wrong);
}

TEST(CharsetTable, TheUpperHalfComesBackAsItWent) {
  // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
  // never end. Two bytes sharing one UTF-8 form would fail here, since that form can come back as
  // only one of them.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string utf8 = codePage437ToUtf8(static_cast<unsigned char>(byte));
    char out[kMaxCodePage437Form];
    std::size_t n = utf8ToCodePage437(reinterpret_cast<const unsigned char*>(utf8.data()),
                                      utf8.size(), out);
    EXPECT_EQ(std::string(1, static_cast<char>(byte)), std::string(out, n)) << byte;
  }
}

}  // namespace
}  // namespace velmora
