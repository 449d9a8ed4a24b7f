// lookupConference over the four conference tables.
//
// Input: byte 0 the switches (bit 0 RNETCONF names the table file, bit 1
// RNETCONF names the folder that holds it, neither: unset; bit 2 CONFINFO
// set; bit 3 CNAMES set; bit 4 the conference number takes all 16 bits of
// bytes 1-2, otherwise 0 to 1023); bytes 1-2 the number (little-endian);
// the rest the tables RNETCONF, CONFINFO, CNAMES.@@@, CNAMES.$$$ and
// CNAMES.ADD, separated by "\0TABLE\0" (a table not given is not there).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "front/conference.h"
#include "core/run_settings.h"
#include "harness.h"

using namespace velmora;

namespace {

const char* const kTables[] = {"RNETCONF", "CONFINFO", "CNAMES.@@@", "CNAMES.$$$", "CNAMES.ADD"};
constexpr std::size_t kTableCount = sizeof kTables / sizeof kTables[0];

struct Lookup {
  std::uint32_t number;
  char* path;
  ConferenceSettings settings;
};

Status lookUp(void* context) {
  Lookup* lookup = static_cast<Lookup*>(context);
  lookup->settings = lookupConference(lookup->number, lookup->path);
  return Status();
}

void setOrUnset(const char* name, bool set, const std::string& value) {
  if (set) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  std::uint32_t number = data[1] | (data[2] << 8);
  if (!(flags & 16)) number &= 1023;

  std::vector<std::string> tables = fuzz::splitInput(data + 3, size - 3, std::string("\0TABLE\0", 7), kTableCount);
  for (std::size_t i = 0; i < kTableCount; ++i) {
    if (i < tables.size()) {
      fuzz::writeScratch(kTables[i], tables[i]);
    } else {
      fuzz::removeScratch(kTables[i]);
    }
  }
  if (flags & 1) {
    setOrUnset("RNETCONF", true, fuzz::scratchPath("RNETCONF"));
  } else {
    setOrUnset("RNETCONF", flags & 2, fuzz::scratchDir() + "/");
  }
  setOrUnset("CONFINFO", flags & 4, fuzz::scratchPath("CONFINFO"));
  setOrUnset("CNAMES", flags & 8, fuzz::scratchPath("CNAMES"));

  // The field exactly as large as RunSettings has it, on the heap, so that
  // AddressSanitizer sees a write past its end.
  char* path = static_cast<char*>(std::malloc(kPathLength + 1));
  std::snprintf(path, kPathLength + 1, "%u", number);
  Lookup lookup{number, path, {}};
  fuzz::Outcome outcome = fuzz::runInScratch(lookUp, &lookup);
  VELMORA_FUZZ_CHECK(!outcome.ended);
  VELMORA_FUZZ_CHECK(strnlen(path, kPathLength + 1) <= static_cast<std::size_t>(kPathLength));
  // Settings come only from a CNAMES.ADD record of this conference, and
  // AttachLoc stays within its field.
  const ConferenceSettings& settings = lookup.settings;
  VELMORA_FUZZ_CHECK(settings.fromTable || (!settings.forceEcho && settings.attachFolder[0] == '\0'));
  VELMORA_FUZZ_CHECK(!settings.fromTable || settings.number == number);
  VELMORA_FUZZ_CHECK(strnlen(settings.attachFolder, sizeof settings.attachFolder) <
                     sizeof settings.attachFolder);
  std::free(path);
  return 0;
}
