#include "platform/digest.h"

#ifndef _WIN32
#include <openssl/evp.h>

#include <memory>
#endif

namespace velmora {

// SHA-256 on Windows is in digest_win32.cc.
#ifndef _WIN32
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Digest digestOf(const void* bytes, std::size_t count) {
  Digest digest;
  unsigned int length = 0;
  EVP_Digest(bytes, count, digest.bytes, &length, EVP_sha256(), nullptr);
  return digest;
}

bool digestOfFile(FileHandle file, Digest* digest) {
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  unsigned char block[65536];
  for (;;) {
    long got = readFile(file, block, sizeof block);
    if (got < 0) return false;
    if (got > 0 && EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(got)) != 1) {
      return false;
    }
    if (static_cast<std::size_t>(got) < sizeof block) break;
  }
  unsigned int length = 0;
  return EVP_DigestFinal_ex(context.get(), digest->bytes, &length) == 1 && length == kDigestSize;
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
