#include "front/run.h"

#include "answer/answer_mode.h"
#include "compose/message_text.h"
#include "compose/text_mode.h"
#include "front/run_environment.h"
#include "front/run_settings.h"
#include "front/settings.h"
#include "platform/user_break.h"
#include "screen/status_screen.h"

namespace velmora {

void runProgram(int argc, char** argv) {
  watchForUserBreak();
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
