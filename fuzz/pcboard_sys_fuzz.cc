// PCBOARD.SYS through parseSettings: -u and -v take the caller's name.
//
// Input: the PCBOARD.SYS file.
#include <cstdint>
#include <cstring>

#include "core/exit.h"
#include "core/run_settings.h"
#include "front/settings.h"
#include "harness.h"

using namespace velmora;

namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
FileList fileList;

// Both switches name the same file, so one input decides the sender and the receiver; the count of
// 5 leaves out the closing null.
Status parse(void*) {
  static char program[] = "velmora";
  static char sender[] = "-uPCBOARD.SYS";
  static char receiver[] = "-vPCBOARD.SYS";
  static char base[] = "BASE";
  static char text[] = "NEWS.TXT";
  char* argv[] = {program, sender, receiver, base, text, nullptr};
  return parseSettings(5, argv, runSettings, fileList);
}

// The scan stops one byte past the limit, so a name with no terminator yields kNameLength + 1 and
// fails instead of being read further.
bool validName(const char* name) {
  std::size_t length = strnlen(name, kNameLength + 1);
  return length <= static_cast<std::size_t>(kNameLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ::unsetenv("VELMORA");
  fuzz::writeScratch("PCBOARD.SYS", data, size);
  // These two files don't depend on the input, so the first call writes them for the whole
  // process.
  static bool once = [] {
    fuzz::writeScratch("BASE", std::string(128, ' '));
    fuzz::writeScratch("NEWS.TXT", "news\n");
    return true;
  }();
  (void)once;
  fuzz::Outcome outcome = fuzz::runInScratch(parse, nullptr);
  VELMORA_FUZZ_CHECK(!outcome.ended);
  VELMORA_FUZZ_CHECK(validName(runSettings.sender) && validName(runSettings.receiver));
  // The name starts at offset 84: an 84-byte file has none, and 85 bytes ending in 'J' give a
  // sender starting with 'J'.
  bool named = size > 84 && data[84] >= 'A' && data[84] <= 'Z';
  if (named) {
    VELMORA_FUZZ_CHECK(runSettings.sender[0] == static_cast<char>(data[84]));
    VELMORA_FUZZ_CHECK(std::strcmp(runSettings.sender, runSettings.receiver) == 0);
  } else {
    VELMORA_FUZZ_CHECK(std::strcmp(runSettings.sender, "SYSOP (VELMORA PROCESS)") == 0);
    VELMORA_FUZZ_CHECK(std::strcmp(runSettings.receiver, "ALL") == 0);
  }
  // fileList outlives each input and isn't cleared here, so entries left from an earlier parse
  // would push the count past 1.
  VELMORA_FUZZ_CHECK(fileList.fileCount == 1);
  return 0;
}
