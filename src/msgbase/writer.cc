#include "msgbase/writer.h"

#include <cstdlib>

namespace velmora {

// Placeholder until the writer lands.
std::int32_t postMessage(char*, char*, const char*, const char*, const char*, bool, const char*,
                         char*, std::uint16_t, bool, bool) {
  std::abort();
}

}  // namespace velmora
