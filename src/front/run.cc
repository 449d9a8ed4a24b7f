#include "front/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "answer/answer_mode.h"
#include "compose/message_text.h"
#include "compose/text_mode.h"
#include "core/exit.h"
#include "core/identity.h"
#include "core/run_notes.h"
#include "core/run_settings.h"
#include "front/run_environment.h"
#include "front/run_report.h"
#include "front/settings.h"
#include "msgbase/base_lock.h"
#include "msgbase/writer.h"
#include "platform/dos_time.h"
#include "platform/file_move.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// The run's state, filled once by the front and then only read: the
// settings record and the input files; what it takes from its environment
// (the journal, the posted files' folder); and the report of what it did,
// which the writer tells of every message.
struct Run {
  RunSettings settings;
  FileList files;
  RunEnvironment environment;
  RunReport report{currentLocalTime()};
  // What the drivers tell once, written at the end before the report's
  // notes.
  RunNotes notes;
  // The status screen of the run, handed down to the driver.
  StatusScreen screen;
};

// The run whose end endRun reports. endRun's hooks (the report, the
// journal's note) are plain functions that the end of the process calls, so
// they reach the run through this one pointer, set once the run is made.
Run* endingRun = nullptr;

const char* journalNote() { return endingRun ? endingRun->environment.journalNote() : nullptr; }

// At the end of the run, however it ends: the notes on standard error, then
// the line of the run log. A log that cannot be written is a warning; the
// exit code stays the run's. A dry run writes no file, the log included.
void reportRun(int code, const char* message, const char* cause) {
  if (!endingRun) return;
  const RunReport* reported = &endingRun->report;
  std::fputs(endingRun->notes.lines().c_str(), stderr);
  std::fputs(reported->notes().c_str(), stderr);
  const char* logPath = std::getenv("VELMORA_LOG");
  if (!logPath || !*logPath || dryRunAsked()) return;
  std::string line = reported->logLine(code, message, cause);
  OsResult<FileHandle> opened = openLogForAppend(logPath);
  FileHandle log = opened.value();
  int failure = opened.error();
  // A line appended to the base, an index, the journal or the receipt
  // would damage it.
  const char* refusal = log != kNoFile ? reported->damagedBy(log) : nullptr;
  bool written = false;
  if (log != kNoFile && !refusal) {
    OsResult<long> appended = appendToFile(log, line.data(), line.size());
    written = appended.value() == static_cast<long>(line.size());
    if (!written) failure = appended.ok() ? EIO : appended.error();
  }
  // Written out to the disk, so that the line of a run is there after a
  // power failure that comes after its end.
  if (written) {
    OsStatus flushed = commitFile(log);
    written = flushed.ok();
    failure = flushed.error();
  }
  closeFile(log);
  if (!written) {
    std::fprintf(stderr, "%s: cannot write the log [%s]: %s\n", kProgramName, logPath,
                 refusal ? refusal : systemErrorText(failure));
  }
}

Status runSteps(Run& run, int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would be handed
  // to the message base, and the exit message would be written into it.
  OsStatus descriptors = openStandardDescriptors();
  if (!descriptors.ok()) return Failure{kExitDosError, descriptors.text()};
  // Before the screen starts, so that ncurses leaves SIGINT and SIGTERM to
  // us, and before anything is posted.
  catchStopSignals();
  ignoreFileSizeSignal();
  // What was read of the settings counts for the log, also when they end
  // the run.
  Status parsed = parseSettings(argc, argv, run.settings, run.files);
  run.report.setRun(run.settings, run.files, nullptr);
  VELMORA_TRY(parsed);
  Status environment = run.environment.read(run.settings);
  // The journal's count of skipped messages is told however the run ends.
  if (run.environment.journal()) setExitNote(journalNote);
  VELMORA_TRY(environment);
  run.report.setRun(run.settings, run.files, run.environment.postedFolder());
  run.report.setAttachFolder(run.environment.attachments().folder());
  // A dry run's plan goes to standard output; a status screen there would
  // hide it.
  if (run.settings.dryRun) run.screen.keepTerminalFree();
  run.screen.init(run.settings);
  readTagline(run.settings);
  VELMORA_TRY(run.screen.openHeaderWindow());
  VELMORA_TRY(runMessages(run.settings, run.files, run.screen, &run.report,
                          run.environment.journal(), &run.environment.receipt(), &run.notes,
                          &run.environment.attachments()));
  // Everything is posted; a posted file that could not be moved aside
  // ends the run as failed, since a next run would meet it again.
  return run.report.moveOutcome();
}

}  // namespace

void runProgram(int argc, char** argv) {
  // 20 KB of file list: kept off the stack, owned by the run alone.
  static Run run;
  endingRun = &run;
  setExitReport(reportRun);
  Status outcome = runSteps(run, argc, argv);
  // The one place a failure becomes the end of the run: endRun puts the
  // screen back first, then writes the message.
  if (!outcome.ok()) endRun(outcome.failure());
  endNormally();
}

Status runMessages(const RunSettings& settings, const FileList& files, StatusScreen& screen,
                   PostingWatch* watch, Journal* journal, Receipt* receipt, RunNotes* notes,
                   const AttachmentStore* attachments) {
  const RunStart start =
      buildRunStart(currentLocalTime(), settings.tagline, settings.alterLowAscii);
  VELMORA_TRY(screen.openPanels());
  // The writer tells the screen of a held lock through the notice; msgbase
  // knows nothing of the screen.
  // A run that draws no screen (cron, a batch log) says once per wait why
  // it waits; on a drawn screen the lock notice says it.
  LockNotice notice = [&screen](int retry) -> Status {
    VELMORA_TRY(screen.showLockNotice(retry));
    if (retry == 1 && !screen.isDrawn()) std::fprintf(stderr, "%s: %s\n", kProgramName, kLockWaitText);
    return Status();
  };
  // A base that is not there ends the run as a listed file not found does.
  BaseWriter writer(WriterOptions{settings.fastInsert, settings.dryRun, notice, journal, watch, receipt,
                                  kExitListFile, attachments});
  if (settings.inputMode == InputMode::kAnswer) {
    return runAnswerMode(settings, files, start, writer, screen, notes);
  }
  return runTextMode(settings, files, start, writer, screen, notes);
}

}  // namespace velmora
