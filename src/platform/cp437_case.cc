#include "platform/cp437_case.h"

namespace velmora {

namespace {

struct CasePair {
  unsigned char lower, upper;        // in the code page
  std::uint32_t lowerCode, upperCode;  // in Unicode
};

// The code page's lower-case letters that it also holds in upper case.
constexpr CasePair kAccentedPairs[] = {
    {0x84, 0x8E, 0xE4, 0xC4},  // ä Ä
    {0x94, 0x99, 0xF6, 0xD6},  // ö Ö
    {0x81, 0x9A, 0xFC, 0xDC},  // ü Ü
    {0x82, 0x90, 0xE9, 0xC9},  // é É
    {0x86, 0x8F, 0xE5, 0xC5},  // å Å
    {0x91, 0x92, 0xE6, 0xC6},  // æ Æ
    {0xA4, 0xA5, 0xF1, 0xD1},  // ñ Ñ
    {0x87, 0x80, 0xE7, 0xC7},  // ç Ç
};

}  // namespace

unsigned char upperCaseCodePage437(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 'a' + 'A');
  for (const CasePair& pair : kAccentedPairs) {
    if (byte == pair.lower) return pair.upper;
  }
  return byte;
}

std::uint32_t upperCaseCodePage437Letter(std::uint32_t codePoint) {
  if (codePoint >= 'a' && codePoint <= 'z') return codePoint - 'a' + 'A';
  for (const CasePair& pair : kAccentedPairs) {
    if (codePoint == pair.lowerCode) return pair.upperCode;
  }
  return codePoint;
}

void upperCaseCodePage437Name(char* name) {
  if (!name) return;
  unsigned char* at = reinterpret_cast<unsigned char*>(name);
  // Every name is code page 437 by now (with VELMORA_CHARSET=utf-8 the
  // names typed in UTF-8 are converted before they are upper-cased), so
  // every byte is a character of its own.
  for (; *at; ++at) *at = upperCaseCodePage437(*at);
}

}  // namespace velmora
