// Conference numbers in place of the message base path.
#pragma once

#include <cstdint>

namespace velmora {

/// Replaces `messageBasePath` (80 bytes, holding the word as typed) with the
/// path the board's conference tables give for conference `number`: RNETCONF,
/// CONFINFO, CNAMES.@@@, CNAMES.$$$, in that order. Leaves it as typed when no
/// table is usable. Reports nothing.
void lookupConference(std::uint32_t number, char* messageBasePath);

}  // namespace velmora
