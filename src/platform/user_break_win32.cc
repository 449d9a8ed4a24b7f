#include "platform/user_break.h"

#include <atomic>

#include "platform/win32.h"

namespace velmora {

namespace {

std::atomic<bool> breakRequested{false};

// Runs on a thread of its own that Windows starts. Ctrl-C and Ctrl-Break
// only raise the flag: the run goes on to the end of its message and ends
// there. Closing the window, logging off and shutting down end the process
// once the handler returns, so the handler waits (Windows gives it about
// five seconds) for the run to end by itself.
BOOL WINAPI onConsoleControl(DWORD event) {
  breakRequested = true;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      Sleep(4500);
      return TRUE;
  }
}

}  // namespace

void watchForUserBreak() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

bool userBreakRequested() { return breakRequested; }

}  // namespace velmora
