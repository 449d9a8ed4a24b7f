#include "front/run_environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exit.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "msgbase/journal.h"
#include "msgbase/receipt.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

constexpr std::size_t kRefusalSize = 200;
char refusal[kRefusalSize];

bool isOneOf(const char* value, const char* const* choices) {
  for (; *choices; ++choices) {
    if (equalsIgnoringCase(value, *choices)) return true;
  }
  return false;
}

const char* const kYes[] = {"1", "yes", "true", "on", nullptr};

// The folder posted files are moved into, as a host path, or null.
const char* postedFolder = nullptr;
char postedFolderPath[kHostPathSize];

// The run's journal, handed to the writer; its count of skipped messages
// is reported when the run ends, however it ends.
Journal journal;
std::string skippedNote;

const char* journalNote() {
  skippedNote = Journal::damagedLine(journal.path(), journal.damagedLines()) +
                Journal::skippedLine(journal.skipped());
  return skippedNote.c_str();
}

Failure refuse(const char* name, const char* value) {
  // The message names the setting; a value too long for it is cut.
  std::snprintf(refusal, sizeof refusal, "%s=%s", name, value);
  return Failure{kExitFile, refusal};
}

// The same, with the system's reason for it behind the value.
Failure refuseFor(const char* name, const char* value, const char* cause) {
  std::snprintf(refusal, sizeof refusal, "%s=%s: %s", name, value, cause);
  return Failure{kExitFile, refusal, cause};
}

// Whether the variable is set to one of `on`; unset, empty or one of `off`
// is false, anything else refused.
Result<bool> readSwitch(const char* name, const char* const* on, const char* const* off) {
  const char* value = std::getenv(name);
  if (!value || !*value || isOneOf(value, off)) return false;
  if (isOneOf(value, on)) return true;
  return refuse(name, value);
}

}  // namespace

Journal* runJournal() { return journal.isOpen() ? &journal : nullptr; }

const char* runPostedFolder() { return postedFolder; }

bool dryRunAsked() {
  const char* value = std::getenv("VELMORA_DRYRUN");
  return value && isOneOf(value, kYes);
}

Status readRunEnvironment(RunSettings& settings) {
  static const char* const kUtf8[] = {"utf-8", "utf8", nullptr};
  static const char* const kCodePage[] = {"cp437", "ibm437", "437", nullptr};
  static const char* const kNo[] = {"0", "no", "false", "off", nullptr};
  Result<bool> utf8 = readSwitch("VELMORA_CHARSET", kUtf8, kCodePage);
  VELMORA_TRY(utf8);
  settings.utf8Text = utf8.value();
  Result<bool> dryRun = readSwitch("VELMORA_DRYRUN", kYes, kNo);
  VELMORA_TRY(dryRun);
  settings.dryRun = dryRun.value();
  // The common convention of colour-free programs: set and not empty, the
  // screen is drawn as -m draws it.
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor && *noColor) settings.monochrome = true;
  const char* receipt = std::getenv("VELMORA_RECEIPT");
  if (receipt && *receipt && !settings.dryRun) VELMORA_TRY(openReceipt(receipt));
  // A dry run reads the journal to plan only what would be posted, and
  // writes nothing to it.
  const char* journalPath = std::getenv("VELMORA_JOURNAL");
  if (journalPath && *journalPath) {
    Status opened = journal.open(journalPath, settings.dryRun);
    if (!opened.ok()) return refuseFor("VELMORA_JOURNAL", journalPath, opened.failure().text.c_str());
    setExitNote(journalNote);
  }
  // Checked before anything is posted: a posted file must have somewhere
  // to go. A dry run checks it too.
  const char* posted = std::getenv("VELMORA_POSTED");
  if (posted && *posted) {
    // A DOS path (C:\PCB\POSTED) is resolved as every path is.
    if (!isDirectory(posted) || !resolveDosPath(posted, postedFolderPath)) return refuse("VELMORA_POSTED", posted);
    postedFolder = postedFolderPath;
  }
  return Status();
}

}  // namespace velmora
