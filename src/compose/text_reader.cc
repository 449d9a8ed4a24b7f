#include "compose/text_reader.h"

#include <cstdlib>

namespace velmora {

MessageFields messageFields;

// Placeholders until the reader lands.
std::uint32_t readTextPart(const char*, std::uint32_t) { std::abort(); }
void readCcListFile(const char*) { std::abort(); }

}  // namespace velmora
