#include "answer/caller_log.h"

#include <cstdlib>

namespace velmora {

// Placeholder until the caller log reader lands.
void appendCallerLogs() { std::abort(); }

}  // namespace velmora
