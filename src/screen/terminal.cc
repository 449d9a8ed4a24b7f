// What both terminals share (terminal_posix.cc through ncurses,
// terminal_win32.cc on the console): when the kit's cells need drawing.
#include "screen/terminal.h"

#include "screen/window_kit.h"

namespace velmora {

DrawnFrame forgottenFrame() {
  DrawnFrame frame = currentFrame();
  --frame.changes;
  frame.cursorRow = frame.cursorCol = frame.visibility = -1;
  return frame;
}

DrawnFrame currentFrame() {
  DrawnFrame frame;
  frame.changes = screenChanges();
  hardwareCursor(&frame.cursorRow, &frame.cursorCol);
  frame.visibility = cursorHidden() ? 0 : 1;
  return frame;
}

bool sameFrame(const DrawnFrame& a, const DrawnFrame& b) {
  return a.changes == b.changes && a.cursorRow == b.cursorRow && a.cursorCol == b.cursorCol &&
         a.visibility == b.visibility;
}

}  // namespace velmora
