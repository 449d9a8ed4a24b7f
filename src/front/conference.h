// Conference numbers in place of the message base path.
#pragma once

#include <cstdint>

namespace velmora {

/// Record sizes of the board's conference tables and where the message base
/// path lies in each record.
constexpr std::int64_t kRnetconfRecordSize = 80;
constexpr std::int64_t kRnetconfPathOffset = 12;
constexpr std::int64_t kConfinfoRecordSize = 473;
constexpr std::int64_t kConfinfoPathOffset = 20;  ///< a length byte, then the path
constexpr std::int64_t kCnamesPathOffset = 33;     ///< in CNAMES.@@@ and CNAMES.$$$
constexpr std::int64_t kCnamesDollarRecordSize = 568;
/// Width of the fixed path fields of RNETCONF and the CNAMES files.
constexpr int kTablePathLength = 29;

/// Replaces `messageBasePath` (80 bytes, holding the word as typed) with the
/// path the board's conference tables give for conference `number`: RNETCONF,
/// CONFINFO, CNAMES.@@@, CNAMES.$$$, in that order; the first that exists and
/// is long enough decides. Leaves it as typed when no table is usable.
/// Reports nothing.
void lookupConference(std::uint32_t number, char* messageBasePath);

}  // namespace velmora
