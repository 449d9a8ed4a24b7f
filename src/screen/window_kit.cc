#include "screen/window_kit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace velmora {

namespace {

struct Window {
  int handle = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  unsigned char borderAttr = 0;
  unsigned char interiorAttr = 0;
  unsigned char textAttr = 0;
  int cursorRow = 0, cursorCol = 0;  // interior position
  Cell* saved = nullptr;             // the area under the window, row by row
  long savedBytes = 0;
  bool hasShadow = false;
  Cell* shadowSaved = nullptr;       // the shadow's cells as they were
  long shadowBytes = 0;

  int interiorWidth() const { return right - left - 1; }
  int interiorHeight() const { return bottom - top - 1; }
};

struct Kit {
  std::vector<Cell> cells;
  int width = 0;
  int height = 0;
  unsigned long changes = 0;
  // stack[0] is the bottom window, stack[count - 1] the active one.
  Window stack[kMaxWindows];
  int count = 0;
  KitResult result = KitResult::ok;
  int cursorRow = 0, cursorCol = 0;
  int shapeStart = 6, shapeEnd = 7;
  bool mono = false;
  long memoryLimit = -1;
  long memoryInUse = 0;
};

// The cells of the one screen a process has, which every StatusScreen draws
// into (the kit's operations are free functions over it).
Kit kit;
// Handles count up over the whole run and are never given twice, not even
// after a new video set-up.
int lastHandle = 0;

unsigned char mapped(unsigned char attr) { return kit.mono ? monochromeAttribute(attr) : attr; }

bool onScreen(int row, int col) { return row >= 0 && row < kit.height && col >= 0 && col < kit.width; }

Cell& cellAt(int row, int col) { return kit.cells[static_cast<std::size_t>(row) * kit.width + col]; }

void putCell(int row, int col, unsigned char ch, unsigned char attr) {
  if (!onScreen(row, col)) return;
  Cell& cell = cellAt(row, col);
  cell.ch = ch;
  cell.attr = mapped(attr);
  ++kit.changes;
}

Cell* allocateCells(long count, long* bytes) {
  long size = count * static_cast<long>(sizeof(Cell));
  if (kit.memoryLimit >= 0 && kit.memoryInUse + size > kit.memoryLimit) return nullptr;
  Cell* cells = new (std::nothrow) Cell[static_cast<std::size_t>(count)];
  if (cells) {
    kit.memoryInUse += size;
    *bytes = size;
  }
  return cells;
}

void freeCells(Cell*& cells, long& bytes) {
  delete[] cells;
  cells = nullptr;
  kit.memoryInUse -= bytes;
  bytes = 0;
}

Window* active() { return kit.count > 0 ? &kit.stack[kit.count - 1] : nullptr; }

int findWindow(int handle) {
  if (handle == 0) return -1;
  for (int i = 0; i < kit.count; ++i) {
    if (kit.stack[i].handle == handle) return i;
  }
  return -1;
}

void placeHardwareCursor() {
  if (Window* w = active()) {
    kit.cursorRow = w->top + 1 + w->cursorRow;
    kit.cursorCol = w->left + 1 + w->cursorCol;
  }
}

// Calls `visit(row, col)` for every shadow cell of `w` on the screen, in a
// fixed order, so saving and restoring walk the same cells.
template <typename Visit>
void forEachShadowCell(const Window& w, Visit visit) {
  for (int row = w.top + 1; row <= w.bottom; ++row) {
    for (int col = w.right + 1; col <= w.right + 2; ++col) {
      if (onScreen(row, col)) visit(row, col);
    }
  }
  for (int col = w.left + 2; col <= w.right + 2; ++col) {
    if (onScreen(w.bottom + 1, col)) visit(w.bottom + 1, col);
  }
}

void removeShadow(Window& w) {
  if (!w.hasShadow) return;
  long i = 0;
  forEachShadowCell(w, [&](int row, int col) {
    cellAt(row, col) = w.shadowSaved[i++];
    ++kit.changes;
  });
  freeCells(w.shadowSaved, w.shadowBytes);
  w.hasShadow = false;
}

void restoreArea(Window& w) {
  long i = 0;
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int col = w.left; col <= w.right; ++col) cellAt(row, col) = w.saved[i++];
  }
  ++kit.changes;
}

