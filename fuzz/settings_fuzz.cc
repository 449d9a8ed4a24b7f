// parseSettings: the VELMORA environment word and the command line words,
// with an @list file among the inputs.
//
// Input: words separated by zero bytes; the first word is the VELMORA
// environment value (empty: unset), the others the command line (at most
// 32). Whatever follows "\0LIST\0" is the @list file LIST. An input that
// ends in "\0UTF8\0" runs with VELMORA_CHARSET=utf-8 (without those bytes),
// so that the names are converted from UTF-8 as they are cut. The scratch
// folder holds a base BASE, text files NEWS.TXT, A.TXT and B.TXT, a
// PCBOARD.SYS, an ANSWER1 and a conference table RNETCONF naming BASE.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/run_settings.h"
#include "front/settings.h"
#include "harness.h"

using namespace velmora;

namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
FileList fileList;

constexpr std::size_t kMostWords = 32;

struct Words {
  std::vector<char*> argv;
};

Status parse(void* context) {
  Words* words = static_cast<Words*>(context);
  return parseSettings(static_cast<int>(words->argv.size()) - 1, words->argv.data(), runSettings, fileList);
}

void makeFixtures() {
  fuzz::writeScratch("BASE", std::string(128, ' '));
  fuzz::writeScratch("BASE.NDX", "");
  fuzz::writeScratch("NEWS.TXT", "news\n");
  fuzz::writeScratch("A.TXT", "a\n");
  fuzz::writeScratch("B.TXT", "b\n");
  fuzz::writeScratch("ANSWER1", "From: X\n");
  std::string sys(128, ' ');
  sys.replace(84, 8, "JOHN DOE");
  fuzz::writeScratch("PCBOARD.SYS", sys);
  std::string rnetconf(80 * 3, '\0');
  for (int i = 0; i < 3; ++i) rnetconf.replace(i * 80 + 12, 4, "BASE");
  fuzz::writeScratch("RNETCONF", rnetconf);
}

bool fits(const char* field, std::size_t width) { return strnlen(field, width + 1) <= width; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (fuzz::namesEndlessFiles(data, size)) return -1;
  static bool once = (makeFixtures(), true);
  (void)once;
  static const char kUtf8Mark[] = {'\0', 'U', 'T', 'F', '8', '\0'};
  bool utf8 = size >= sizeof kUtf8Mark &&
              std::memcmp(data + size - sizeof kUtf8Mark, kUtf8Mark, sizeof kUtf8Mark) == 0;
  if (utf8) {
    size -= sizeof kUtf8Mark;
    ::setenv("VELMORA_CHARSET", "utf-8", 1);
  } else {
    ::unsetenv("VELMORA_CHARSET");
  }
  std::vector<std::string> parts = fuzz::splitInput(data, size, std::string("\0LIST\0", 6), 2);
  if (parts.size() > 1) {
    fuzz::writeScratch("LIST", parts[1]);
  } else {
    fuzz::removeScratch("LIST");
  }
  std::vector<std::string> words =
      fuzz::splitInput(reinterpret_cast<const std::uint8_t*>(parts[0].data()), parts[0].size(),
                       std::string(1, '\0'), kMostWords + 1);
  if (words[0].empty()) {
    ::unsetenv("VELMORA");
  } else {
    ::setenv("VELMORA", words[0].c_str(), 1);
  }
  ::unsetenv("CONFINFO");
  ::unsetenv("CNAMES");
  ::unsetenv("RNETCONF");
  static char program[] = "velmora";
  Words argv;
  argv.argv.push_back(program);
  for (std::size_t i = 1; i < words.size(); ++i) argv.argv.push_back(words[i].data());
  argv.argv.push_back(nullptr);

  fuzz::Outcome outcome = fuzz::runInScratch(parse, &argv);
  if (outcome.ended) {
    // The usage text, a missing ANSWERx file, and the errors of the settings.
    int c = outcome.code;
    VELMORA_FUZZ_CHECK(c == kExitNormal || c == kExitListFile || c == kExitMessageBase ||
                       c == kExitFile || c == kExitNothingToDo || c == kExitUnknownSwitch ||
                       c == kExitPcboardSys || c == kExitAnswerFile);
    return 0;
  }
  VELMORA_FUZZ_CHECK(fileList.fileCount >= 1 || runSettings.inputMode == InputMode::kAnswer);
  VELMORA_FUZZ_CHECK(fileList.fileCount <= kFileListMax);
  for (int i = 0; i < fileList.fileCount; ++i) {
    VELMORA_FUZZ_CHECK(fits(fileList.entries[i], kFileEntryLength));
  }
  // The options keep what an extended header carries; the run cuts them to
  // 25 later where the base gets none.
  VELMORA_FUZZ_CHECK(fits(runSettings.receiver, kLongNameLength) && runSettings.receiver[0]);
  VELMORA_FUZZ_CHECK(fits(runSettings.sender, kLongNameLength));
  VELMORA_FUZZ_CHECK(fits(runSettings.subject, kLongSubjectLength));
  // Answer mode runs without a base word; the writer then reports the empty path.
  VELMORA_FUZZ_CHECK(fits(runSettings.messageBasePath, kPathLength));
  VELMORA_FUZZ_CHECK(runSettings.messageBasePath[0] || runSettings.inputMode == InputMode::kAnswer);
  VELMORA_FUZZ_CHECK(fits(runSettings.answerFilePath, kPathLength));
  VELMORA_FUZZ_CHECK(runSettings.messageLimit <= 9);
  return 0;
}
