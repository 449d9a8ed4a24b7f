/*
 * Tests the date conversions and the record layout against fixed values and against a base and
 * index stored as fixtures. Dates are taken to day numbers and back, including the edges of the
 * two-digit century and of the 16-bit range. Records are decoded, encoded again and also rebuilt
 * from their message headers, and all three have to agree byte for byte.
 */
#include "msgbase/idx_record.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

TEST(IdxRecord, HeaderDatesToDayNumbers) {
  const struct {
    const char* date;
    std::uint16_t day;
  } cases[] = {
      {"04-05-24", 45386},  // the board's own base
      {"01-01-00", 36525},  // 2000-01-01
      {"12-31-99", 36524},  // 1999-12-31: the day before
      {"02-29-00", 36584},  // 2000 is a leap year
      {"03-01-00", 36585},
      {"12-31-78", 65379},  // the last year read as 20yy
      {"01-01-79", 28855},  // the first year read as 19yy
      {"06-06-79", 29011},
      {"02-29-24", 45350},
      {"02-30-24", 0},      // no calendar day
      {"13-01-24", 0},
      {"00-10-24", 0},
      {"04-00-24", 0},
      {"4-5-24  ", 0},      // not two digits each
      {"", 0},
  };
  for (const auto& c : cases) {
    // Zero-filled and not terminated, like the header's own field; the empty case therefore tests
    // eight zero bytes.
    char field[8] = {};
    std::memcpy(field, c.date, std::strlen(c.date));
    EXPECT_EQ(c.day, idxDayOfHeaderDate(field, sizeof field)) << c.date;
    // Day 0 stands for all bad dates alike, so only real days can be turned back into their text.
    if (c.day != 0) {
      char back[9];
      idxHeaderDateOfDay(c.day, back);
      EXPECT_STREQ(c.date, back);
    }
  }
  EXPECT_EQ(0, idxDayOfHeaderDate("04-05-24", 7));  // a field shorter than 8
}

TEST(IdxRecord, TwoDigitYearsAndTheDayRange) {
  const int years[][2] = {{0, 2000}, {24, 2024}, {78, 2078}, {79, 1979}, {99, 1999}};
  for (const auto& y : years) EXPECT_EQ(y[1], idxFullYear(y[0])) << y[0];
  EXPECT_EQ(1, idxDayOfDate(1900, 1, 1));
  // 31 + 28 + 1 = 60; with a leap day it would be 61.
  EXPECT_EQ(60, idxDayOfDate(1900, 3, 1));  // 1900 is no leap year
  EXPECT_EQ(0, idxDayOfDate(1900, 2, 29));
  EXPECT_EQ(65535, idxDayOfDate(2079, 6, 5));
  EXPECT_EQ(0, idxDayOfDate(2079, 6, 6));
  EXPECT_EQ(0, idxDayOfDate(1899, 12, 31));
  int year = 0, month = 0, day = 0;
  EXPECT_FALSE(idxDateOfDay(0, &year, &month, &day));
  // Starts non-empty to show that day 0 overwrites the buffer with an empty string.
  char none[9] = "x";
  idxHeaderDateOfDay(0, none);
  EXPECT_STREQ("", none);
  // Every day number reads back as the day it came from.
  for (std::uint32_t n = 1; n <= 0xFFFF; ++n) {
    // ASSERT stops at the first bad day, where EXPECT could report thousands.
    ASSERT_TRUE(idxDateOfDay(static_cast<std::uint16_t>(n), &year, &month, &day));
    ASSERT_EQ(n, idxDayOfDate(year, month, day)) << year << "-" << month << "-" << day;
  }
}

TEST(IdxRecord, TheBoardsRecordsDecodeAndEncodeBack) {
  std::string fixture = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/pcboard-base/TEST";
  std::string idx = testing::readWholeFile(fixture + ".IDX");
  std::string base = testing::readWholeFile(fixture);
  // The loop reads four records of 64 bytes, so a shorter file must end the test here.
  ASSERT_EQ(256u, idx.size());
  const char statuses[] = {'%', ' ', '$', ' '};
  for (int i = 0; i < 4; ++i) {
    const auto* stored = reinterpret_cast<const std::uint8_t*>(idx.data() + i * 64);
    IdxRecord r = decodeIdxRecord(stored);
    // Offsets 128, 384, 640 and 896 are blocks 2, 4, 6 and 8: the headers lie two blocks apart.
    EXPECT_EQ(128 + 256 * i, r.offset);
    EXPECT_EQ(i + 1, r.number);
    EXPECT_EQ(std::string(i == 0 ? "SYSOP" : "ALL").append(i == 0 ? 20 : 22, ' '),
              std::string(reinterpret_cast<char*>(r.receiver), 25));
    EXPECT_EQ("SYSOP" + std::string(20, ' '), std::string(reinterpret_cast<char*>(r.sender), 25));
    EXPECT_EQ(statuses[i], r.status);
    EXPECT_EQ(45386, r.date);
    std::uint8_t out[64];
    encodeIdxRecord(r, out);
    EXPECT_EQ(0, std::memcmp(stored, out, 64)) << "record " << i;
    // The record the board wrote is the one its message header gives.
    const auto* header = reinterpret_cast<const std::uint8_t*>(base.data() + r.offset);
    // Offset / 128 + 1 turns the byte offset back into a block number: 128 gives block 2. This
    // works because none of the four offsets is negative.
    encodeIdxRecord(idxRecordOfMessage(header, r.offset / 128 + 1), out);
    EXPECT_EQ(0, std::memcmp(stored, out, 64)) << "record " << i;
  }
}

TEST(IdxRecord, KilledMessagesAndLargeValues) {
  std::uint8_t header[128];
  buildMessageHeader(header, "ALL", "SYSOP", "Hi", "12-31-99", "10:00", true, false);
  // Overwrites the number field with one that needs more than 16 bits, so the third stored byte is
  // tested too.
  longToMbf(70000, header + 1);
  header[120] = message_header::kKilled;
  IdxRecord r = idxRecordOfMessage(header, (1 << 24) - 1);
  // The largest block the index can hold: (2^24 - 2) * 128 = 2147483392, which still fits 32 bits,
  // negated because the message is killed.
  EXPECT_EQ(-(((1 << 24) - 2) * 128), r.offset);
  EXPECT_EQ(70000, r.number);
  EXPECT_EQ('*', r.status);
  EXPECT_EQ(36524, r.date);
  std::uint8_t out[64];
  // Filled with a pattern so that the zero bytes at 61-63 must come from the encoder.
  std::memset(out, 0xAA, sizeof out);
  encodeIdxRecord(r, out);
  // -2147483392 is 0x80000100 and 70000 is 0x00011170, both low byte first. The explicit length 8
  // keeps the zero bytes from ending the string.
  EXPECT_EQ(std::string("\x00\x01\x00\x80\x70\x11\x01\x00", 8), std::string(reinterpret_cast<char*>(out), 8));
  EXPECT_EQ(std::string(3, '\0'), std::string(reinterpret_cast<char*>(out + 61), 3));
  IdxRecord back = decodeIdxRecord(out);
  EXPECT_EQ(r.offset, back.offset);
  EXPECT_EQ(r.date, back.date);
  // The header is still marked killed, but an offset of 0 stays 0 when negated.
  EXPECT_EQ(0, idxRecordOfMessage(header, 0).offset);
}

}  // namespace
}  // namespace velmora
