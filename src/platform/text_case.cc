/*
 * Compares texts byte by byte, folding both sides to ASCII capitals.
 */
#include "platform/text_case.h"

namespace velmora {

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (upperAscii(*a) != upperAscii(*b)) return false;
  }
  return *a == *b;
}

}  // namespace velmora
