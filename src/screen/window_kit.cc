/*
 * Keeps a text screen in memory as a grid of character and attribute cells, with a stack of
 * bordered windows drawn onto it. Opening a window first saves the cells it will cover, and
 * closing it copies them back. The top of the stack is the active window, on which printing,
 * cursor moves, shadows and closing act. Cell writes raise a change counter that a drawing side
 * can compare to see whether the screen differs from what it last showed. Operations that can fail
 * leave their outcome in a shared result, which the next such operation overwrites.
 */
#include "screen/window_kit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace velmora {

// The cell helpers run for every cell a window writes: inline, as they were
// when the kit was file-level state behind free functions.
inline unsigned char WindowKit::mapped(unsigned char attr) const {
  return mono_ ? monochromeAttribute(attr) : attr;
}

inline bool WindowKit::onScreen(int row, int col) const {
  return row >= 0 && row < height_ && col >= 0 && col < width_;
}

// Rows lie one after another in the grid. There is no bounds check here: callers test with
// onScreen or rely on openWindow having refused windows that leave the screen.
inline Cell& WindowKit::cellAt(int row, int col) {
  return cells_[static_cast<std::size_t>(row) * width_ + col];
}

inline const Cell& WindowKit::cellAt(int row, int col) const {
  return cells_[static_cast<std::size_t>(row) * width_ + col];
}

// Clips silently: a cell off the screen is neither written nor counted as a change.
inline void WindowKit::putCell(int row, int col, unsigned char ch, unsigned char attr) {
  if (!onScreen(row, col)) return;
  Cell& cell = cellAt(row, col);
  cell.ch = ch;
  cell.attr = mapped(attr);
  ++changes_;
}

// Charges the size to memoryInUse_ and reports it in `bytes`, which freeCells needs to take the
// same amount off again. On failure it returns null and leaves both untouched. A negative limit
// means no limit.
Cell* WindowKit::allocateCells(long count, long* bytes) {
  long size = count * static_cast<long>(sizeof(Cell));
  if (memoryLimit_ >= 0 && memoryInUse_ + size > memoryLimit_) return nullptr;
  Cell* cells = new (std::nothrow) Cell[static_cast<std::size_t>(count)];
  if (cells) {
    memoryInUse_ += size;
    *bytes = size;
  }
  return cells;
}

// Clears the caller's pointer and size through the references, so a second call on the same pair
// deletes null and subtracts 0.
void WindowKit::freeCells(Cell*& cells, long& bytes) {
  delete[] cells;
  cells = nullptr;
  memoryInUse_ -= bytes;
  bytes = 0;
}

// The pointer names a stack slot, not a window: once the stack is reordered or shortened, the slot
// may hold another window or none.
inline WindowKit::Window* WindowKit::active() { return count_ > 0 ? &stack_[count_ - 1] : nullptr; }

inline const WindowKit::Window* WindowKit::active() const {
  return count_ > 0 ? &stack_[count_ - 1] : nullptr;
}

// Handle 0 is what openWindow returns on failure, so it never matches.
int WindowKit::findWindow(int handle) const {
  if (handle == 0) return -1;
  for (int i = 0; i < count_; ++i) {
    if (stack_[i].handle == handle) return i;
  }
  return -1;
}

// Window cursors count from the first interior cell, hence the 1 for the border: a window with top
// 4 and cursor row 2 puts the screen cursor on row 7. With no window open the cursor stays where
// it was.
void WindowKit::placeHardwareCursor() {
  if (Window* w = active()) {
    cursorRow_ = w->top + 1 + w->cursorRow;
    cursorCol_ = w->left + 1 + w->cursorCol;
  }
}

// Calls `visit(row, col)` for every shadow cell of `w` on the screen, in a
// fixed order, so saving and restoring walk the same cells.
template <typename Visit>
void WindowKit::forEachShadowCell(const Window& w, Visit visit) const {
  // The shadow is two columns to the right, starting one row down, then one row below, starting
  // two columns in. For a window from row 2, column 10 to row 6, column 20 that is 8 cells plus
  // 11, with no cell visited twice.
  for (int row = w.top + 1; row <= w.bottom; ++row) {
    for (int col = w.right + 1; col <= w.right + 2; ++col) {
      if (onScreen(row, col)) visit(row, col);
    }
  }
  for (int col = w.left + 2; col <= w.right + 2; ++col) {
    if (onScreen(w.bottom + 1, col)) visit(w.bottom + 1, col);
  }
}

