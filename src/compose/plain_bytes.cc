/*
 * Plain byte-by-byte scan and copy that the tests hold the faster inline forms to.
 */
#include "compose/plain_bytes.h"

namespace velmora {

std::size_t firstChangeable(const char* line, std::size_t i, std::size_t end) {
  for (; i + 1 < end; ++i) {
    if (plain_bytes::isChangeable(static_cast<unsigned char>(line[i]))) return i;
  }
  // Returned without being read; an `end` of 0 would wrap around.
  return end - 1;
}

std::size_t copyThroughLineFeedPlain(char* to, const char* from, std::size_t span,
                                     std::size_t* changeable) {
  // `span` is no valid index, so it marks "none yet".
  std::size_t first = span;
  for (std::size_t i = 0; i < span; ++i) {
    to[i] = from[i];
    if (first == span && plain_bytes::isChangeable(static_cast<unsigned char>(from[i]))) first = i;
    if (from[i] == '\n') {
      *changeable = first;
      // "ab\r\n" gives `first` 2 and count 4.
      return i + 1;
    }
  }
  *changeable = first;
  return span;
}

}  // namespace velmora
