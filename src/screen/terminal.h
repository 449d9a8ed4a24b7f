// Drawing the window kit's cells on a terminal, through ncurses.
//
// Only when standard output is a terminal that TERM names as able to move
// the cursor, and that is at least 50 columns by 19 rows (what the status
// layout needs). Otherwise nothing is drawn and nothing reaches standard
// output: the program then runs as it does under cron or a batch file.
//
// The run is drawn on the terminal's alternate screen, so what the terminal
// showed before comes back at the end; the rows to keep (the header) are
// then written into the normal screen at the cursor, in colour, with the
// cursor on the line below them.
#pragma once

#include <memory>

#include "screen/window_kit.h"

namespace velmora {

/// Least size of a terminal that is drawn on.
constexpr int kLeastTerminalWidth = 50;
constexpr int kLeastTerminalHeight = 19;

/// What a terminal last showed of the kit: the kit's change count, the
/// cursor, and whether the cursor was visible (1) or hidden (0). A terminal
/// draws only when the kit's frame differs from the one it drew.
struct DrawnFrame {
  unsigned long changes = 0;
  int cursorRow = -1, cursorCol = -1, visibility = -1;
};
/// A frame that differs from the kit's now: the next draw draws everything.
DrawnFrame forgottenFrame(const WindowKit& kit);
/// The kit's frame now.
DrawnFrame currentFrame(const WindowKit& kit);
bool sameFrame(const DrawnFrame& a, const DrawnFrame& b);

/// The terminal a screen is drawn on; the screen owns it. Each build's twin
/// (terminal_posix.cc, terminal_win32.cc) keeps its own state behind it.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Takes over the terminal if there is a usable one to draw `kit` on;
  /// gives its size in `width` and `height`. False (and nothing written)
  /// when there is none.
  bool start(const WindowKit& kit, int* width, int* height);
  /// Brings the terminal up to date with the kit's cells and cursor.
  void draw(const WindowKit& kit);
  /// The terminal bell (the lock notice's tone); nothing without a terminal.
  void ringBell();
  /// Gives the terminal back: the normal screen returns, and the kit's rows
  /// 0 to `keepRows` - 1 are written into it at the cursor.
  void end(const WindowKit& kit, int keepRows);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora
