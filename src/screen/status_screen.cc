/*
 * Shows the state of a run in text windows: a header, a message panel beside a file list, and
 * status, log line and lock notice windows that open on demand. The methods change the window
 * model in kit_, then hand it to terminal_.draw. init comes first, as it sets the width, the
 * cursor to return to and the zeroed window handles; openHeaderWindow and openPanels follow, and
 * restore ends the display. Without a terminal the header and panels still open in the model,
 * while the text methods return early on drawn_.
 */
#include "screen/status_screen.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "core/exit.h"
#include "core/failure.h"
#include "core/identity.h"
#include "core/run_settings.h"
#include "platform/charset.h"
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

// A stop signal ends the wait: the writer then gives up the message.
void waitMilliseconds(unsigned milliseconds) { pauseUnlessStopped(milliseconds); }

// Keeps null out of the "%s" conversions and splitPath: a null text prints as blanks.
const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Opens a window of the layout into `handle`; a window that cannot open is
// the failure of code 1 with the kit's reason, copied now: closing a window
// replaces it.
Status StatusScreen::openInto(int* handle, int top, int left, int bottom, int right, unsigned char border,
                                    unsigned char interior) {
  *handle = kit_.openWindow(top, left, bottom, right, border, interior);
  // 0 is the handle of no window, which is also what init stores before anything is opened.
  if (*handle == 0) return Failure{kExitWindow, kit_.kitResultText()};
  return Status();
}

// Writes three lines from the window's current position, so callers move to 0,0 first. Both
// choices of a flag have equal length ("R/O   " and "Public", "ECHO " and "Local") and the texts
// are padded, so a new message covers the old one completely. The last line has no newline, as the
// panel has just three rows inside its border.
void StatusScreen::printMessagePanel(const char* receiver, const char* sender, const char* subject,
                                     bool receiverOnly, bool echo) {
  kit_.printWindow(
      "  To: \x1b-%-25.25s\x1b+ Security: \x1b-%s\x1b+\n"
      "From: \x1b-%-25.25s\x1b+ EchoFlag: \x1b-%s\x1b+\n"
      "Subj: \x1b-%-25.25s\x1b+ MsgsFile: \x1b-%-20.20s\x1b+",
      orEmpty(receiver), receiverOnly ? "R/O   " : "Public", orEmpty(sender),
      echo ? "ECHO " : "Local", orEmpty(subject), panelBasePath_);
}


StatusScreen::StatusScreen() : pathParts_(std::make_unique<PathParts>()) {}

// The exit teardown holds a raw pointer to this object, so it must be withdrawn before the object
// goes. The destructor does not call restore.
StatusScreen::~StatusScreen() {
  if (registered_) setExitTeardown(nullptr, nullptr);
}

// Picks the screen size from three sources in turn: a size given in `setup`, the terminal's own,
// or 80 by 25 with drawn_ false. The teardown registered here keeps `this`, so the object must
// stay at its address afterwards.
void StatusScreen::init(const RunSettings& settings, const ScreenSetup& setup) {
  int height = kHeadlessHeight;
  width_ = kHeadlessWidth;
  lockNoticeWait_ = setup.wait;
  if (!lockNoticeWait_) lockNoticeWait_ = waitMilliseconds;
  if (setup.width > 0 && setup.height > 0) {
    width_ = setup.width;
    height = setup.height;
    kit_.setUpVideo(width_, height, false);
    kit_.setHardwareCursor(setup.cursorRow, setup.cursorCol);
    drawn_ = true;
  } else if (!terminalFree_ && terminal_.start(kit_, &width_, &height)) {
    kit_.setUpVideo(width_, height, false);
    drawn_ = true;
  } else {
    drawn_ = false;
    // Set again because terminal_.start was given pointers to both sizes.
    width_ = kHeadlessWidth;
    height = kHeadlessHeight;
    kit_.setUpVideo(width_, height, false);
  }
  // Read after setHardwareCursor above, so a cursor position passed in `setup` is the one restore
  // goes back to.
  kit_.hardwareCursor(&savedRow_, &savedCol_);
  middle_ = width_ / 2;
  headerWindow_ = messagePanel_ = fileWindow_ = 0;
  statusWindow_ = logLineWindow_ = lockNoticeWindow_ = 0;
  kit_.setMonochromeMapping(settings.monochrome);
  // The path is the file system's (UTF-8 on Linux and as Windows gives it),
  // the screen's cells are code page 437: each character becomes its own
  // cell, so the field is cut between characters, never inside one.
  copyField(panelBasePath_, sizeof panelBasePath_, utf8TextToCodePage437(settings.messageBasePath).c_str());
  // Decides whether showTextPanel adds a line for each message or rewrites the panel in place.
  panelJointSource_ = settings.inputMode == InputMode::kCapture;
  setExitTeardown([](void* screen) { static_cast<StatusScreen*>(screen)->restore(); }, this);
  registered_ = true;
  terminal_.draw(kit_);
}

