#include "compose/plain_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

// Marks the bytes of `x` that are below 0x20 or are 0xFF with their top
// bit: a byte below n sets its top bit in (x - n) & ~x, a byte 0xFF is a
// zero of ~x. A borrow can mark a byte above a marked one, never one below
// it, so the lowest mark is always a true one.
std::uint64_t controlOrFFMarks(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  return (((x - kOnes * 0x20) & ~x) | ((~x - kOnes) & x)) & kHighs;
}

}  // namespace

// Bytes `i` to `end` are looked at eight at a time, the last one at
// `end` - 1 being marked. On a machine that keeps the first byte lowest the
// lowest mark tells which byte it is, and the last eight bytes are read as
// one, the ones already passed shifted out; elsewhere the search stops at
// the first eight with a mark.
std::size_t plainBytesEnd(const char* line, std::size_t i, std::size_t end) {
  constexpr std::size_t kEight = sizeof(std::uint64_t);
  constexpr bool kLowFirst = std::endian::native == std::endian::little;
  while (i + kEight <= end) {
    std::uint64_t eight;
    std::memcpy(&eight, line + i, sizeof eight);
    std::uint64_t marks = controlOrFFMarks(eight);
    if (marks != 0) {
      if constexpr (kLowFirst) i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      return i;
    }
    i += kEight;
  }
  if constexpr (kLowFirst) {
    if (i < end && end >= kEight) {
      std::uint64_t eight;
      std::memcpy(&eight, line + end - kEight, sizeof eight);
      std::uint64_t marks = controlOrFFMarks(eight) >> (8 * (i - (end - kEight)));
      // The zero at end - 1 is marked, so marks is never 0 here.
      if (marks != 0) i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  return i;
}

std::size_t firstChangeable(const char* line, std::size_t i, std::size_t end) {
  for (; i + 1 < end; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0xFF) return i;
  }
  return end - 1;
}

}  // namespace velmora
