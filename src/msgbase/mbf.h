// Microsoft Binary Format single-precision numbers, the number format of
// every field of the message base and its index.
//
// Byte 0-1: mantissa bits 0-15; byte 2: bit 7 sign, bits 0-6 mantissa bits
// 16-22; byte 3: exponent E. E = 0 is zero; otherwise the value is
// (-1)^sign * (2^23 + bits 0-22) * 2^(E - 152).
#pragma once

#include <cstdint>

namespace velmora {

/// Four bytes in file order.
constexpr int kMbfSize = 4;

/// The whole number an MBF value holds, truncated toward zero. Magnitudes of
/// 2^31 or more (exponent above 159, only in a damaged file) give
/// INT32_MIN or INT32_MAX by sign.
std::int32_t mbfToLong(const std::uint8_t bytes[kMbfSize]);

/// Whether an MBF value is a count or a message number as a board writes
/// one: a whole number, zero or positive. A fraction (0.5 reads as 0) or a
/// negative value comes only from a damaged file.
bool mbfIsCount(const std::uint8_t bytes[kMbfSize]);

/// Writes the MBF form of `value`; exact for magnitudes below 2^24, rounded
/// to the 24-bit mantissa above.
void longToMbf(std::int32_t value, std::uint8_t bytes[kMbfSize]);

}  // namespace velmora
