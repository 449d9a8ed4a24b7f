#include "platform/charset.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string toCodePage(const std::string& utf8) {
  char out[kMaxCodePage437Form];
  std::size_t n =
      utf8ToCodePage437(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out);
  return std::string(out, n);
}

TEST(Charset, Utf8CharactersBecomeCodePage437) {
  struct Case {
    const char* utf8;
    std::string cp437;
  } cases[] = {
      {"é", "\x82"},   {"Ç", "\x80"},    {"ñ", "\xA4"},   {"ß", "\xE1"},  {"£", "\x9C"},
      {"╔", "\xC9"},   {"═", "\xCD"},    {"│", "\xB3"},   {"█", "\xDB"},  {"░", "\xB0"},
      {"°", "\xF8"},   {"■", "\xFE"},    {"√", "\xFB"},   {"½", "\xAB"},  {"\xC2\xA0", "\xFF"},
      // Not in the code page: transliterated, or "?" when nothing fits.
      {"–", "-"},      {"“", "\""},      {"€", "EUR"},    {"…", "..."},   {"Œ", "OE"},
      {"😀", "?"},     {"☺", ":)"},      {"\xEF\xBB\xBF", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cp437, toCodePage(c.utf8)) << c.utf8;
}

// Accented letters the code page lacks lose their accent: the C.UTF-8
// locale's table, which Debian always has.
TEST(Charset, AccentedLettersOutsideTheCodePageLoseTheirAccent) {
  EXPECT_EQ("o", toCodePage("ő"));
  EXPECT_EQ("l", toCodePage("ł"));
  EXPECT_EQ("z", toCodePage("ž"));
}

TEST(Charset, OnlyWellFormedSequencesAreCharacters) {
  struct Case {
    std::string bytes;
    bool character;
  } cases[] = {
      {"\xC3\xA9", true},          {"\xE2\x94\x80", true},      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  {"\xC0\x80", false},         {"\xC1\xBF", false},
      {"\xE0\x80\x80", false},     {"\xED\xA0\x80", false},     {"\xF0\x80\x80\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xC3\x41", false},
      {"\xE2\x94", false},         {"\x82", false},             {"A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.character, isUtf8Character(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                           c.bytes.size()))
        << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(0u, utf8SequenceLength('A'));
  EXPECT_EQ(0u, utf8SequenceLength(0x82));
  EXPECT_EQ(2u, utf8SequenceLength(0xC3));
  EXPECT_EQ(3u, utf8SequenceLength(0xE2));
  EXPECT_EQ(4u, utf8SequenceLength(0xF0));
  EXPECT_EQ(0u, utf8SequenceLength(0xF5));
}

TEST(Charset, CodePage437BecomesUtf8) {
  EXPECT_STREQ("é", codePage437ToUtf8(0x82));
  EXPECT_STREQ("╔", codePage437ToUtf8(0xC9));
  EXPECT_STREQ("π", codePage437ToUtf8(0xE3));
  EXPECT_STREQ("■", codePage437ToUtf8(0xFE));
  EXPECT_STREQ("\xC2\xA0", codePage437ToUtf8(0xFF));
  EXPECT_STREQ("A", codePage437ToUtf8('A'));
  EXPECT_EQ("caf\xC3\xA9 \x1B ╚═╝", codePage437TextToUtf8("caf\x82 \x1B \xC8\xCD\xBC"));
  // Every byte of the upper half has a form of its own, and each converts back.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string utf8 = codePage437ToUtf8(static_cast<unsigned char>(byte));
    ASSERT_GE(utf8.size(), 2u) << byte;
    EXPECT_EQ(std::string(1, static_cast<char>(byte)), toCodePage(utf8)) << byte;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(Charset, LengthsCountCharactersAsTheBoardDoes) {
  struct Case {
    const char* text;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 0},
      {"C:\\PCB\\MSGS", 11},
      {"R\xC3\xA9sum\xC3\xA9.TXT", 10},               // é in UTF-8, two bytes each
      {"R\x82sum\x82.TXT", 10},                       // é in code page 437
      {"\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82", 5},  // Cyrillic, two bytes each
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", 3},             // three and four bytes
      {"\xC3", 1},                                     // a lead byte alone
      {"\xC3(", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.length, codePage437Length(c.text)) << c.text;
}

TEST(Charset, TextIsUtf8OnlyWhenEveryByteIsPartOfACharacter) {
  EXPECT_TRUE(isUtf8Text(""));
  EXPECT_TRUE(isUtf8Text("NEWS.TXT\r\nR\xC3\xA9sum\xC3\xA9.TXT"));
  EXPECT_FALSE(isUtf8Text("R\x82sum\x82.TXT"));
  EXPECT_FALSE(isUtf8Text("end\xC3"));
  EXPECT_FALSE(isUtf8Text("\xED\xA0\x80"));  // a surrogate
}

// Whole names and subjects: each character by the table, anything that is
// no UTF-8 as it is.
TEST(Charset, Utf8TextBecomesCodePage437) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"JOHN DOE", "JOHN DOE"},
      {"Jos\xC3\xA9_P\xC3\xA9rez", "Jos\x82_P\x82rez"},
      {"Caf\xC3\xA9.txt", "Caf\x82.txt"},
      {"5 \xE2\x82\xAC \xE2\x95\x94", "5 EUR \xC9"},
      {"\x82 stays \xC3( \xE2\x82", "\x82 stays \xC3( \xE2\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, utf8TextToCodePage437(c.in)) << c.in;
}

// A name reads as UTF-8 when every byte from 0x80 up is part of a
// character, but for one character cut off at the field's end or before
// the subject's part number.
TEST(Charset, NamesThatReadAsUtf8) {
  const struct {
    const char* name;
    bool utf8;
  } cases[] = {
      {"", false},
      {"JOHN DOE", false},
      {"JOS\xC3\xA9 P\xC3\xA9REZ", true},
      {"TXT: Caf\xC3\xA9.txt", true},
      {"\xF0\x9F\x98\x80", true},
      {"J\x94RG M\x81LLER", false},       // code page 437
      {"Caf\x82 \xC9\xCD\xBB", false},    // code page 437 box drawing after a letter
      {"\xC3\xA9\xC3\xA9\xC3", true},      // cut at the field's end
      {"\xC3\xA9\xC3\xA9\xC3  12", true},  // ... and numbered
      {"\xC3\xA9\xC3x", false},             // a character broken in the middle
      {"\xC3", false},                       // nothing but a cut character
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xC0\xAF", false},                   // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(c.utf8, looksLikeUtf8Name(c.name)) << c.name;
}

TEST(Charset, Utf16TextBecomesUtf8) {
  // A, é, €, and a character beyond U+FFFF as a surrogate pair.
  EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
            utf16TextToUtf8(std::string("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10), false));
  EXPECT_EQ("A\xC3\xA9", utf16TextToUtf8(std::string("\0A\0\xE9", 4), true));
  // A lone low surrogate and a last odd byte.
  EXPECT_EQ("?x?", utf16TextToUtf8(std::string("\x00\xDCx\0\x01", 5), false));
}

#ifndef _WIN32
TEST(Charset, ConsoleTextOnLinuxIsCodePage437) {
  EXPECT_EQ("R\xC3\xA9sum\xC3\xA9.TXT", consoleTextToUtf8("R\x82sum\x82.TXT"));
  EXPECT_EQ("plain", consoleTextToUtf8("plain"));
}
#endif

}  // namespace
}  // namespace velmora