Status StatusScreen::openHeaderWindow() {
  if (!up()) return Status();
  VELMORA_TRY(openInto(&headerWindow_, 0, 0, 4, width_ - 1, kHeaderBorder, kHeaderInterior));
  kit_.printWindowCentred(0, kHeaderTitle, kTitle);
  kit_.printWindowCentred(1, kHeaderCredit, kCreditLine1);
  kit_.printWindowCentred(2, kHeaderCredit, kCreditLine2);
  // Ends the version one cell short of the right border, as the name starts one cell after the
  // left. At width 80 the interior has columns 0 to 77, and a five-character version takes 72 to
  // 76. sizeof counts the characters only while kVersion is an array, not a pointer.
  kit_.printWindowAt(0, width_ - 3 - static_cast<int>(sizeof kVersion - 1), kHeaderInterior, kVersion);
  kit_.printWindowAt(0, 1, kHeaderInterior, kProgramName);
  terminal_.draw(kit_);
  return Status();
}

Status StatusScreen::openPanels() {
  if (!up()) return Status();
  // The two panels share rows 5 to 9, directly below the header: at width 80 they take columns 0
  // to 64 and 65 to 79.
  VELMORA_TRY(openInto(&messagePanel_, 5, 0, 9, width_ - 16, kPanelBorder, kPanelInterior));
  VELMORA_TRY(openInto(&fileWindow_, 5, width_ - 15, 9, width_ - 1, kFileBorder, kFileInterior));
  terminal_.draw(kit_);
  return Status();
}

Status StatusScreen::showStatus(const char* text) {
  if (!up() || !drawn_) return Status();
  // Opens the window on first use or after closeStatusWindows, which leaves the old handle in
  // place; a handle that no longer activates leads to a new window.
  if (!kit_.activateWindow(statusWindow_)) {
    VELMORA_TRY(openInto(&statusWindow_, 11, middle_ - 10, 13, middle_ + 10, kStatusBorder,
                         kStatusInterior));
    kit_.addShadow(kShadow);
  }
  kit_.moveWindowCursor(0, 0);
  // Padding to 18 wipes the rest of a longer earlier text, and the cut at 18 keeps the line inside
  // the 19 columns between the borders.
  kit_.printWindow("%-18.18s", orEmpty(text));
  kit_.moveWindowCursor(0, 0);
  // Makes the file window the active one again, since opening or activating the status window took
  // that place.
  kit_.activateWindow(fileWindow_);
  terminal_.draw(kit_);
  return Status();
}

// The same test showLogLine makes: when this is false, a record passed to it is not shown.
bool StatusScreen::logLineShown() const { return up() && drawn_; }

bool StatusScreen::isDrawn() const { return up() && drawn_; }

Status StatusScreen::showLogLine(const char* record) {
  if (!logLineShown()) return Status();
  if (!kit_.activateWindow(logLineWindow_)) {
    VELMORA_TRY(openInto(&logLineWindow_, 15, middle_ - 20, 17, middle_ + 20, kLogLineBorder,
                         kLogLineInterior));
    kit_.addShadow(kShadow);
  }
  kit_.moveWindowCursor(0, 0);
  kit_.printWindow("%-38.38s", orEmpty(record));
  kit_.moveWindowCursor(0, 0);
  terminal_.draw(kit_);
  return Status();
}

void StatusScreen::closeStatusWindows() {
  if (!up()) return;
  // closeWindow takes no handle and acts on the active window, so it may run only if the
  // activation succeeded; otherwise some other window would close.
  if (kit_.activateWindow(statusWindow_)) kit_.closeWindow();
  if (kit_.activateWindow(logLineWindow_)) kit_.closeWindow();
  kit_.activateWindow(fileWindow_);
  terminal_.draw(kit_);
}

