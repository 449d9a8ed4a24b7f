// SHA-256 from libmd: a few plain functions in a small shared library, with
// nothing to set up when the program starts. The POSIX half of digest.cc.
#include <cstdint>
#include <sha2.h>

#include "platform/digest.h"

namespace velmora {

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

}  // namespace velmora
