// Writes, on standard output, the table that gives the Windows build the
// code page 437 forms of every character the POSIX build's conversion
// (glibc's IBM437 table and its transliterations) turns into something
// other than "?": the two builds then write the same bytes for the same
// UTF-8 text. Built and run by scripts/make-cp437-table.sh.
#include <cstdio>

#include "platform/charset.h"

namespace {

int encode(unsigned codePoint, unsigned char* bytes) {
  if (codePoint < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
  bytes[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
  bytes[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
  bytes[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace

int main() {
  std::printf(
      "// Made by scripts/make-cp437-table.sh from the POSIX build's conversion; do\n"
      "// not edit. Every character from U+0080 up whose code page 437 form is not\n"
      "// \"?\", in code point order: the form's length and bytes.\n");
  for (unsigned codePoint = 0x80; codePoint < 0x110000; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint < 0xE000) continue;
    unsigned char bytes[4];
    int length = encode(codePoint, bytes);
    char form[velmora::kMaxCodePage437Form];
    std::size_t n = velmora::utf8ToCodePage437(bytes, static_cast<std::size_t>(length), form);
    if (n == 1 && form[0] == '?') continue;
    std::printf("{0x%X, %zu, \"", codePoint, n);
    for (std::size_t i = 0; i < n; ++i) {
      std::printf("\\x%02X", static_cast<unsigned char>(form[i]));
    }
    std::printf("\"},\n");
  }
}
