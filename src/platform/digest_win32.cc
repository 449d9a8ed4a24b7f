// SHA-256 on Windows from the system's CNG (BCrypt), behind digest.h; the
// hex form is digest.cc's.
#include "platform/digest.h"

#include "platform/win32.h"

#include <bcrypt.h>

namespace velmora {

namespace {

// One hash object from the system's SHA-256 provider, released at the end.
class Sha256 {
 public:
  // A failed step leaves hash_ null rather than throwing; add and finish then return false, so
  // callers test only those two.
  Sha256() {
    if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
      algorithm_ = nullptr;
      return;
    }
    if (BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0) hash_ = nullptr;
  }
  ~Sha256() {
    // The hash goes before the provider it was created from.
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  // A copy would release the same two handles a second time.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool add(const void* bytes, std::size_t count) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    while (hash_ && count > 0) {
      // BCryptHashData counts in a 32-bit ULONG, so long input goes in pieces of at most 1 GiB:
      // 2.5 GiB takes three calls.
      ULONG piece = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
      if (BCryptHashData(hash_, const_cast<PUCHAR>(at), piece, 0) < 0) return false;
      at += piece;
      count -= piece;
    }
    return hash_ != nullptr;
  }

  bool finish(Digest* digest) {
    return hash_ && BCryptFinishHash(hash_, digest->bytes, kDigestSize, 0) >= 0;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Digest digestOf(const void* bytes, std::size_t count) {
  Digest digest;
  Sha256 sha;
  if (!sha.add(bytes, count) || !sha.finish(&digest)) digest = Digest{};
  return digest;
}

bool digestOfFile(FileHandle file, Digest* digest) {
  if (file == kNoFile) return false;
  Sha256 sha;
  unsigned char block[65536];
  for (;;) {
    long got = readFile(file, block, sizeof block);
    if (got < 0) return false;
    if (got > 0 && !sha.add(block, static_cast<std::size_t>(got))) return false;
    // A block not filled counts as the end of the file; a length that is an exact multiple of
    // 65536 takes one more read, which returns 0.
    if (static_cast<std::size_t>(got) < sizeof block) break;
  }
  return sha.finish(digest);
}

}  // namespace velmora
