#include "front/conference.h"

namespace velmora {

// Placeholder until the lookup lands: nothing is found.
void lookupConference(std::uint32_t, char*) {}

}  // namespace velmora
