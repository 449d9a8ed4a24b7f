// Drawing the window kit's cells on the Windows console.
//
// The console's cell attributes are the DOS attribute byte (4 bits of
// foreground, 4 of background), so a cell goes to the console as it is, with
// its code page 437 character as the console's Unicode glyph. The run is
// drawn on a screen buffer of its own, the console's alternate screen: what
// the console showed before comes back at the end, and the rows to keep (the
// header) are then written into it at the cursor, with the cursor on the
// line below them. Only when standard output is a console of at least 50
// columns by 19 rows; otherwise nothing is drawn, as under a batch file whose
// output goes to a file.
#include "screen/terminal.h"

#include <vector>

#include "platform/win32.h"
#include "screen/window_kit.h"

namespace velmora {

namespace {


}  // namespace

// The terminal of one screen: everything it holds while it draws.
struct Terminal::State {
  HANDLE normalScreen = INVALID_HANDLE_VALUE;
  HANDLE runScreen = INVALID_HANDLE_VALUE;
  int columns = 0, rows = 0;
  DrawnFrame drawn;
  wchar_t glyphs[256];

  // The console's glyphs of the code page's bytes: the graphic forms of the
  // control bytes too (smileys, arrows), as a DOS screen shows them.
  void buildGlyphs() {
    for (int i = 0; i < 256; ++i) {
      char byte = static_cast<char>(i);
      if (MultiByteToWideChar(437, MB_USEGLYPHCHARS, &byte, 1, &glyphs[i], 1) != 1) {
        glyphs[i] = L'?';
      }
    }
    glyphs[0] = L' ';
  }

  // Writes the kit's rows [first, first + count) into `screen` from its row
  // `at`, `width` columns wide.
  void writeRows(const WindowKit& kit, HANDLE screen, int first, int count, int at, int width) {
    if (count <= 0 || width <= 0) return;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(count) * width);
    for (int r = 0; r < count; ++r) {
      for (int c = 0; c < width; ++c) {
        Cell cell = kit.screenCell(first + r, c);
        CHAR_INFO& out = cells[static_cast<std::size_t>(r) * width + c];
        out.Char.UnicodeChar = glyphs[static_cast<unsigned char>(cell.ch)];
        out.Attributes = static_cast<unsigned char>(cell.attr);
      }
    }
    COORD size = {static_cast<SHORT>(width), static_cast<SHORT>(count)};
    COORD from = {0, 0};
    SMALL_RECT region = {0, static_cast<SHORT>(at), static_cast<SHORT>(width - 1),
                         static_cast<SHORT>(at + count - 1)};
    WriteConsoleOutputW(screen, cells.data(), size, from, &region);
  }

  bool start(const WindowKit& kit, int* width, int* height) {
    if (runScreen != INVALID_HANDLE_VALUE) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleScreenBufferInfo(out, &info)) {
      return false;
    }
    int cols = info.srWindow.Right - info.srWindow.Left + 1;
    int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (cols < kLeastTerminalWidth || lines < kLeastTerminalHeight) return false;
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return false;
    // The run's buffer is exactly the window: nothing to scroll.
    COORD size = {static_cast<SHORT>(cols), static_cast<SHORT>(lines)};
    SetConsoleScreenBufferSize(screen, size);
    SMALL_RECT window = {0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(lines - 1)};
    SetConsoleWindowInfo(screen, TRUE, &window);
    if (!SetConsoleActiveScreenBuffer(screen)) {
      CloseHandle(screen);
      return false;
    }
    buildGlyphs();
    normalScreen = out;
    runScreen = screen;
    columns = cols;
    rows = lines;
    drawn = forgottenFrame(kit);
    *width = cols;
    *height = lines;
    return true;
  }

  void draw(const WindowKit& kit) {
    if (runScreen == INVALID_HANDLE_VALUE) return;
    DrawnFrame now = currentFrame(kit);
    if (sameFrame(now, drawn)) return;
    int row = now.cursorRow, col = now.cursorCol;
    int height = kit.screenHeight() < rows ? kit.screenHeight() : rows;
    int width = kit.screenWidth() < columns ? kit.screenWidth() : columns;
    if (now.changes != drawn.changes) writeRows(kit, runScreen, 0, height, 0, width);
    if (now.visibility != drawn.visibility) {
      CONSOLE_CURSOR_INFO cursor;
      if (GetConsoleCursorInfo(runScreen, &cursor)) {
        cursor.bVisible = now.visibility ? TRUE : FALSE;
        SetConsoleCursorInfo(runScreen, &cursor);
      }
    }
    if (row >= 0 && row < height && col >= 0 && col < width) {
      COORD at = {static_cast<SHORT>(col), static_cast<SHORT>(row)};
      SetConsoleCursorPosition(runScreen, at);
    }
    drawn = now;
  }

  void ringBell() {
    if (runScreen == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteConsoleW(runScreen, L"\a", 1, &written, nullptr);
  }

  void end(const WindowKit& kit, int keepRows) {
    if (runScreen == INVALID_HANDLE_VALUE) return;
    SetConsoleActiveScreenBuffer(normalScreen);
    CloseHandle(runScreen);
    runScreen = INVALID_HANDLE_VALUE;
    int height = kit.screenHeight() < rows ? kit.screenHeight() : rows;
    if (keepRows > height) keepRows = height;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (keepRows <= 0 || !GetConsoleScreenBufferInfo(normalScreen, &info)) return;
    int width = kit.screenWidth() < info.dwSize.X ? kit.screenWidth() : info.dwSize.X;
    // Room below the cursor first: line ends scroll the buffer where it is
    // full, and the rows go where the cursor then stands, less their number.
    DWORD written = 0;
    COORD start = {0, info.dwCursorPosition.Y};
    SetConsoleCursorPosition(normalScreen, start);
    for (int r = 0; r < keepRows; ++r) WriteConsoleW(normalScreen, L"\r\n", 2, &written, nullptr);
    if (!GetConsoleScreenBufferInfo(normalScreen, &info)) return;
    int at = info.dwCursorPosition.Y - keepRows;
    if (at < 0) at = 0;
    writeRows(kit, normalScreen, 0, keepRows, at, width);
    COORD below = {0, static_cast<SHORT>(at + keepRows)};
    SetConsoleCursorPosition(normalScreen, below);
  }
};

Terminal::Terminal() : state_(std::make_unique<State>()) {}

Terminal::~Terminal() = default;

bool Terminal::start(const WindowKit& kit, int* width, int* height) {
  return state_->start(kit, width, height);
}

void Terminal::draw(const WindowKit& kit) { state_->draw(kit); }

void Terminal::ringBell() { state_->ringBell(); }

void Terminal::end(const WindowKit& kit, int keepRows) { state_->end(kit, keepRows); }

}  // namespace velmora