// The saved cells carry no positions, so this works only while the window and screen size are as
// they were in addShadow.
void WindowKit::removeShadow(Window& w) {
  if (!w.hasShadow) return;
  long i = 0;
  forEachShadowCell(w, [&](int row, int col) {
    cellAt(row, col) = w.shadowSaved[i++];
    ++changes_;
  });
  freeCells(w.shadowSaved, w.shadowBytes);
  w.hasShadow = false;
}

// The whole area counts as one change, which is enough for a reader that only tests the counter
// for a difference.
void WindowKit::restoreArea(Window& w) {
  long i = 0;
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int col = w.left; col <= w.right; ++col) cellAt(row, col) = w.saved[i++];
  }
  ++changes_;
}

// Takes the window at stack index `index` out of the stack and frees what
// it kept.
void WindowKit::forget(int index) {
  Window& w = stack_[index];
  if (w.hasShadow) freeCells(w.shadowSaved, w.shadowBytes);
  w.hasShadow = false;
  freeCells(w.saved, w.savedBytes);
  for (int i = index; i + 1 < count_; ++i) stack_[i] = stack_[i + 1];
  --count_;
  stack_[count_] = Window{};
}

void WindowKit::scrollInterior(Window& w) {
  // Goes from the top down, so each row is read before it is overwritten. The last interior row is
  // then blanked in the interior attribute, not the current text attribute.
  for (int row = w.top + 1; row < w.bottom - 1; ++row) {
    for (int col = w.left + 1; col < w.right; ++col) {
      if (onScreen(row + 1, col) && onScreen(row, col)) cellAt(row, col) = cellAt(row + 1, col);
    }
  }
  for (int col = w.left + 1; col < w.right; ++col) putCell(w.bottom - 1, col, ' ', w.interiorAttr);
  ++changes_;
}

void WindowKit::newLine(Window& w) {
  w.cursorCol = 0;
  if (w.cursorRow + 1 < w.interiorHeight()) {
    ++w.cursorRow;
  } else {
    scrollInterior(w);
  }
}

// Wraps as soon as a row is full, not at the next character. With an interior 10 wide, ten
// characters and a line feed therefore move down two rows, and filling the bottom right cell
// scrolls at once. Callers place the hardware cursor afterwards.
void WindowKit::putText(Window& w, const char* text) {
  for (const char* p = text; *p; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '\n') {
      newLine(w);
    } else if (byte == '\r') {
      w.cursorCol = 0;
    } else if (byte == static_cast<unsigned char>(kHighlightEscape)) {
      // Escape "-" and escape "+" step the text attribute; an escape before
      // anything else is dropped.
      if (p[1] == '-') {
        // The step is kept in the window, so it carries over to later prints until an opposite
        // step undoes it.
        --w.textAttr;
        ++p;
      } else if (p[1] == '+') {
        ++w.textAttr;
        ++p;
      }
    } else {
      putCell(w.top + 1 + w.cursorRow, w.left + 1 + w.cursorCol, byte, w.textAttr);
      if (++w.cursorCol >= w.interiorWidth()) newLine(w);
    }
  }
}

WindowKit::~WindowKit() {
  while (count_ > 0) forget(count_ - 1);
}

// Windows go first, since their saved cells belong to the old grid. lastHandle_ is not reset, so a
// handle from before does not match a window opened later.
void WindowKit::setUpVideo(int width, int height, bool monochromeMode) {
  while (count_ > 0) forget(count_ - 1);
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  width_ = width;
  height_ = height;
  cells_.assign(static_cast<std::size_t>(width) * height, Cell{});
  ++changes_;
  result_ = KitResult::ok;
  cursorRow_ = 0;
  cursorCol_ = 0;
  shapeStart_ = 6;
  shapeEnd_ = 7;
  mono_ = monochromeMode;
}

int WindowKit::screenWidth() const { return width_; }
int WindowKit::screenHeight() const { return height_; }

Cell WindowKit::screenCell(int row, int col) const {
  return onScreen(row, col) ? cellAt(row, col) : Cell{};
}

unsigned long WindowKit::screenChanges() const { return changes_; }

