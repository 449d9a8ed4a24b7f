#include "front/run_environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exit.h"
#include "core/failure.h"
#include "core/run_settings.h"
#include "front/settings.h"
#include "msgbase/journal.h"
#include "msgbase/receipt.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

bool isOneOf(const char* value, const char* const* choices) {
  for (; *choices; ++choices) {
    if (equalsIgnoringCase(value, *choices)) return true;
  }
  return false;
}

const char* const kYes[] = {"1", "yes", "true", "on", nullptr};
const char* const kUtf8[] = {"utf-8", "utf8", nullptr};

// The value of the variable: unset or empty is no value; one of `on` is
// true, one of `off` false, and anything else is `refused`.
struct Switch {
  const char* value;
  bool on;
  bool refused;
};
Switch readSwitch(const char* name, const char* const* on, const char* const* off) {
  const char* value = std::getenv(name);
  if (!value || !*value || isOneOf(value, off)) return {value, false, false};
  if (isOneOf(value, on)) return {value, true, false};
  return {value, false, true};
}

}  // namespace

const char* RunEnvironment::journalNote() {
  skippedNote_ = Journal::damagedLine(journal_.path(), journal_.damagedLines()) +
                 Journal::skippedLine(journal_.skipped());
  return skippedNote_.c_str();
}

Failure RunEnvironment::refuse(const char* name, const char* value) {
  // The message names the setting; a value too long for it is cut.
  std::snprintf(refusal_, sizeof refusal_, "%s=%s", name, value);
  return Failure{kExitFile, refusal_};
}

// The same, with the system's reason for it behind the value.
Failure RunEnvironment::refuseFor(const char* name, const char* value, const char* cause) {
  std::snprintf(refusal_, sizeof refusal_, "%s=%s: %s", name, value, cause);
  return Failure{kExitFile, refusal_, cause};
}

bool dryRunAsked() {
  const char* value = std::getenv("VELMORA_DRYRUN");
  return value && isOneOf(value, kYes);
}

bool utf8TextAsked() {
  const char* value = std::getenv("VELMORA_CHARSET");
  return value && isOneOf(value, kUtf8);
}

Status RunEnvironment::read(RunSettings& settings) {
  static const char* const kCodePage[] = {"cp437", "ibm437", "437", nullptr};
  static const char* const kNo[] = {"0", "no", "false", "off", nullptr};
  Switch utf8 = readSwitch("VELMORA_CHARSET", kUtf8, kCodePage);
  if (utf8.refused) return refuse("VELMORA_CHARSET", utf8.value);
  settings.utf8Text = utf8.on;
  Switch dryRun = readSwitch("VELMORA_DRYRUN", kYes, kNo);
  if (dryRun.refused) return refuse("VELMORA_DRYRUN", dryRun.value);
  settings.dryRun = dryRun.on;
  // The common convention of colour-free programs: set and not empty, the
  // screen is drawn as -m draws it.
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor && *noColor) settings.monochrome = true;
  // Extended headers where the board reads them: a base with an .IDX is a
  // 15.x board's; VELMORA_EXTENDED says so for one that keeps only the
  // .NDX, or keeps them off. Where they are not written, the names and the
  // subject are cut to the header's 25 characters, as they always were.
  const char* extended = std::getenv("VELMORA_EXTENDED");
  if (extended && *extended && !isOneOf(extended, kYes) && !isOneOf(extended, kNo)) {
    return refuse("VELMORA_EXTENDED", extended);
  }
  if (extended && *extended) {
    settings.extendedHeaders = isOneOf(extended, kYes);
  } else {
    std::string idx = std::string(settings.messageBasePath) + ".IDX";
    settings.extendedHeaders = settings.messageBasePath[0] && pathExists(idx.c_str());
  }
  if (!settings.extendedHeaders) {
    settings.receiver[kNameLength] = '\0';
    settings.sender[kNameLength] = '\0';
    settings.subject[kNameLength] = '\0';
  }
  Switch returnReceipt = readSwitch("VELMORA_RETURN_RECEIPT", kYes, kNo);
  if (returnReceipt.refused) return refuse("VELMORA_RETURN_RECEIPT", returnReceipt.value);
  settings.returnReceipt = returnReceipt.on;
  const char* receipt = std::getenv("VELMORA_RECEIPT");
  if (receipt && *receipt && !settings.dryRun) VELMORA_TRY(receipt_.open(receipt));
  // A dry run reads the journal to plan only what would be posted, and
  // writes nothing to it.
  const char* journalPath = std::getenv("VELMORA_JOURNAL");
  if (journalPath && *journalPath) {
    Status opened = journal_.open(journalPath, settings.dryRun);
    if (!opened.ok()) return refuseFor("VELMORA_JOURNAL", journalPath, opened.failure().text.c_str());
  }
  // Checked before anything is posted: a posted file must have somewhere
  // to go. A dry run checks it too.
  const char* posted = std::getenv("VELMORA_POSTED");
  if (posted && *posted) {
    // A DOS path (C:\PCB\POSTED) is resolved as every path is.
    if (!isDirectory(posted) || !resolveDosPath(posted, postedFolderPath_)) {
      return refuse("VELMORA_POSTED", posted);
    }
    postedFolder_ = postedFolderPath_;
  }
  // The attachment folder, checked before anything is posted when the
  // variable names it; the board's own (CNAMES.ADD) is met at the first
  // copy.
  const char* attachDir = std::getenv("VELMORA_ATTACH_DIR");
  if (attachDir && *attachDir) {
    if (!isDirectory(attachDir) || !attachments_.setFolder(attachDir)) return refuse("VELMORA_ATTACH_DIR", attachDir);
  } else if (!attachments_.setFolder(settings.conference.attachFolder)) {
    return refuse("CNAMES.ADD AttachLoc", settings.conference.attachFolder);
  }
  attachments_.leaveOut(ownFilePaths(settings.messageBasePath));
  settings.attachFolderKnown = attachments_.known();
  return Status();
}

}  // namespace velmora