void StatusScreen::showTextPanel(const char* receiver, const char* sender, const char* subject,
                   bool receiverOnly, bool echo) {
  if (!up() || !drawn_) return;
  kit_.activateWindow(messagePanel_);
  if (panelJointSource_) {
    // Each message adds a line; the panel scrolls once it is full.
    kit_.printWindow("\n \x1b-%s\x1b+ %-18.18s %18.18s %-18.18s", receiverOnly ? "R/O" : "   ",
                orEmpty(receiver), orEmpty(sender), orEmpty(subject));
  } else {
    // Back to the top left, so the three lines replace the previous message instead of scrolling.
    kit_.moveWindowCursor(0, 0);
    printMessagePanel(receiver, sender, subject, receiverOnly, echo);
  }
  terminal_.draw(kit_);
}

void StatusScreen::showAnswerPanel(const char* receiver, const char* sender, const char* subject,
                     bool receiverOnly, bool echo) {
  if (!up() || !drawn_) return;
  kit_.activateWindow(messagePanel_);
  kit_.moveWindowCursor(0, 0);
  printMessagePanel(receiver, sender, subject, receiverOnly, echo);
  kit_.moveWindowCursor(0, 0);
  terminal_.draw(kit_);
}

// Adds a file to the list as at most eight characters of name and four of extension, so
// LONGFILENAME.TXT appears as LONGFILE.TXT. The newline comes before the name, which leaves the
// newest entry on the last line written.
void StatusScreen::showFileName(const char* path) {
  if (!up() || !drawn_) return;
  PathParts& parts = *pathParts_;
  splitPath(orEmpty(path), &parts);
  char name[9];
  char extension[5];
  int i = 0;
  for (; parts.name[i] && i < 8; ++i) name[i] = parts.name[i];
  name[i] = '\0';
  for (i = 0; parts.ext[i] && i < 4; ++i) extension[i] = parts.ext[i];
  extension[i] = '\0';
  kit_.activateWindow(fileWindow_);
  kit_.printWindow("\n%-8s%3s", name, extension);
  terminal_.draw(kit_);
}

// Shows the notice for one wait of 1000 milliseconds and closes it again, so each retry opens a
// new window and rings the bell again. If the screen is not up, the wait still happens, which
// keeps the pace of the caller's retries.
Status StatusScreen::showLockNotice(int retry) {
  if (!up()) {
    lockNoticeWait_(1000);
    return Status();
  }
  if (!kit_.activateWindow(lockNoticeWindow_)) {
    VELMORA_TRY(openInto(&lockNoticeWindow_, 12, middle_ - 22, 15, middle_ + 22, kLockBorder,
                         kLockInterior));
    kit_.addShadow(kShadow);
    terminal_.ringBell();
  }
  kit_.moveWindowCursor(0, 0);
  // "%2.2i" pads with a zero: retry 3 reads "03".
  kit_.printWindow("INUSE or LOCKED!  Retry %2.2i...\n%s will ABORT after 30 retries.", retry,
              kProgramName);
  terminal_.draw(kit_);
  lockNoticeWait_(1000);
  if (kit_.activateWindow(lockNoticeWindow_)) kit_.closeWindow();
  terminal_.draw(kit_);
  return Status();
}

void StatusScreen::restore() {
  // The header is dropped, not closed: it stays on screen after the run.
  bool keepHeader = kit_.windowIsOpen(headerWindow_);
  // Must come before closeAllWindows, which would otherwise close the header too.
  if (keepHeader) kit_.discardWindow(headerWindow_);
  kit_.closeAllWindows();
  if (up()) {
    if (kit_.cursorHidden()) kit_.setCursorShape(6, 7);
    // A cursor saved at row 2 goes to row 6, clear of the header; one saved at row 20 returns
    // there.
    kit_.setHardwareCursor(savedRow_ > kFirstRowBelowHeader ? savedRow_ : kFirstRowBelowHeader, savedCol_);
    terminal_.end(kit_, keepHeader ? kHeaderRows : 0);
  }
}

}  // namespace velmora
