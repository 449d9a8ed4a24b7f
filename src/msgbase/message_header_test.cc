/*
 * Checks the message header byte by byte, together with the helpers for echo flags, block counts,
 * names and the extended header mark. A shared function builds a header in a prefilled buffer and
 * returns it as a string, so that tests can compare slices by byte offset. Tables run the helpers
 * over edge cases, and the echo cases are checked both directly and through the finished header.
 */
#include "msgbase/message_header.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string headerBytes(const char* receiver, const char* sender, const char* subject,
                        const char* date, const char* time, bool receiverOnly, bool echo) {
  std::uint8_t header[128];
  std::memset(header, 0x55, sizeof header);  // every byte must be set
  buildMessageHeader(header, receiver, sender, subject, date, time, receiverOnly, echo);
  // The explicit size keeps the header's zero bytes, at which a plain C string would end.
  return std::string(reinterpret_cast<char*>(header), sizeof header);
}

TEST(MessageHeader, EveryByte) {
  std::string expected;
  expected += '*';                                   // 0 status
  expected += std::string(4, '\0');                  // 1 number (the writer's)
  expected += std::string(4, '\0');                  // 5 reference
  expected += '\0';                                  // 9 block count (the writer's)
  expected += "01-02-03";                            // 10 date
  expected += "04:05";                               // 18 time
  expected += "ALL" + std::string(22, ' ');          // 23 receiver
  expected += std::string(10, '\0');                 // 48
  expected += "SYSOP ONE" + std::string(16, ' ');    // 58 sender
  expected += "Hello there" + std::string(14, ' ');  // 83 subject
  expected += std::string(12, ' ');                  // 108
  expected += '\xE1';                                // 120 active
  expected += 'E';                                   // 121 echo
  expected += std::string(5, '\0');                  // 122
  expected += ' ';                                   // 127
  ASSERT_EQ(128u, expected.size());
  EXPECT_EQ(expected, headerBytes("all", "Sysop One", "Hello there", "01-02-03", "04:05", true, true));
}

TEST(MessageHeader, FieldsAreCutAndFilled) {
  std::string h = headerBytes("a-z\xE4zz", "", "abcdefghijklmnopqrstuvwxyz0123", "1-2-3", "4:5",
                              false, false);
  EXPECT_EQ(' ', h[0]);
  EXPECT_EQ(std::string("1-2-3\0\0\0", 8), h.substr(10, 8));  // short date: zero bytes
  EXPECT_EQ(std::string("4:5\0\0", 5), h.substr(18, 5));
  EXPECT_EQ("A-Z\xE4ZZ" + std::string(19, ' '), h.substr(23, 25));  // only a-z change
  EXPECT_EQ(std::string(25, ' '), h.substr(58, 25));
  EXPECT_EQ("abcdefghijklmnopqrstuvwxy", h.substr(83, 25));  // 25 exactly, case kept
  // The 26th subject character, z, must not spill into the byte behind the field.
  EXPECT_EQ(' ', h[108]);
  EXPECT_EQ(' ', h[121]);
  // A long date and time give their first 8 and 5 characters.
  h = headerBytes("", "", "", "12-31-1999", "23:59:59", false, false);
  // One slice covers both fields, since the date's 8 bytes are followed directly by the time's 5.
  EXPECT_EQ("12-31-1923:59", h.substr(10, 13));
}

// A prefix needs its colon and capitals, so NE and ne:local leave the given flag alone.
TEST(MessageHeader, EchoBySubject) {
  const struct {
    const char* subject;
    bool echo;
    bool expected;
  } cases[] = {
      {"NE:local", true, false}, {"E:out", false, true}, {"ne:local", true, true},
      {"e:out", false, false},   {"NEWS", true, true},    {"Echo", false, false},
      {"NE", true, true},        {"", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, echoForSubject(c.subject, c.echo)) << c.subject;
    std::string h = headerBytes("", "", c.subject, "", "", false, c.echo);
    EXPECT_EQ(c.expected ? 'E' : ' ', h[121]) << c.subject;
  }
}

// For 8063 bytes, one byte of fill makes 8064 = 63 * 128, and the header block brings the count to
// 64.
TEST(MessageHeader, FillAndBlockCount) {
  const struct {
    int length, fill, blockCount;
  } cases[] = {{0, 128, 2}, {1, 127, 2}, {127, 1, 2}, {128, 128, 3}, {129, 127, 3}, {256, 128, 4}, {8063, 1, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.fill, textFill(c.length)) << c.length;
    EXPECT_EQ(c.blockCount, blockCountFor(c.length)) << c.length;
  }
}

// Only a mark at offset 0 is changed, and only its first byte: a second mark behind it and a lone
// 0xFF stay.
TEST(MessageHeader, TextNeverBeginsWithTheExtendedHeaderMark) {
  const struct {
    std::string text, stored;
  } cases[] = {
      {"\xFF@TO     :NOBODY", " @TO     :NOBODY"},
      {"\xFF@", " @"},
      {"\xFF@\xFF@", " @\xFF@"},
      {"\xFF", "\xFF"},
      {"\xFF" "A", "\xFF" "A"},
      {"@\xFF@", "@\xFF@"},
      {" \xFF@", " \xFF@"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The call edits its buffer, so it works on a copy and the table's text stays for the failure
    // message.
    std::string text = c.text;
    blankExtendedHeaderMark(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(c.stored, text) << c.text;
  }
}

TEST(MessageHeader, UpperCaseInPlace) {
  // An array, not a pointer to a literal, because the name is changed in place.
  char name[] = "sysop o'brien \xE9t\xE9";
  upperCaseName(name);
  EXPECT_STREQ("SYSOP O'BRIEN \xE9T\xE9", name);
}

}  // namespace
}  // namespace velmora
