// The window kit: text-mode windows over an in-memory screen of cells.
//
// The screen is a grid of cells, each a code page 437 character byte and an
// attribute byte (bits 0-3 foreground, 4-6 background, 7 blink). Windows are
// opened from their outer corners with a single-line border; each keeps a
// copy of the area it covers and gives it back when it closes. Windows form
// a stack: the active window is always the top one, activation brings a
// window to the top, and closing the active window makes the one below it
// active. Handles are never reused in a run, so activating the handle of a
// closed window fails: that is how callers find out a window is not open.
//
// The kit only keeps the cells; the terminal layer draws them.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora {

/// One character cell of the screen.
struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
};

/// Code page 437 bytes of the single-line border.
constexpr unsigned char kBorderTopLeft = 0xDA;
constexpr unsigned char kBorderHorizontal = 0xC4;
constexpr unsigned char kBorderTopRight = 0xBF;
constexpr unsigned char kBorderVertical = 0xB3;
constexpr unsigned char kBorderBottomLeft = 0xC0;
constexpr unsigned char kBorderBottomRight = 0xD9;

/// The escape byte that starts the highlight switch in printed text.
constexpr char kHighlightEscape = '\x1b';
/// Size of the buffer formatted text goes through.
constexpr int kPrintBufferSize = 256;
/// Most windows open at once.
constexpr int kMaxWindows = 16;

/// What the last kit operation came to.
enum class KitResult {
  ok,
  memoryError,         ///< "Memory allocation error"
  invalidCoordinates,  ///< "Invalid coordinates"
  windowNotFound,      ///< "Window not found"
  noActiveWindow,      ///< "No active window"
};

/// The monochrome form of an attribute: black on light grey for a green,
/// cyan, brown or light grey background, else light grey on black (white on
/// black for a bright foreground); the blink bit stays.
unsigned char monochromeAttribute(unsigned char attr);

/// The cells of one screen and the stack of windows open on it. The status
/// screen owns the one kit of a run and hands it to the terminal that draws
/// it; nothing of it lives at file level.
class WindowKit {
 public:
  WindowKit() = default;
  ~WindowKit();
  WindowKit(const WindowKit&) = delete;
  WindowKit& operator=(const WindowKit&) = delete;

  /// Video set-up: a blank screen of `width` x `height` cells (blanks in
  /// 0x07), no windows, the cursor at the top left with shape 6-7, and the
  /// monochrome mapping only when `monochromeMode` (the monochrome video mode).
  void setUpVideo(int width, int height, bool monochromeMode);
  int screenWidth() const;
  int screenHeight() const;
  /// The cell at a screen position; a blank cell outside the screen.
  Cell screenCell(int row, int col) const;
  /// Counts every change of the cells, so a drawing layer can skip a screen
  /// that did not change.
  unsigned long screenChanges() const;

  /// Opens a window from its outer corners (inclusive) with a single-line
  /// border and makes it active, its cursor at the interior's top left and its
  /// text attribute the interior attribute. Returns its handle, or 0 (the
  /// reason in the last result).
  int openWindow(int top, int left, int bottom, int right, unsigned char borderAttr,
                 unsigned char interiorAttr);
  /// Makes the open window `handle` active (and the top one); false if no
  /// open window has that handle.
  bool activateWindow(int handle);
  /// Whether a window with `handle` is open; changes nothing.
  bool windowIsOpen(int handle) const;
  /// The handle of the active window, 0 if none.
  int activeWindow() const;
  /// Closes the active window: its shadow goes, the area it covered comes
  /// back, and the window below it becomes active. False if none is open.
  bool closeWindow();
  /// Forgets window `handle` without giving back the area it covers.
  bool discardWindow(int handle);
  /// Closes every open window, the active one first.
  void closeAllWindows();
  /// Gives the active window a shadow of `attr` on the strip right of it and
  /// the row below it; the cells keep their characters and their blink bit.
  /// A second call does nothing; without memory for it the shadow is left out.
  void addShadow(unsigned char attr);
  /// Moves the active window's cursor to a position of its interior.
  void moveWindowCursor(int row, int col);
  /// Formats with printf rules and prints at the active window's cursor:
  /// line feed, carriage return, escape "-" / escape "+" (text attribute down
  /// or up by one), wrapping at the right edge, scrolling below the last line.
  void printWindow(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// Prints `text` from a position of the active window's interior in `attr`,
  /// cut at the right edge; the window's cursor stays.
  void printWindowAt(int row, int col, unsigned char attr, const char* text);
  /// Prints `text` centred on an interior row in `attr`; not at all if it is
  /// wider than the interior. The window's cursor stays.
  void printWindowCentred(int row, unsigned char attr, const char* text);
  /// The active window's cursor (interior position) and text attribute.
  void windowCursor(int* row, int* col) const;
  unsigned char windowTextAttribute() const;

  /// The text of the last result.
  const char* kitResultText() const;

  /// The hardware cursor: position on the screen and shape (scan lines).
  void hardwareCursor(int* row, int* col) const;
  void setHardwareCursor(int row, int col);
  void cursorShape(int* start, int* end) const;
  void setCursorShape(int start, int end);
  /// Whether the cursor shape hides the cursor (bit 4 or 5 of the start line).
  bool cursorHidden() const;

  /// The monochrome mapping, applied to every attribute when a cell is
  /// written.
  void setMonochromeMapping(bool on);
  bool monochromeMapping() const;

  /// Makes the kit fail to get memory once `bytes` more are asked for than
  /// are free (tests only); a negative limit lifts it.
  void setMemoryLimitForTesting(long bytes);

 private:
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

  unsigned char mapped(unsigned char attr) const;
  bool onScreen(int row, int col) const;
  Cell& cellAt(int row, int col);
  const Cell& cellAt(int row, int col) const;
  void putCell(int row, int col, unsigned char ch, unsigned char attr);
  Cell* allocateCells(long count, long* bytes);
  void freeCells(Cell*& cells, long& bytes);
  Window* active();
  const Window* active() const;
  int findWindow(int handle) const;
  void placeHardwareCursor();
  template <typename Visit>
  void forEachShadowCell(const Window& w, Visit visit) const;
  void removeShadow(Window& w);
  void restoreArea(Window& w);
  void forget(int index);
  void scrollInterior(Window& w);
  void newLine(Window& w);
  void putText(Window& w, const char* text);

  std::vector<Cell> cells_;
  int width_ = 0;
  int height_ = 0;
  unsigned long changes_ = 0;
  // stack_[0] is the bottom window, stack_[count_ - 1] the active one.
  Window stack_[kMaxWindows];
  int count_ = 0;
  KitResult result_ = KitResult::ok;
  int cursorRow_ = 0, cursorCol_ = 0;
  int shapeStart_ = 6, shapeEnd_ = 7;
  bool mono_ = false;
  long memoryLimit_ = -1;
  long memoryInUse_ = 0;
  // Handles count up over the kit's life and are never given twice, not
  // even after a new video set-up.
  int lastHandle_ = 0;
};

}  // namespace velmora
