// What both terminals share (terminal_posix.cc through ncurses,
// terminal_win32.cc on the console): when the kit's cells need drawing.
#include "screen/terminal.h"

#include "screen/window_kit.h"

namespace velmora {

DrawnFrame forgottenFrame(const WindowKit& kit) {
  DrawnFrame frame = currentFrame(kit);
  --frame.changes;
  frame.cursorRow = frame.cursorCol = frame.visibility = -1;
  return frame;
}

DrawnFrame currentFrame(const WindowKit& kit) {
  DrawnFrame frame;
  frame.changes = kit.screenChanges();
  kit.hardwareCursor(&frame.cursorRow, &frame.cursorCol);
  frame.visibility = kit.cursorHidden() ? 0 : 1;
  return frame;
}

bool sameFrame(const DrawnFrame& a, const DrawnFrame& b) {
  return a.changes == b.changes && a.cursorRow == b.cursorRow && a.cursorCol == b.cursorCol &&
         a.visibility == b.visibility;
}

}  // namespace velmora
