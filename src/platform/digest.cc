/*
 * Writes each digest byte high nibble first, so 0x0A becomes "0a" and the text always has full
 * length.
 */
#include "platform/digest.h"

#include <cstdint>

namespace velmora {

void digestToHex(const Digest& digest, char hex[kDigestHexSize]) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    hex[2 * i] = kDigits[digest.bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[digest.bytes[i] & 0x0F];
  }
  hex[2 * kDigestSize] = '\0';
}

}  // namespace velmora
