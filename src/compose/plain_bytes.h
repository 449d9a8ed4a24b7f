// The fast parts of reading and cleaning a line: finding, eight bytes at a
// time, the first byte cleanLine may change, and copying a line up to its
// line feed while noting that byte on the way.
//
// Invariant: plainBytesEnd(line, i, end) never passes a byte below 0x20 or
// 0xFF. Every byte from `i` up to the index it returns is 0x20 to 0xFE, so
// cleanLine leaves it as it is; on a machine that keeps the first byte of a
// word lowest (x86, ARM) a search from a line's start over eight bytes or
// more stops exactly at the first control byte or 0xFF; otherwise it may
// stop short (a line under eight bytes, a machine of the other byte order,
// or a borrow from a byte already passed in the last eight read whole), and
// the caller goes on byte by byte. firstChangeable is the plain form of
// the same search, one byte at a time; the test holds the two together on
// random lines.
//
// copyThroughLineFeed and copyThroughLineFeedPlain likewise: the same bytes
// copied, the same count, and the same first changeable byte, the one eight
// bytes at a time, the other one byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace plain_bytes {

// Marks the bytes of `x` that are below 0x20 or are 0xFF with their top
// bit: a byte below n sets its top bit in (x - n) & ~x, a byte 0xFF is a
// zero of ~x. A borrow can mark a byte above a marked one, never one below
// it, so the lowest mark is always a true one.
constexpr std::uint64_t controlOrFFMarks(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  return (((x - kOnes * 0x20) & ~x) | ((~x - kOnes) & x)) & kHighs;
}

constexpr bool isChangeable(unsigned char c) { return c < 0x20 || c == 0xFF; }

inline constexpr bool kLowFirst = std::endian::native == std::endian::little;

}  // namespace plain_bytes

/// The index from `i` on of the first byte below 0x20 or 0xFF, or of a
/// byte before it, looking at bytes `i` to `end` - 1; the byte at `end` - 1
/// must be one (cleanLine's terminating zero), and `end` - 1 is returned at
/// the latest.
///
/// Bytes `i` to `end` are looked at eight at a time, the last one at
/// `end` - 1 being marked. On a machine that keeps the first byte lowest the
/// lowest mark tells which byte it is, and the last eight bytes are read as
/// one, the ones already passed shifted out; elsewhere the search stops at
/// the first eight with a mark. Inline: cleanLine calls it for every line.
inline std::size_t plainBytesEnd(const char* line, std::size_t i, std::size_t end) {
  constexpr std::size_t kEight = sizeof(std::uint64_t);
  while (i + kEight <= end) {
    std::uint64_t eight;
    std::memcpy(&eight, line + i, sizeof eight);
    std::uint64_t marks = plain_bytes::controlOrFFMarks(eight);
    if (marks != 0) {
      if constexpr (plain_bytes::kLowFirst) i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      return i;
    }
    i += kEight;
  }
  if constexpr (plain_bytes::kLowFirst) {
    if (i < end && end >= kEight) {
      std::uint64_t eight;
      std::memcpy(&eight, line + end - kEight, sizeof eight);
      std::uint64_t marks = plain_bytes::controlOrFFMarks(eight) >> (8 * (i - (end - kEight)));
      // The zero at end - 1 is marked, so marks is never 0 here.
      if (marks != 0) i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  return i;
}

/// The same search one byte at a time: the index of the first byte below
/// 0x20 or 0xFF from `i` on, `end` - 1 at the latest.
std::size_t firstChangeable(const char* line, std::size_t i, std::size_t end);

/// Copies the bytes of `from` up to and including its first line feed, at
/// most `span` of them, to `to` (which holds `span` bytes); returns how many
/// it copied. `*changeable` becomes the index of the first byte copied that
/// is below 0x20 or 0xFF (the line feed itself at the latest), or the count
/// when there is none.
///
/// Sixteen bytes at a time where the machine has SSE2, then eight at a
/// time: a word without a mark is copied whole; at a mark
/// (on a machine that keeps the first byte lowest, the lowest is the first
/// changeable byte) the copy goes on behind it unless it is the line feed.
/// The last bytes, fewer than eight, go one at a time. Inline: the line
/// reader calls it for every line.
inline std::size_t copyThroughLineFeed(char* to, const char* from, std::size_t span,
                                       std::size_t* changeable) {
  constexpr std::size_t kEight = sizeof(std::uint64_t);
  std::size_t first = span;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Where the machine has them, sixteen bytes at a time: a byte c is
  // changeable exactly when c + 1 (0xFF wrapping to 0) is at most 0x20.
  const __m128i one = _mm_set1_epi8(1), top = _mm_set1_epi8(0x20);
  while (i + 16 <= span) {
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), sixteen);
    __m128i next = _mm_add_epi8(sixteen, one);
    unsigned marks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(next, top), next)));
    // Every mark here is a true one: the marks of one load are taken in
    // turn (a CR/LF ending is two), and the load behind them comes next.
    for (; marks != 0; marks &= marks - 1) {
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marks));
      if (first == span) first = at;
      if (from[at] == '\n') {
        *changeable = first;
        return at + 1;
      }
    }
    i += 16;
  }
#endif
  if constexpr (plain_bytes::kLowFirst) {
    while (i + kEight <= span) {
      std::uint64_t eight;
      std::memcpy(&eight, from + i, sizeof eight);
      // The whole word fits: i + 8 <= span.
      std::memcpy(to + i, &eight, sizeof eight);
      std::uint64_t marks = plain_bytes::controlOrFFMarks(eight);
      if (marks == 0) {
        i += kEight;
        continue;
      }
      std::size_t at = i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      if (first == span) first = at;
      i = at + 1;
      if (from[at] == '\n') {
        *changeable = first;
        return i;
      }
    }
  }
  for (; i < span; ++i) {
    char c = from[i];
    to[i] = c;
    if (plain_bytes::isChangeable(static_cast<unsigned char>(c)) && first == span) first = i;
    if (c == '\n') {
      *changeable = first;
      return i + 1;
    }
  }
  *changeable = first;
  return span;
}

/// The same copy one byte at a time.
std::size_t copyThroughLineFeedPlain(char* to, const char* from, std::size_t span,
                                     std::size_t* changeable);

}  // namespace velmora
