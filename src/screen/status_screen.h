// The status screen: what the program shows while it runs.
//
// Six windows over the window kit: the header (stays on screen after the
// run), the message panel, the file window, the status window, the log-line
// window and the lock notice. Every other part of the program reaches the
// screen only through these operations. When standard output is not a usable
// terminal nothing is drawn, but the window model still runs (on 80 x 25),
// so failures (exit code 1 included) behave the same. A terminal smaller than
// the layout (50 columns, 19 rows) is treated the same way.
//
// Before init has run the show operations do nothing (the lock notice still
// waits), so parts tested without a screen can call them on a screen of
// their own.
//
// A window that cannot open is the failure of exit code 1 with the kit's
// text; the operations that open windows return it.
#pragma once

#include <memory>
#include <string>

#include "core/failure.h"
#include "core/run_settings.h"
#include "screen/terminal.h"

namespace velmora {

struct PathParts;

/// What the screen runs on. The run leaves it at its defaults: the terminal
/// (or 80 x 25 without one) and a one-second wait in the lock notice that a
/// stop signal ends. A test gives a screen of its own size that is never
/// drawn and a wait routine that only records how long it was asked to wait.
struct ScreenSetup {
  int width = 0;   ///< with `height`: a screen never drawn; 0 for the terminal's
  int height = 0;
  int cursorRow = 0, cursorCol = 0;      ///< the cursor on that screen at the start
  void (*wait)(unsigned milliseconds) = nullptr;  ///< the lock notice's wait; null: the real one
};

/// The status screen of one run: its layout, its six windows and what the
/// message panel shows of the run. The run owns the one screen and hands it
/// down to the drivers; nothing of it lives at file level.
class StatusScreen {
 public:
  StatusScreen();
  StatusScreen(const StatusScreen&) = delete;
  StatusScreen& operator=(const StatusScreen&) = delete;
  /// Takes its teardown back from endRun if it gave it.
  ~StatusScreen();

  /// Sets up the display from the terminal (or the screen `setup` gives),
  /// saves the cursor position, applies the display settings of `settings`
  /// (and keeps the message base and the joint-source form the message panel
  /// shows), and registers restore with endRun.
  void init(const RunSettings& settings, const ScreenSetup& setup = {});
  /// Opens the header window with the program's name, version, title and
  /// credit lines.
  Status openHeaderWindow();
  /// Opens the message panel and the file window.
  Status openPanels();
  /// Shows a status text ("Writing Message...") in the status window,
  /// opening it at first use.
  Status showStatus(const char* text);
  /// Shows a caller log record in the log-line window, opening it at first
  /// use.
  Status showLogLine(const char* record);
  /// True if showLogLine shows anything (the screen is up and drawn);
  /// callers may leave out the work of finding the record otherwise.
  bool logLineShown() const;
  /// True when the screen is up and drawn on a terminal; false before init
  /// and in a run that draws nothing (output redirected, a dumb terminal),
  /// where standard error is free for a line of text.
  bool isDrawn() const;
  /// A warning of the run for standard error, one line ended by "\n"
  /// ("VELMORA: ..."): written at once when nothing is drawn, where standard
  /// error is free; on a drawn screen kept and written once restore has put
  /// the display back, before the run's exit message.
  void warn(const std::string& line);
  /// Closes the status and log-line windows.
  void closeStatusWindows();
  /// Shows the message about to be written; the message base path and the
  /// joint-source form are the run's, from init.
  void showTextPanel(const char* receiver, const char* sender, const char* subject,
                     bool receiverOnly, bool echo);
  /// Shows the answer-mode message.
  void showAnswerPanel(const char* receiver, const char* sender, const char* subject,
                       bool receiverOnly, bool echo);
  /// Adds a file's name and extension to the file window.
  void showFileName(const char* path);
  /// Shows the "INUSE or LOCKED!" notice for retry 1-30, beeps, waits one
  /// second and removes the notice.
  Status showLockNotice(int retry);
  /// Ends the display: the header stays, every other window gives back what
  /// lay beneath it, and the cursor goes below the header.
  void restore();

  /// Makes init leave the terminal alone, as when standard output is no
  /// terminal: what the run itself writes there (a dry run's plan) then
  /// stays readable. The window model still runs.
  void keepTerminalFree() { terminalFree_ = true; }

 private:
  bool up() const { return middle_ != 0; }
  Status openInto(int* handle, int top, int left, int bottom, int right, unsigned char border,
                  unsigned char interior);
  void printMessagePanel(const char* receiver, const char* sender, const char* subject,
                         bool receiverOnly, bool echo);

  // The layout, set by init: width W and middle column M (0 until then).
  int width_ = 0;
  int middle_ = 0;
  int savedRow_ = 0, savedCol_ = 0;
  int headerWindow_ = 0;
  int messagePanel_ = 0;
  int fileWindow_ = 0;
  int statusWindow_ = 0;
  int logLineWindow_ = 0;
  int lockNoticeWindow_ = 0;
  bool terminalFree_ = false;
  // False when nothing is ever shown (no terminal, no screen of the setup):
  // the operations that run for every message, file and log line then leave
  // the window model alone, which would only format text no one sees. The
  // header and the panels still open; the screen without a terminal is
  // always 80 by 25, where every window of the layout fits.
  bool drawn_ = false;
  bool registered_ = false;
  // What the message panel shows of the run: its message base, and whether
  // it posts captures (a line a message) or text files; set by init.
  char panelBasePath_[kPathLength + 1] = "";
  bool panelJointSource_ = false;
  void (*lockNoticeWait_)(unsigned) = nullptr;
  // The warnings kept while the screen is drawn, for restore to write.
  std::string keptWarnings_;
  // The file window's split of a path: too big for the stack of every caller.
  std::unique_ptr<PathParts> pathParts_;
  // The terminal it is drawn on (nothing drawn until init starts it).
  Terminal terminal_;
};

}  // namespace velmora