int WindowKit::openWindow(int top, int left, int bottom, int right, unsigned char borderAttr,
               unsigned char interiorAttr) {
  // Corners are inclusive and the interior needs at least one cell: rows 4 to 6 leave one interior
  // row, rows 4 to 5 are refused.
  if (top < 0 || left < 0 || bottom >= height_ || right >= width_ || bottom - top < 2 ||
      right - left < 2) {
    result_ = KitResult::invalidCoordinates;
    return 0;
  }
  if (count_ == kMaxWindows) {
    result_ = KitResult::memoryError;
    return 0;
  }
  Window w;
  w.top = top;
  w.left = left;
  w.bottom = bottom;
  w.right = right;
  w.saved = allocateCells(static_cast<long>(bottom - top + 1) * (right - left + 1), &w.savedBytes);
  if (!w.saved) {
    result_ = KitResult::memoryError;
    return 0;
  }
  // Must run before the border and interior are drawn, or closing would put back the window
  // itself.
  long i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) w.saved[i++] = cellAt(row, col);
  }
  w.handle = ++lastHandle_;
  w.borderAttr = borderAttr;
  w.interiorAttr = interiorAttr;
  w.textAttr = interiorAttr;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      bool topRow = row == top, bottomRow = row == bottom;
      bool leftCol = col == left, rightCol = col == right;
      unsigned char ch = ' ';
      if (topRow) {
        ch = leftCol ? kBorderTopLeft : rightCol ? kBorderTopRight : kBorderHorizontal;
      } else if (bottomRow) {
        ch = leftCol ? kBorderBottomLeft : rightCol ? kBorderBottomRight : kBorderHorizontal;
      } else if (leftCol || rightCol) {
        ch = kBorderVertical;
      }
      bool border = topRow || bottomRow || leftCol || rightCol;
      putCell(row, col, ch, border ? borderAttr : interiorAttr);
    }
  }
  stack_[count_++] = w;
  placeHardwareCursor();
  result_ = KitResult::ok;
  return w.handle;
}

// Moves the window to the top and the ones above it down a place, so handles 1, 2, 3 become 2, 3,
// 1 when 1 is activated. Only the order changes; no cells are redrawn.
bool WindowKit::activateWindow(int handle) {
  int index = findWindow(handle);
  if (index < 0) {
    result_ = KitResult::windowNotFound;
    return false;
  }
  Window w = stack_[index];
  for (int i = index; i + 1 < count_; ++i) stack_[i] = stack_[i + 1];
  stack_[count_ - 1] = w;
  placeHardwareCursor();
  result_ = KitResult::ok;
  return true;
}

bool WindowKit::windowIsOpen(int handle) const { return findWindow(handle) >= 0; }

int WindowKit::activeWindow() const { return count_ > 0 ? stack_[count_ - 1].handle : 0; }

bool WindowKit::closeWindow() {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return false;
  }
  removeShadow(*w);
  restoreArea(*w);
  // Comes last, because it frees the saved cells and clears the slot that `w` points to.
  forget(count_ - 1);
  placeHardwareCursor();
  result_ = KitResult::ok;
  return true;
}

// Unlike closeWindow, takes a window from anywhere in the stack and leaves its picture on the
// screen.
bool WindowKit::discardWindow(int handle) {
  int index = findWindow(handle);
  if (index < 0) {
    result_ = KitResult::windowNotFound;
    return false;
  }
  forget(index);
  placeHardwareCursor();
  result_ = KitResult::ok;
  return true;
}

void WindowKit::closeAllWindows() {
  while (count_ > 0) closeWindow();
}

void WindowKit::addShadow(unsigned char attr) {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return;
  }
  result_ = KitResult::ok;
  if (w->hasShadow) return;
  long cells = 0;
  forEachShadowCell(*w, [&](int, int) { ++cells; });
  // The first walk only counts. A window touching both the right and bottom edges has no shadow
  // cells on the screen, yet one cell is still requested.
  w->shadowSaved = allocateCells(cells > 0 ? cells : 1, &w->shadowBytes);
  if (!w->shadowSaved) {
    // The window is used without its shadow.
    result_ = KitResult::memoryError;
    return;
  }
  w->hasShadow = true;
  long i = 0;
  forEachShadowCell(*w, [&](int row, int col) {
    Cell& cell = cellAt(row, col);
    w->shadowSaved[i++] = cell;
    // The character and its top attribute bit survive: without monochrome mapping, shadow 0x08
    // over 0x9E gives 0x88.
    cell.attr = static_cast<unsigned char>(mapped(attr) | (cell.attr & 0x80));
    ++changes_;
  });
}

void WindowKit::moveWindowCursor(int row, int col) {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return;
  }
  if (row < 0 || col < 0 || row >= w->interiorHeight() || col >= w->interiorWidth()) {
    result_ = KitResult::invalidCoordinates;
    return;
  }
  w->cursorRow = row;
  w->cursorCol = col;
  placeHardwareCursor();
  result_ = KitResult::ok;
}

