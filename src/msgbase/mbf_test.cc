/*
 * Checks integers converted to four-byte MBF values and back, and the test that tells whole,
 * non-negative values from others. Literal byte tables fix the stored form, since a round trip
 * alone would also pass if both directions shared the same mistake. The remaining tests cover
 * truncation, every integer whose magnitude fits the 24-bit mantissa, and the rounding and
 * saturation beyond it.
 */
#include "msgbase/mbf.h"

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct MbfCase {
  std::int32_t value;
  std::uint8_t bytes[4];
};

// Worked row: 10 has exponent 0x84 = 132 and mantissa 0xA00000 once the implied top bit is set;
// shifting right by 152 - 132 = 20 gives 10.
TEST(Mbf, TableBothWays) {
  const MbfCase cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},          {1, {0x00, 0x00, 0x00, 0x81}},
      {3, {0x00, 0x00, 0x40, 0x82}},          {10, {0x00, 0x00, 0x20, 0x84}},
      {1000, {0x00, 0x00, 0x7A, 0x8A}},       {999999, {0xF0, 0x23, 0x74, 0x94}},
      {8388608, {0x00, 0x00, 0x00, 0x98}},    {16777215, {0xFF, 0xFF, 0x7F, 0x98}},
      {-1, {0x00, 0x00, 0x80, 0x81}},         {2, {0x00, 0x00, 0x00, 0x82}},
  };
  for (const auto& c : cases) {
    std::uint8_t out[4];
    longToMbf(c.value, out);
    EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.value;
    EXPECT_EQ(c.value, mbfToLong(c.bytes)) << c.value;
  }
}

// The sign is applied after the shift, so -2.5 becomes -2, where shifting a negative number would
// give -3.
TEST(Mbf, TruncatesTowardZero) {
  const MbfCase cases[] = {
      {2, {0x00, 0x00, 0x20, 0x82}},   // 2.5
      {-2, {0x00, 0x00, 0xA0, 0x82}},  // -2.5
      {0, {0x00, 0x00, 0x00, 0x80}},   // 0.5
      {0, {0xFF, 0xFF, 0xFF, 0x00}},   // exponent 0 is zero, sign or not
      {0, {0x12, 0x34, 0x56, 0x10}},   // tiny
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, mbfToLong(c.bytes));
}

TEST(Mbf, CountsAreWholeAndNotNegative) {
  const struct {
    std::uint8_t bytes[4];
    bool count;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, true},   // 0
      {{0xFF, 0xFF, 0xFF, 0x00}, true},   // exponent 0 is zero, sign or not
      {{0x00, 0x00, 0x00, 0x81}, true},   // 1
      {{0xF0, 0x23, 0x74, 0x94}, true},   // 999999
      {{0xFF, 0xFF, 0x7F, 0x98}, true},   // 16777215
      {{0x00, 0x00, 0x00, 0xA0}, true},   // 2^31, whole though out of range
      {{0x00, 0x00, 0x00, 0x80}, false},  // 0.5
      {{0x00, 0x00, 0x20, 0x82}, false},  // 2.5
      {{0x01, 0x00, 0x00, 0x98}, true},   // 8388609
      {{0x01, 0x00, 0x00, 0x97}, false},  // 4194304.5
      {{0x12, 0x34, 0x56, 0x10}, false},  // tiny
      {{0x00, 0x00, 0x80, 0x81}, false},  // -1
      {{0x00, 0x00, 0xC0, 0x82}, false},  // -3
  };
  int row = 0;
  for (const auto& c : cases) EXPECT_EQ(c.count, mbfIsCount(c.bytes)) << "row " << row++;
  for (std::int32_t v : {0, 1, 2, 3, 4, 1000, 999999, 16777215}) {
    std::uint8_t bytes[4];
    longToMbf(v, bytes);
    EXPECT_TRUE(mbfIsCount(bytes)) << v;
  }
}

TEST(Mbf, RoundTripBelowTwoToTheTwentyFour) {
  // ASSERT ends the loop at the first mismatch, which keeps a failure from printing millions of
  // lines.
  for (std::int32_t v = -(1 << 24) + 1; v < (1 << 24); ++v) {
    std::uint8_t bytes[4];
    longToMbf(v, bytes);
    ASSERT_EQ(v, mbfToLong(bytes));
  }
}

TEST(Mbf, OutOfRangeIsBounded) {
  const std::uint8_t huge[4] = {0, 0, 0x00, 0xFF};
  const std::uint8_t hugeNegative[4] = {0, 0, 0x80, 0xFF};
  EXPECT_EQ(INT32_MAX, mbfToLong(huge));
  EXPECT_EQ(INT32_MIN, mbfToLong(hugeNegative));
  // 2^31 - 128 is the largest value the format holds below 2^31.
  const std::uint8_t top[4] = {0xFF, 0xFF, 0x7F, 0x9F};
  // 0xFFFFFF shifted left by 159 - 152 = 7.
  EXPECT_EQ(2147483520, mbfToLong(top));
  std::uint8_t bytes[4];
  longToMbf(INT32_MAX, bytes);  // rounds to 2^31
  // Rounding up carries through to 2^23 after eight halvings: exponent 152 + 8 = 160.
  EXPECT_EQ(0xA0, bytes[3]);
  longToMbf(INT32_MIN, bytes);
  EXPECT_EQ(INT32_MIN, mbfToLong(bytes));
  longToMbf(16777217, bytes);  // rounds to the 24-bit mantissa
  // Halved with rounding to 8388609, then doubled on reading.
  EXPECT_EQ(16777218, mbfToLong(bytes));
}

}  // namespace
}  // namespace velmora