// Takes the window at stack index `index` out of the stack and frees what
// it kept.
void forget(int index) {
  Window& w = kit.stack[index];
  if (w.hasShadow) freeCells(w.shadowSaved, w.shadowBytes);
  w.hasShadow = false;
  freeCells(w.saved, w.savedBytes);
  for (int i = index; i + 1 < kit.count; ++i) kit.stack[i] = kit.stack[i + 1];
  --kit.count;
  kit.stack[kit.count] = Window{};
}

void scrollInterior(Window& w) {
  for (int row = w.top + 1; row < w.bottom - 1; ++row) {
    for (int col = w.left + 1; col < w.right; ++col) {
      if (onScreen(row + 1, col) && onScreen(row, col)) cellAt(row, col) = cellAt(row + 1, col);
    }
  }
  for (int col = w.left + 1; col < w.right; ++col) putCell(w.bottom - 1, col, ' ', w.interiorAttr);
  ++kit.changes;
}

void newLine(Window& w) {
  w.cursorCol = 0;
  if (w.cursorRow + 1 < w.interiorHeight()) {
    ++w.cursorRow;
  } else {
    scrollInterior(w);
  }
}

void putText(Window& w, const char* text) {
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

}  // namespace

void setUpVideo(int width, int height, bool monochromeMode) {
  while (kit.count > 0) forget(kit.count - 1);
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  kit.width = width;
  kit.height = height;
  kit.cells.assign(static_cast<std::size_t>(width) * height, Cell{});
  ++kit.changes;
  kit.result = KitResult::ok;
  kit.cursorRow = 0;
  kit.cursorCol = 0;
  kit.shapeStart = 6;
  kit.shapeEnd = 7;
  kit.mono = monochromeMode;
}

int screenWidth() { return kit.width; }
int screenHeight() { return kit.height; }

Cell screenCell(int row, int col) { return onScreen(row, col) ? cellAt(row, col) : Cell{}; }

unsigned long screenChanges() { return kit.changes; }

int openWindow(int top, int left, int bottom, int right, unsigned char borderAttr,
               unsigned char interiorAttr) {
  if (top < 0 || left < 0 || bottom >= kit.height || right >= kit.width || bottom - top < 2 ||
      right - left < 2) {
    kit.result = KitResult::invalidCoordinates;
    return 0;
  }
  if (kit.count == kMaxWindows) {
    kit.result = KitResult::memoryError;
    return 0;
  }
  Window w;
  w.top = top;
  w.left = left;
  w.bottom = bottom;
  w.right = right;
  w.saved = allocateCells(static_cast<long>(bottom - top + 1) * (right - left + 1), &w.savedBytes);
  if (!w.saved) {
    kit.result = KitResult::memoryError;
    return 0;
  }
  long i = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) w.saved[i++] = cellAt(row, col);
  }
  w.handle = ++lastHandle;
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
  kit.stack[kit.count++] = w;
  placeHardwareCursor();
  kit.result = KitResult::ok;
  return w.handle;
}

bool activateWindow(int handle) {
  int index = findWindow(handle);
  if (index < 0) {
    kit.result = KitResult::windowNotFound;
    return false;
  }
  Window w = kit.stack[index];
  for (int i = index; i + 1 < kit.count; ++i) kit.stack[i] = kit.stack[i + 1];
  kit.stack[kit.count - 1] = w;
  placeHardwareCursor();
  kit.result = KitResult::ok;
  return true;
}

bool windowIsOpen(int handle) { return findWindow(handle) >= 0; }

int activeWindow() { return kit.count > 0 ? kit.stack[kit.count - 1].handle : 0; }

bool closeWindow() {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return false;
  }
  removeShadow(*w);
  restoreArea(*w);
  forget(kit.count - 1);
  placeHardwareCursor();
  kit.result = KitResult::ok;
  return true;
}

bool discardWindow(int handle) {
  int index = findWindow(handle);
  if (index < 0) {
    kit.result = KitResult::windowNotFound;
    return false;
  }
  forget(index);
  placeHardwareCursor();
  kit.result = KitResult::ok;
  return true;
}

void closeAllWindows() {
  while (kit.count > 0) closeWindow();
}

