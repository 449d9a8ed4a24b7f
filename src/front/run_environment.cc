#include "front/run_environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "front/exit.h"
#include "front/run_settings.h"
#include "msgbase/journal.h"
#include "msgbase/receipt.h"
#include "msgbase/writer.h"

namespace velmora {

namespace {

constexpr std::size_t kRefusalSize = 200;
char refusal[kRefusalSize];

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool isOneOf(const char* value, const char* const* choices) {
  for (; *choices; ++choices) {
    if (equalsIgnoringCase(value, *choices)) return true;
  }
  return false;
}

// The run's journal, handed to the writer; its count of skipped messages
// is reported when the run ends, however it ends.
Journal journal;
std::string skippedNote;

const char* journalNote() {
  skippedNote = Journal::skippedLine(journal.skipped());
  return skippedNote.c_str();
}

[[noreturn]] void refuse(const char* name, const char* value) {
  // The message names the setting; a value too long for it is cut.
  std::snprintf(refusal, sizeof refusal, "%s=%s", name, value);
  endRun(kExitFile, refusal);
}

// Whether the variable is set to one of `on`; unset, empty or one of `off`
// is false, anything else refused.
bool readSwitch(const char* name, const char* const* on, const char* const* off) {
  const char* value = std::getenv(name);
  if (!value || !*value || isOneOf(value, off)) return false;
  if (isOneOf(value, on)) return true;
  refuse(name, value);
}

}  // namespace

void readRunEnvironment() {
  static const char* const kUtf8[] = {"utf-8", "utf8", nullptr};
  static const char* const kCodePage[] = {"cp437", "ibm437", "437", nullptr};
  static const char* const kYes[] = {"1", "yes", "true", "on", nullptr};
  static const char* const kNo[] = {"0", "no", "false", "off", nullptr};
  runSettings.utf8Text = readSwitch("VELMORA_CHARSET", kUtf8, kCodePage);
  runSettings.dryRun = readSwitch("VELMORA_DRYRUN", kYes, kNo);
  const char* receipt = std::getenv("VELMORA_RECEIPT");
  if (receipt && *receipt && !runSettings.dryRun) openReceipt(receipt);
  // A dry run reads the journal to plan only what would be posted, and
  // writes nothing to it.
  const char* journalPath = std::getenv("VELMORA_JOURNAL");
  if (journalPath && *journalPath) {
    if (!journal.open(journalPath, runSettings.dryRun)) refuse("VELMORA_JOURNAL", journalPath);
    setJournal(&journal);
    setExitNote(journalNote);
  }
}

}  // namespace velmora
