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

/// Video set-up: a blank screen of `width` x `height` cells (blanks in
/// 0x07), no windows, the cursor at the top left with shape 6-7, and the
/// monochrome mapping only when `monochromeMode` (the monochrome video mode).
void setUpVideo(int width, int height, bool monochromeMode);
int screenWidth();
int screenHeight();
/// The cell at a screen position; a blank cell outside the screen.
Cell screenCell(int row, int col);
/// Counts every change of the cells, so a drawing layer can skip a screen
/// that did not change.
unsigned long screenChanges();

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
bool windowIsOpen(int handle);
/// The handle of the active window, 0 if none.
int activeWindow();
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
void printWindow(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Prints `text` from a position of the active window's interior in `attr`,
/// cut at the right edge; the window's cursor stays.
void printWindowAt(int row, int col, unsigned char attr, const char* text);
/// Prints `text` centred on an interior row in `attr`; not at all if it is
/// wider than the interior. The window's cursor stays.
void printWindowCentred(int row, unsigned char attr, const char* text);
/// The active window's cursor (interior position) and text attribute.
void windowCursor(int* row, int* col);
unsigned char windowTextAttribute();

/// The text of the last result.
const char* kitResultText();

/// The hardware cursor: position on the screen and shape (scan lines).
void hardwareCursor(int* row, int* col);
void setHardwareCursor(int row, int col);
void cursorShape(int* start, int* end);
void setCursorShape(int start, int end);
/// Whether the cursor shape hides the cursor (bit 4 or 5 of the start line).
bool cursorHidden();

/// The monochrome mapping, applied to every attribute when a cell is
/// written.
void setMonochromeMapping(bool on);
bool monochromeMapping();
/// The monochrome form of an attribute: black on light grey for a green,
/// cyan, brown or light grey background, else light grey on black (white on
/// black for a bright foreground); the blink bit stays.
unsigned char monochromeAttribute(unsigned char attr);

/// Makes the kit fail to get memory once `bytes` more are asked for than
/// are free (tests only); a negative limit lifts it.
void setKitMemoryLimitForTesting(long bytes);

}  // namespace velmora