void WindowKit::printWindow(const char* format, ...) {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return;
  }
  char buffer[kPrintBufferSize];
  va_list args;
  va_start(args, format);
  // Output longer than the buffer is cut to fit, with a terminating zero.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  putText(*w, buffer);
  placeHardwareCursor();
  result_ = KitResult::ok;
}

// Writes bytes as they are, with no line feeds or highlight escapes acted on, and cuts the text at
// the right border. The window cursor does not move.
void WindowKit::printWindowAt(int row, int col, unsigned char attr, const char* text) {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return;
  }
  if (row < 0 || col < 0 || row >= w->interiorHeight() || col >= w->interiorWidth()) {
    result_ = KitResult::invalidCoordinates;
    return;
  }
  for (int at = col; *text && at < w->interiorWidth(); ++text, ++at) {
    putCell(w->top + 1 + row, w->left + 1 + at, static_cast<unsigned char>(*text), attr);
  }
  result_ = KitResult::ok;
}

void WindowKit::printWindowCentred(int row, unsigned char attr, const char* text) {
  Window* w = active();
  if (!w) {
    result_ = KitResult::noActiveWindow;
    return;
  }
  int length = static_cast<int>(std::strlen(text));
  int width = w->interiorWidth();
  if (row < 0 || row >= w->interiorHeight()) {
    result_ = KitResult::invalidCoordinates;
    return;
  }
  result_ = KitResult::ok;
  if (length > width) return;  // a text too wide is left out
  // Each half is rounded down separately: width 10 and length 5 give column 3, where halving the
  // difference would give 2.
  printWindowAt(row, width / 2 - length / 2, attr, text);
}

void WindowKit::windowCursor(int* row, int* col) const {
  const Window* w = active();
  *row = w ? w->cursorRow : 0;
  *col = w ? w->cursorCol : 0;
}

unsigned char WindowKit::windowTextAttribute() const {
  const Window* w = active();
  return w ? w->textAttr : 0;
}


const char* WindowKit::kitResultText() const {
  switch (result_) {
    case KitResult::ok: return "No error";
    case KitResult::memoryError: return "Memory allocation error";
    case KitResult::invalidCoordinates: return "Invalid coordinates";
    case KitResult::windowNotFound: return "Window not found";
    case KitResult::noActiveWindow: return "No active window";
  }
  return "No error";
}

void WindowKit::hardwareCursor(int* row, int* col) const {
  *row = cursorRow_;
  *col = cursorCol_;
}

// Holds only until the next window operation that places the cursor, and leaves the window's own
// cursor alone. The position is not checked.
void WindowKit::setHardwareCursor(int row, int col) {
  cursorRow_ = row;
  cursorCol_ = col;
}

void WindowKit::cursorShape(int* start, int* end) const {
  *start = shapeStart_;
  *end = shapeEnd_;
}

void WindowKit::setCursorShape(int start, int end) {
  shapeStart_ = start;
  shapeEnd_ = end;
}

// Start value 0x20 counts as hidden; the 6 set by setUpVideo does not.
bool WindowKit::cursorHidden() const { return (shapeStart_ & 0x30) != 0; }

// Attributes are mapped as cells are written, so switching this leaves cells already on the screen
// unchanged.
void WindowKit::setMonochromeMapping(bool on) { mono_ = on; }
bool WindowKit::monochromeMapping() const { return mono_; }

// Backgrounds 2, 3, 6 and 7 become 0x70 whatever the foreground; the rest become 0x0F for
// foregrounds from 9 up, else 0x07. The top bit is kept, so 0x1E gives 0x0F and 0x9E gives 0x8F.
unsigned char monochromeAttribute(unsigned char attr) {
  unsigned char blink = attr & 0x80;
  int background = (attr >> 4) & 0x07;
  int foreground = attr & 0x0F;
  if (background == 2 || background == 3 || background == 6 || background == 7) {
    return static_cast<unsigned char>(0x70 | blink);
  }
  return static_cast<unsigned char>((foreground >= 9 ? 0x0F : 0x07) | blink);
}

// The limit counts from what is in use now: with 500 bytes held, 100 allows a total of 600. A
// negative value lifts it.
void WindowKit::setMemoryLimitForTesting(long bytes) {
  memoryLimit_ = bytes < 0 ? -1 : memoryInUse_ + bytes;
}

}  // namespace velmora
