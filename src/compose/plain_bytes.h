// The fast part of the line clean-up: finding, eight bytes at a time, the
// first byte cleanLine may change.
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
#pragma once

#include <cstddef>

namespace velmora {

/// The index from `i` on of the first byte below 0x20 or 0xFF, or of a
/// byte before it, looking at bytes `i` to `end` - 1; the byte at `end` - 1
/// must be one (cleanLine's terminating zero), and `end` - 1 is returned at
/// the latest.
std::size_t plainBytesEnd(const char* line, std::size_t i, std::size_t end);

/// The same search one byte at a time: the index of the first byte below
/// 0x20 or 0xFF from `i` on, `end` - 1 at the latest.
std::size_t firstChangeable(const char* line, std::size_t i, std::size_t end);

}  // namespace velmora
