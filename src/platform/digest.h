// Content digests: SHA-256, so that two inputs with the same digest can be
// taken for the same content (a journal skips a message on it). SHA-256 is
// collision resistant: no two different texts with one digest are known or
// can be made, where a fast checksum (CRC, xxHash) lets anyone who writes a
// file make one that passes for another. On this host it comes from
// libmd; a Windows build puts BCrypt's SHA-256 behind the same
// three functions.
#pragma once

#include <cstddef>

#include "platform/files.h"

namespace velmora {

constexpr std::size_t kDigestSize = 32;
/// The digest as lower-case hex digits and a zero byte.
constexpr std::size_t kDigestHexSize = 2 * kDigestSize + 1;

struct Digest {
  unsigned char bytes[kDigestSize] = {};
};

/// The SHA-256 of `count` bytes.
Digest digestOf(const void* bytes, std::size_t count);

/// The SHA-256 of what `file` holds from its current position to its end.
/// False when a read fails.
bool digestOfFile(FileHandle file, Digest* digest);

/// `digest` as 64 lower-case hex digits, zero-terminated, in `hex`.
void digestToHex(const Digest& digest, char hex[kDigestHexSize]);

}  // namespace velmora
