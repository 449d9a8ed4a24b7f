#include "msgbase/mbf.h"

#include <climits>

namespace velmora {

std::int32_t mbfToLong(const std::uint8_t bytes[kMbfSize]) {
  int exponent = bytes[3];
  if (exponent == 0) return 0;
  bool negative = (bytes[2] & 0x80) != 0;
  std::uint32_t mantissa = (static_cast<std::uint32_t>(bytes[2] | 0x80) << 16) |
                           (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
  int shift = exponent - 152;
  if (shift > 7) {
    // 2^31 or more: outside the 32-bit range; only a damaged file holds one.
    return negative ? INT32_MIN : INT32_MAX;
  }
  std::uint32_t magnitude;
  if (shift >= 0) {
    magnitude = mantissa << shift;
  } else if (shift > -24) {
    magnitude = mantissa >> -shift;
  } else {
    magnitude = 0;
  }
  if (magnitude > static_cast<std::uint32_t>(INT32_MAX)) {
    // Exactly 2^31 with the sign set is INT32_MIN; unsigned 2^31 saturates.
    return negative ? INT32_MIN : INT32_MAX;
  }
  std::int32_t value = static_cast<std::int32_t>(magnitude);
  return negative ? -value : value;
}

bool mbfIsCount(const std::uint8_t bytes[kMbfSize]) {
  int exponent = bytes[3];
  if (exponent == 0) return true;
  if ((bytes[2] & 0x80) != 0) return false;
  // The bits of the 24-bit mantissa below the binary point must be zero.
  int fraction = 152 - exponent;
  if (fraction <= 0) return true;
  if (fraction >= 24) return false;
  std::uint32_t mantissa = (static_cast<std::uint32_t>(bytes[2] | 0x80) << 16) |
                           (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
  return (mantissa & ((std::uint32_t{1} << fraction) - 1)) == 0;
}

void longToMbf(std::int32_t value, std::uint8_t bytes[kMbfSize]) {
  if (value == 0) {
    bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    return;
  }
  bool negative = value < 0;
  std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                                     : static_cast<std::uint64_t>(value);
  int exponent = 152;
  // Above 2^24 - 1 the mantissa cannot hold every bit: round to nearest.
  while (magnitude >= (1u << 24)) {
    std::uint64_t rounded = (magnitude + 1) >> 1;
    magnitude = rounded;
    ++exponent;
  }
  while (magnitude < (1u << 23)) {
    magnitude <<= 1;
    --exponent;
  }
  bytes[0] = static_cast<std::uint8_t>(magnitude & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((magnitude >> 8) & 0xFF);
  bytes[2] = static_cast<std::uint8_t>(((magnitude >> 16) & 0x7F) | (negative ? 0x80 : 0x00));
  bytes[3] = static_cast<std::uint8_t>(exponent);
}

}  // namespace velmora
