#include "platform/digest.h"

#include <cstdint>

#ifndef _WIN32
#include <sha2.h>
#endif

namespace velmora {

// SHA-256 on Windows is in digest_win32.cc. Here it is libmd's: a few
// plain functions in a small shared library, with nothing to set up when the
// program starts.
#ifndef _WIN32
static_assert(SHA256_DIGEST_LENGTH == kDigestSize);

Digest digestOf(const void* bytes, std::size_t count) {
  Digest digest;
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, static_cast<const std::uint8_t*>(bytes), count);
  SHA256Final(digest.bytes, &context);
  return digest;
}

bool digestOfFile(FileHandle file, Digest* digest) {
  SHA2_CTX context;
  SHA256Init(&context);
  unsigned char block[65536];
  for (;;) {
    long got = readFile(file, block, sizeof block);
    if (got < 0) return false;
    if (got > 0) SHA256Update(&context, block, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof block) break;
  }
  SHA256Final(digest->bytes, &context);
  return true;
}

#endif

void digestToHex(const Digest& digest, char hex[kDigestHexSize]) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    hex[2 * i] = kDigits[digest.bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[digest.bytes[i] & 0x0F];
  }
  hex[2 * kDigestSize] = '\0';
}

}  // namespace velmora
