#include "platform/cp437_case.h"

#include "platform/charset.h"

namespace velmora {

namespace {

struct CasePair {
  unsigned char lower, upper;
};

// The code page's lower-case letters that it also holds in upper case.
constexpr CasePair kAccentedPairs[] = {
    {0x84, 0x8E},  // ä Ä
    {0x94, 0x99},  // ö Ö
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0xA4, 0xA5},  // ñ Ñ
    {0x87, 0x80},  // ç Ç
};

}  // namespace

unsigned char upperCaseCodePage437(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 'a' + 'A');
  for (const CasePair& pair : kAccentedPairs) {
    if (byte == pair.lower) return pair.upper;
  }
  return byte;
}

void upperCaseCodePage437Name(char* name) {
  if (!name) return;
  unsigned char* at = reinterpret_cast<unsigned char*>(name);
  while (*at) {
    // A name typed on the command line (-t, -f) stays UTF-8; its
    // characters are left whole, as their continuation bytes would be
    // taken for accented letters (the 0xA4 of "ä" for "ñ").
    std::size_t length = utf8SequenceLength(*at);
    if (length > 0 && isUtf8Character(at, length)) {
      at += length;
      continue;
    }
    *at = upperCaseCodePage437(*at);
    ++at;
  }
}

}  // namespace velmora