void addShadow(unsigned char attr) {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return;
  }
  kit.result = KitResult::ok;
  if (w->hasShadow) return;
  long cells = 0;
  forEachShadowCell(*w, [&](int, int) { ++cells; });
  w->shadowSaved = allocateCells(cells > 0 ? cells : 1, &w->shadowBytes);
  if (!w->shadowSaved) {
    // The window is used without its shadow.
    kit.result = KitResult::memoryError;
    return;
  }
  w->hasShadow = true;
  long i = 0;
  forEachShadowCell(*w, [&](int row, int col) {
    Cell& cell = cellAt(row, col);
    w->shadowSaved[i++] = cell;
    cell.attr = static_cast<unsigned char>(mapped(attr) | (cell.attr & 0x80));
    ++kit.changes;
  });
}

void moveWindowCursor(int row, int col) {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return;
  }
  if (row < 0 || col < 0 || row >= w->interiorHeight() || col >= w->interiorWidth()) {
    kit.result = KitResult::invalidCoordinates;
    return;
  }
  w->cursorRow = row;
  w->cursorCol = col;
  placeHardwareCursor();
  kit.result = KitResult::ok;
}

void printWindow(const char* format, ...) {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return;
  }
  char buffer[kPrintBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  putText(*w, buffer);
  placeHardwareCursor();
  kit.result = KitResult::ok;
}

void printWindowAt(int row, int col, unsigned char attr, const char* text) {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return;
  }
  if (row < 0 || col < 0 || row >= w->interiorHeight() || col >= w->interiorWidth()) {
    kit.result = KitResult::invalidCoordinates;
    return;
  }
  for (int at = col; *text && at < w->interiorWidth(); ++text, ++at) {
    putCell(w->top + 1 + row, w->left + 1 + at, static_cast<unsigned char>(*text), attr);
  }
  kit.result = KitResult::ok;
}

void printWindowCentred(int row, unsigned char attr, const char* text) {
  Window* w = active();
  if (!w) {
    kit.result = KitResult::noActiveWindow;
    return;
  }
  int length = static_cast<int>(std::strlen(text));
  int width = w->interiorWidth();
  if (row < 0 || row >= w->interiorHeight()) {
    kit.result = KitResult::invalidCoordinates;
    return;
  }
  kit.result = KitResult::ok;
  if (length > width) return;  // a text too wide is left out
  printWindowAt(row, width / 2 - length / 2, attr, text);
}

void windowCursor(int* row, int* col) {
  Window* w = active();
  *row = w ? w->cursorRow : 0;
  *col = w ? w->cursorCol : 0;
}

unsigned char windowTextAttribute() {
  Window* w = active();
  return w ? w->textAttr : 0;
}


const char* kitResultText() {
  switch (kit.result) {
    case KitResult::ok: return "No error";
    case KitResult::memoryError: return "Memory allocation error";
    case KitResult::invalidCoordinates: return "Invalid coordinates";
    case KitResult::windowNotFound: return "Window not found";
    case KitResult::noActiveWindow: return "No active window";
  }
  return "No error";
}

void hardwareCursor(int* row, int* col) {
  *row = kit.cursorRow;
  *col = kit.cursorCol;
}

void setHardwareCursor(int row, int col) {
  kit.cursorRow = row;
  kit.cursorCol = col;
}

void cursorShape(int* start, int* end) {
  *start = kit.shapeStart;
  *end = kit.shapeEnd;
}

void setCursorShape(int start, int end) {
  kit.shapeStart = start;
  kit.shapeEnd = end;
}

bool cursorHidden() { return (kit.shapeStart & 0x30) != 0; }

void setMonochromeMapping(bool on) { kit.mono = on; }
bool monochromeMapping() { return kit.mono; }

unsigned char monochromeAttribute(unsigned char attr) {
  unsigned char blink = attr & 0x80;
  int background = (attr >> 4) & 0x07;
  int foreground = attr & 0x0F;
  if (background == 2 || background == 3 || background == 6 || background == 7) {
    return static_cast<unsigned char>(0x70 | blink);
  }
  return static_cast<unsigned char>((foreground >= 9 ? 0x0F : 0x07) | blink);
}

void setKitMemoryLimitForTesting(long bytes) {
  kit.memoryLimit = bytes < 0 ? -1 : kit.memoryInUse + bytes;
}

}  // namespace velmora
