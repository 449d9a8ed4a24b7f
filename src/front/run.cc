#include "front/run.h"

#include <cerrno>

#include "answer/answer_mode.h"
#include "compose/message_text.h"
#include "compose/text_mode.h"
#include "front/exit.h"
#include "front/run_environment.h"
#include "front/run_settings.h"
#include "front/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/status_screen.h"

namespace velmora {

void runProgram(int argc, char** argv) {
  // Before any file is opened: a closed descriptor 1 or 2 would be handed
  // to the message base, and the exit message would be written into it.
  if (!openStandardDescriptors()) endRun(kExitDosError, systemErrorText(errno));
  // Before the screen starts, so that ncurses leaves SIGINT and SIGTERM to
  // us, and before anything is posted.
  catchStopSignals();
  ignoreFileSizeSignal();
  parseSettings(argc, argv);
  readRunEnvironment();
  // A dry run's plan goes to standard output; a status screen there would
  // hide it.
  if (runSettings.dryRun) keepTerminalFree();
  initScreen();
  readTagline();
  openHeaderWindow();
  runMessages();
}

void runMessages() {
  buildIdTagline();
  openPanels();
  if (runSettings.messageLimit == 0) runSettings.messageLimit = 9999;
  if (runSettings.answerMode) runAnswerMode();
  runTextMode();
}

}  // namespace velmora
