#include "screen/status_screen.h"

#include <cerrno>
#include <ctime>

#include "core/exit.h"
#include "core/failure.h"
#include "core/identity.h"
#include "core/run_settings.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "screen/terminal.h"
#include "screen/window_kit.h"

namespace velmora {

namespace {

// Colours of the windows: border, interior.
constexpr unsigned char kHeaderBorder = 0x19, kHeaderInterior = 0x1F;
constexpr unsigned char kHeaderTitle = 0x1E, kHeaderCredit = 0x17;
constexpr unsigned char kPanelBorder = 0x4C, kPanelInterior = 0x4F;
constexpr unsigned char kFileBorder = 0x71, kFileInterior = 0x70;
constexpr unsigned char kStatusBorder = 0x50, kStatusInterior = 0x5E;
constexpr unsigned char kLogLineBorder = 0x20, kLogLineInterior = 0x2F;
constexpr unsigned char kLockBorder = 0x4E, kLockInterior = 0x4F;
constexpr unsigned char kShadow = 0x08;
constexpr int kHeaderRows = 5;
// Where the cursor goes at the end when it started inside the header.
constexpr int kFirstRowBelowHeader = 6;
// The screen of a run without a terminal: the window model still runs.
constexpr int kHeadlessWidth = 80;
constexpr int kHeadlessHeight = 25;

// The layout, set by initScreen: width W and middle column M (0 until then).
int width = 0;
int middle = 0;
int savedRow = 0, savedCol = 0;

int headerWindow = 0;
int messagePanel = 0;
int fileWindow = 0;
int statusWindow = 0;
int logLineWindow = 0;
int lockNoticeWindow = 0;

bool terminalFree = false;
// False when nothing is ever shown (no terminal, no screen of the setup): the
// operations that run for every message, file and log line then leave the
// window model alone, which would only format text no one sees. The header
// and the panels still open; the screen without a terminal is always 80 by
// 25, where every window of the layout fits.
bool drawn = false;
// What the message panel shows of the run: its message base, and whether it
// posts captures (a line a message) or text files; set by initScreen.
char panelBasePath[kPathLength + 1] = "";
bool panelJointSource = false;

// A stop signal ends the wait: the writer then gives up the message.
void waitMilliseconds(unsigned milliseconds) { pauseUnlessStopped(milliseconds); }

void (*lockNoticeWait)(unsigned) = waitMilliseconds;

bool screenUp() { return middle != 0; }

// Opens a window of the layout into `handle`; a window that cannot open is
// the failure of code 1 with the kit's reason, copied now: closing a window
// replaces it.
Status openInto(int* handle, int top, int left, int bottom, int right, unsigned char border,
                unsigned char interior) {
  *handle = openWindow(top, left, bottom, right, border, interior);
  if (*handle == 0) return Failure{kExitWindow, kitResultText()};
  return Status();
}

const char* orEmpty(const char* text) { return text ? text : ""; }

void printMessagePanel(const char* receiver, const char* sender, const char* subject,
                       bool receiverOnly, bool echo) {
  printWindow(
      "  To: \x1b-%-25.25s\x1b+ Security: \x1b-%s\x1b+\n"
      "From: \x1b-%-25.25s\x1b+ EchoFlag: \x1b-%s\x1b+\n"
      "Subj: \x1b-%-25.25s\x1b+ MsgsFile: \x1b-%-20.20s\x1b+",
      orEmpty(receiver), receiverOnly ? "R/O   " : "Public", orEmpty(sender),
      echo ? "ECHO " : "Local", orEmpty(subject), panelBasePath);
}

}  // namespace

void initScreen(const RunSettings& settings, const ScreenSetup& setup) {
  int height = kHeadlessHeight;
  width = kHeadlessWidth;
  lockNoticeWait = setup.wait ? setup.wait : waitMilliseconds;
  if (setup.width > 0 && setup.height > 0) {
    width = setup.width;
    height = setup.height;
    setUpVideo(width, height, false);
    setHardwareCursor(setup.cursorRow, setup.cursorCol);
    drawn = true;
  } else if (!terminalFree && startTerminal(&width, &height)) {
    setUpVideo(width, height, false);
    drawn = true;
  } else {
    drawn = false;
    width = kHeadlessWidth;
    height = kHeadlessHeight;
    setUpVideo(width, height, false);
  }
  hardwareCursor(&savedRow, &savedCol);
  middle = width / 2;
  headerWindow = messagePanel = fileWindow = 0;
  statusWindow = logLineWindow = lockNoticeWindow = 0;
  setMonochromeMapping(settings.monochrome);
  copyField(panelBasePath, sizeof panelBasePath, settings.messageBasePath);
  panelJointSource = settings.inputMode == InputMode::kCapture;
  setExitTeardown(restoreScreen);
  drawTerminal();
}

void keepTerminalFree() { terminalFree = true; }

Status openHeaderWindow() {
  if (!screenUp()) return Status();
  VELMORA_TRY(openInto(&headerWindow, 0, 0, 4, width - 1, kHeaderBorder, kHeaderInterior));
  printWindowCentred(0, kHeaderTitle, kTitle);
  printWindowCentred(1, kHeaderCredit, kCreditLine1);
  printWindowCentred(2, kHeaderCredit, kCreditLine2);
  printWindowAt(0, width - 3 - static_cast<int>(sizeof kVersion - 1), kHeaderInterior, kVersion);
  printWindowAt(0, 1, kHeaderInterior, kProgramName);
  drawTerminal();
  return Status();
}

Status openPanels() {
  if (!screenUp()) return Status();
  VELMORA_TRY(openInto(&messagePanel, 5, 0, 9, width - 16, kPanelBorder, kPanelInterior));
  VELMORA_TRY(openInto(&fileWindow, 5, width - 15, 9, width - 1, kFileBorder, kFileInterior));
  drawTerminal();
  return Status();
}

Status showStatus(const char* text) {
  if (!screenUp() || !drawn) return Status();
  if (!activateWindow(statusWindow)) {
    VELMORA_TRY(openInto(&statusWindow, 11, middle - 10, 13, middle + 10, kStatusBorder,
                         kStatusInterior));
    addShadow(kShadow);
  }
  moveWindowCursor(0, 0);
  printWindow("%-18.18s", orEmpty(text));
  moveWindowCursor(0, 0);
  activateWindow(fileWindow);
  drawTerminal();
  return Status();
}

bool logLineShown() { return screenUp() && drawn; }

bool screenIsDrawn() { return screenUp() && drawn; }

Status showLogLine(const char* record) {
  if (!logLineShown()) return Status();
  if (!activateWindow(logLineWindow)) {
    VELMORA_TRY(openInto(&logLineWindow, 15, middle - 20, 17, middle + 20, kLogLineBorder,
                         kLogLineInterior));
    addShadow(kShadow);
  }
  moveWindowCursor(0, 0);
  printWindow("%-38.38s", orEmpty(record));
  moveWindowCursor(0, 0);
  drawTerminal();
  return Status();
}

void closeStatusWindows() {
  if (!screenUp()) return;
  if (activateWindow(statusWindow)) closeWindow();
  if (activateWindow(logLineWindow)) closeWindow();
  activateWindow(fileWindow);
  drawTerminal();
}

void showTextPanel(const char* receiver, const char* sender, const char* subject,
                   bool receiverOnly, bool echo) {
  if (!screenUp() || !drawn) return;
  activateWindow(messagePanel);
  if (panelJointSource) {
    // Each message adds a line; the panel scrolls once it is full.
    printWindow("\n \x1b-%s\x1b+ %-18.18s %18.18s %-18.18s", receiverOnly ? "R/O" : "   ",
                orEmpty(receiver), orEmpty(sender), orEmpty(subject));
  } else {
    moveWindowCursor(0, 0);
    printMessagePanel(receiver, sender, subject, receiverOnly, echo);
  }
  drawTerminal();
}

void showAnswerPanel(const char* receiver, const char* sender, const char* subject,
                     bool receiverOnly, bool echo) {
  if (!screenUp() || !drawn) return;
  activateWindow(messagePanel);
  moveWindowCursor(0, 0);
  printMessagePanel(receiver, sender, subject, receiverOnly, echo);
  moveWindowCursor(0, 0);
  drawTerminal();
}

void showFileName(const char* path) {
  if (!screenUp() || !drawn) return;
  static PathParts parts;  // too big for the stack of every caller
  splitPath(orEmpty(path), &parts);
  char name[9];
  char extension[5];
  int i = 0;
  for (; parts.name[i] && i < 8; ++i) name[i] = parts.name[i];
  name[i] = '\0';
  for (i = 0; parts.ext[i] && i < 4; ++i) extension[i] = parts.ext[i];
  extension[i] = '\0';
  activateWindow(fileWindow);
  printWindow("\n%-8s%3s", name, extension);
  drawTerminal();
}

Status showLockNotice(int retry) {
  if (!screenUp()) {
    lockNoticeWait(1000);
    return Status();
  }
  if (!activateWindow(lockNoticeWindow)) {
    VELMORA_TRY(openInto(&lockNoticeWindow, 12, middle - 22, 15, middle + 22, kLockBorder,
                         kLockInterior));
    addShadow(kShadow);
    ringTerminalBell();
  }
  moveWindowCursor(0, 0);
  printWindow("INUSE or LOCKED!  Retry %2.2i...\n%s will ABORT after 30 retries.", retry,
              kProgramName);
  drawTerminal();
  lockNoticeWait(1000);
  if (activateWindow(lockNoticeWindow)) closeWindow();
  drawTerminal();
  return Status();
}

void restoreScreen() {
  // The header is dropped, not closed: it stays on screen after the run.
  bool keepHeader = windowIsOpen(headerWindow);
  if (keepHeader) discardWindow(headerWindow);
  closeAllWindows();
  if (!screenUp()) return;
  if (cursorHidden()) setCursorShape(6, 7);
  setHardwareCursor(savedRow > kFirstRowBelowHeader ? savedRow : kFirstRowBelowHeader, savedCol);
  endTerminal(keepHeader ? kHeaderRows : 0);
}

}  // namespace velmora
