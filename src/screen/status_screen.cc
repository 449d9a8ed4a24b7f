#include "screen/status_screen.h"

namespace velmora {

// Placeholders until the window kit lands: nothing is drawn.
void initScreen() {}
void openHeaderWindow() {}
void openPanels() {}
void showStatus(const char*) {}
void showLogLine(const char*) {}
void closeStatusWindows() {}
void showTextPanel(const char*, const char*, const char*, bool, bool) {}
void showAnswerPanel() {}
void showFileName(const char*) {}
void showLockNotice(int) {}
void restoreScreen() {}
void setLockNoticeWaitForTesting(void (*)(unsigned)) {}

}  // namespace velmora
