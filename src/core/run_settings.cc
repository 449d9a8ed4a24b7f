/*
 * Cuts text to fit a fixed field: size 26 keeps 25 characters and the terminator.
 */
#include "core/run_settings.h"

#include <cstring>

namespace velmora {

void copyField(char* field, int size, const char* text) {
  if (size <= 0) return;
  std::size_t length = std::strlen(text);
  if (length > static_cast<std::size_t>(size - 1)) length = static_cast<std::size_t>(size - 1);
  // memmove permits `text` to overlap `field`.
  std::memmove(field, text, length);
  field[length] = '\0';
}

}  // namespace velmora
