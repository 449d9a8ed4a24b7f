// Upper case for the letters of code page 437 that have an upper-case form
// in the code page: the accented letters of the languages a board's callers
// wrote in (ä Ä, ö Ö, ü Ü, é É, å Å, æ Æ, ñ Ñ, ç Ç). The other accented
// letters (à, è, ï, ...) have none there and stay as they are.
#pragma once

#include <cstdint>

namespace velmora {

/// The upper-case form of a code page 437 byte: a-z as capitals, the eight
/// accented letters as their capitals, every other byte unchanged.
unsigned char upperCaseCodePage437(unsigned char byte);

/// Upper-cases a zero-terminated code page 437 name in place with
/// upperCaseCodePage437, byte by byte; a null name is left alone.
void upperCaseCodePage437Name(char* name);

/// The upper-case form of a Unicode character by the same table: a-z, and
/// the eight accented letters (U+00E4 as U+00C4, ...); every other
/// character unchanged.
std::uint32_t upperCaseCodePage437Letter(std::uint32_t codePoint);

}  // namespace velmora
