#include "front/run.h"

#include <cerrno>
#include <cstdio>

#include "answer/answer_mode.h"
#include "compose/message_text.h"
#include "compose/text_mode.h"
#include "core/exit.h"
#include "core/identity.h"
#include "core/run_settings.h"
#include "front/run_environment.h"
#include "front/settings.h"
#include "msgbase/base_lock.h"
#include "msgbase/writer.h"
#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// The run's state, filled once by the front and then only read: the
// settings record and the input files.
struct Run {
  RunSettings settings;
  FileList files;
};

Status runSteps(Run& run, int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would be handed
  // to the message base, and the exit message would be written into it.
  if (!openStandardDescriptors()) return Failure{kExitDosError, systemErrorText(errno)};
  // Before the screen starts, so that ncurses leaves SIGINT and SIGTERM to
  // us, and before anything is posted.
  catchStopSignals();
  ignoreFileSizeSignal();
  VELMORA_TRY(parseSettings(argc, argv, run.settings, run.files));
  VELMORA_TRY(readRunEnvironment(run.settings));
  // A dry run's plan goes to standard output; a status screen there would
  // hide it.
  if (run.settings.dryRun) keepTerminalFree();
  initScreen(run.settings);
  readTagline(run.settings);
  VELMORA_TRY(openHeaderWindow());
  return runMessages(run.settings, run.files);
}

}  // namespace

void runProgram(int argc, char** argv) {
  // 20 KB of file list: kept off the stack, owned by the run alone.
  static Run run;
  Status outcome = runSteps(run, argc, argv);
  // The one place a failure becomes the end of the run: endRun puts the
  // screen back first, then writes the message.
  if (!outcome.ok()) endRun(outcome.failure());
  endNormally();
}

Status runMessages(const RunSettings& settings, const FileList& files) {
  const RunStart start =
      buildRunStart(currentLocalTime(), settings.tagline, settings.alterLowAscii);
  VELMORA_TRY(openPanels());
  // The writer tells the screen of a held lock through the notice; msgbase
  // knows nothing of the screen.
  // A run that draws no screen (cron, a batch log) says once per wait why
  // it waits; on a drawn screen the lock notice says it.
  LockNotice notice = [](int retry) -> Status {
    VELMORA_TRY(showLockNotice(retry));
    if (retry == 1 && !screenIsDrawn()) std::fprintf(stderr, "%s: %s\n", kProgramName, kLockWaitText);
    return Status();
  };
  BaseWriter writer(WriterOptions{settings.fastInsert, settings.dryRun, notice, runJournal()});
  if (settings.answerMode) return runAnswerMode(settings, files, start, writer);
  return runTextMode(settings, files, start, writer);
}

}  // namespace velmora
