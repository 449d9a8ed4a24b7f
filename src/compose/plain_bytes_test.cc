#include "compose/plain_bytes.h"

#include <bit>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// On random lines, from every start, the eight-at-a-time search passes no
// byte the plain search stops at, and on a machine that keeps the first
// byte lowest it stops at the same byte for a search from the line's start
// over eight bytes or more. (From inside a line the last eight bytes are
// read whole, and a borrow from a byte already passed may stop it short.)
TEST(PlainBytes, SameAsOneByteAtATime) {
  const std::string special = {'\0', '\x01', '\x09', '\x0A', '\x0D', '\x1A', '\x1F',
                               ' ',  '\x7F', '\x80', '\xE3', '\xFE', '\xFF'};
  unsigned seed = 4242;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = next() % 40;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly plain bytes, so that runs longer than eight come up.
      std::size_t pick = next() % (8 * special.size());
      line += pick < special.size() ? special[pick] : static_cast<char>('a' + pick % 26);
    }
    line += '\0';  // the terminating zero, itself a byte the search stops at
    for (std::size_t from = 0; from < line.size(); ++from) {
      std::size_t plain = firstChangeable(line.data(), from, line.size());
      std::size_t fast = plainBytesEnd(line.data(), from, line.size());
      ASSERT_LE(fast, plain) << "round " << round << " from " << from;
      ASSERT_GE(fast, from);
      if (std::endian::native == std::endian::little && line.size() >= 8 && from == 0) {
        ASSERT_EQ(plain, fast) << "round " << round << " from " << from;
      }
    }
  }
}

// On random blocks, for every start and span, the copy eight bytes at a
// time takes the same bytes as the one a byte at a time, writes the same
// copy, and names the same first changeable byte.
TEST(PlainBytes, CopyThroughLineFeedSameAsOneByteAtATime) {
  const std::string special = {'\x01', '\x09', '\x0A', '\x0D', '\x1A', '\x1F', ' ',
                               '\x7F', '\x80', '\xE3', '\xFE', '\xFF'};
  unsigned seed = 2626;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string block;
    std::size_t size = next() % 48;
    for (std::size_t i = 0; i < size; ++i) {
      std::size_t pick = next() % (6 * special.size());
      block += pick < special.size() ? special[pick] : static_cast<char>('a' + pick % 26);
    }
    for (std::size_t from = 0; from <= block.size(); ++from) {
      for (std::size_t span = 0; from + span <= block.size(); ++span) {
        std::string fast(span, '#'), plain(span, '#');
        std::size_t fastFirst = 99, plainFirst = 98;
        std::size_t fastCount = copyThroughLineFeed(fast.data(), block.data() + from, span, &fastFirst);
        std::size_t plainCount = copyThroughLineFeedPlain(plain.data(), block.data() + from, span, &plainFirst);
        ASSERT_EQ(plainCount, fastCount) << "round " << round << " from " << from << " span " << span;
        ASSERT_EQ(plainFirst, fastFirst) << "round " << round << " from " << from << " span " << span;
        ASSERT_EQ(plain.substr(0, plainCount), fast.substr(0, fastCount)) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
