#include "compose/capture_reader.h"

#include <cstdlib>

namespace velmora {

// Placeholder until the reader lands.
std::uint32_t readCapturedMessage(const char*, std::uint32_t) { std::abort(); }

}  // namespace velmora
