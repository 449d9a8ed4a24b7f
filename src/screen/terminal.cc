#include "screen/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "screen/window_kit.h"

// Last: term.h defines a macro for every terminal capability name.
#include <curses.h>
#include <term.h>

namespace velmora {

namespace {

SCREEN* terminalScreen = nullptr;
bool colourOn = false;
bool sixteenColours = false;  // bright foregrounds as colours, not through bold
unsigned long drawnChanges = 0;
int drawnCursorRow = -1, drawnCursorCol = -1, drawnVisibility = -1;

// The screen's colour numbers (blue 1, green 2, cyan 3, red 4, ...) in the
// order the terminal numbers them.
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool validString(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1); }

bool hasCapability(const char* name) { return validString(tigetstr(name)); }

// Pair 0 cannot be changed through init_pair, so light grey on black (the
// plain screen) is given number 0 and made pair 0's colours.
short pairOf(int foreground, int background) {
  int perBackground = sixteenColours ? 16 : 8;
  int fg = sixteenColours ? foreground : (foreground & 7);
  return static_cast<short>(background * perBackground + (fg ^ 7));
}

int foregroundColour(int foreground) {
  return kTerminalColour[foreground & 7] + (sixteenColours && foreground >= 8 ? 8 : 0);
}

chtype renderAttribute(unsigned char attr) {
  int foreground = attr & 0x0F;
  int background = (attr >> 4) & 0x07;
  chtype rendered = (attr & 0x80) ? A_BLINK : 0;
  if (colourOn) {
    rendered |= COLOR_PAIR(pairOf(foreground, background));
    if (!sixteenColours && foreground >= 8) rendered |= A_BOLD;
  } else {
    // A terminal without colours shows light backgrounds reversed.
    if (background == 2 || background == 3 || background == 6 || background == 7) {
      rendered |= A_REVERSE;
    }
    if (foreground >= 8) rendered |= A_BOLD;
  }
  return rendered;
}

// Accented letters of code page 437 from 0x80 on, as their plain letters.
constexpr char kPlainLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUc?YPfaiounN";

// A code page 437 byte as the terminal draws it: ASCII as it is, the box and
// block characters through the terminal's line drawing.
chtype glyphOf(unsigned char ch) {
  if (ch >= 0x20 && ch < 0x7F) return ch;
  switch (ch) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return ACS_RTEE;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return ACS_LTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0x07: case 0xF9: case 0xFA: case 0xFE: return ACS_BULLET;
    case 0x04: return ACS_DIAMOND;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: return ACS_RARROW;
    case 0x1B: return ACS_LARROW;
    case 0x9C: return ACS_STERLING;
    case 0xE3: return ACS_PI;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xF8: return ACS_DEGREE;
    case 0x00: return ' ';
    default: break;
  }
  if (ch >= 0x80 && ch < 0x80 + static_cast<int>(sizeof kPlainLetters) - 1) {
    return static_cast<unsigned char>(kPlainLetters[ch - 0x80]);
  }
  return '?';
}

int putByte(int c) { return std::putchar(c); }

void emit(const char* capability) {
  if (validString(capability)) tputs(capability, 1, putByte);
}

// Writes the kit's top rows into the normal screen at the cursor, with the
// terminal's own attribute strings, after ncurses has let go of it.
void writeKeptRows(int keepRows) {
  const char* setForeground = tigetstr("setaf");
  const char* setBackground = tigetstr("setab");
  bool colours = colourOn && validString(setForeground) && validString(setBackground);
  bool wrapsItself = tigetflag("am") == 1 && tigetflag("xenl") != 1;
  int width = screenWidth();
  if (COLS < width) width = COLS;
  std::fputs("\r", stdout);
  // The line drawing set may have been given up with the alternate screen.
  emit(tigetstr("enacs"));
  for (int row = 0; row < keepRows && row < screenHeight(); ++row) {
    int lastAttr = -1;
    bool alternate = false;
    for (int col = 0; col < width; ++col) {
      Cell cell = screenCell(row, col);
      if (cell.attr != lastAttr) {
        emit(tigetstr("sgr0"));
        alternate = false;
        int foreground = cell.attr & 0x0F;
        int background = (cell.attr >> 4) & 0x07;
        if (colours) {
          emit(tiparm(setForeground, foregroundColour(foreground)));
          emit(tiparm(setBackground, kTerminalColour[background]));
          if (!sixteenColours && foreground >= 8) emit(tigetstr("bold"));
        } else {
          if (background == 2 || background == 3 || background == 6 || background == 7) {
            emit(tigetstr("rev"));
          }
          if (foreground >= 8) emit(tigetstr("bold"));
        }
        if (cell.attr & 0x80) emit(tigetstr("blink"));
        lastAttr = cell.attr;
      }
      chtype glyph = glyphOf(cell.ch);
      bool wantAlternate = (glyph & A_ALTCHARSET) != 0;
      if (wantAlternate != alternate) {
        emit(tigetstr(wantAlternate ? "smacs" : "rmacs"));
        alternate = wantAlternate;
      }
      std::putchar(static_cast<int>(glyph & A_CHARTEXT));
    }
    if (alternate) emit(tigetstr("rmacs"));
    emit(tigetstr("sgr0"));
    // A terminal that wraps at once after the last column is already on the
    // next line.
    if (!(wrapsItself && width == COLS)) std::fputs("\r\n", stdout);
  }
  std::fflush(stdout);
}

}  // namespace

bool startTerminal(int* width, int* height) {
  if (terminalScreen) return false;
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term) return false;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
  bool usable = hasCapability("cup") && tigetflag("hc") != 1 && tigetflag("gn") != 1;
  int cols = 0, rows = 0;
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    cols = size.ws_col;
    rows = size.ws_row;
  }
  if (cols <= 0) cols = tigetnum("cols");
  if (rows <= 0) rows = tigetnum("lines");
  del_curterm(cur_term);
  // A small pane runs as a batch run does: the layout would not fit.
  if (!usable || cols < kLeastTerminalWidth || rows < kLeastTerminalHeight) return false;

  terminalScreen = newterm(term, stdout, stdin);
  if (!terminalScreen) return false;
  set_term(terminalScreen);
  // ncurses installs handlers of its own for SIGINT and SIGTERM where none
  // were set; ours must stay, so that a stop ends the run the normal way.
  catchStopSignals();
  if (COLS < kLeastTerminalWidth || LINES < kLeastTerminalHeight) {
    endwin();
    delscreen(terminalScreen);
    terminalScreen = nullptr;
    return false;
  }
  // Keys are never read: typing must not hold up the drawing.
  typeahead(-1);
  nonl();
  colourOn = false;
  sixteenColours = false;
  if (has_colors() && start_color() == OK && COLORS >= 8) {
    sixteenColours = COLORS >= 16 && COLOR_PAIRS >= 128;
    if (sixteenColours || COLOR_PAIRS >= 64) {
      colourOn = true;
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < (sixteenColours ? 16 : 8); ++foreground) {
          short pair = pairOf(foreground, background);
          if (pair != 0) {
            init_pair(pair, static_cast<short>(foregroundColour(foreground)),
                      kTerminalColour[background]);
          }
        }
      }
    }
  }
  drawnChanges = screenChanges() - 1;
  drawnCursorRow = drawnCursorCol = drawnVisibility = -1;
  *width = COLS;
  *height = LINES;
  return true;
}

void drawTerminal() {
  if (!terminalScreen) return;
  int row = 0, col = 0;
  hardwareCursor(&row, &col);
  int visibility = cursorHidden() ? 0 : 1;
  if (screenChanges() == drawnChanges && row == drawnCursorRow && col == drawnCursorCol &&
      visibility == drawnVisibility) {
    return;
  }
  int rows = screenHeight() < LINES ? screenHeight() : LINES;
  int cols = screenWidth() < COLS ? screenWidth() : COLS;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      Cell cell = screenCell(r, c);
      // The bottom right cell cannot advance the cursor; ncurses still
      // draws it.
      mvaddch(r, c, glyphOf(cell.ch) | renderAttribute(cell.attr));
    }
  }
  if (visibility != drawnVisibility) curs_set(visibility);
  if (row >= 0 && row < rows && col >= 0 && col < cols) move(row, col);
  refresh();
  drawnChanges = screenChanges();
  drawnCursorRow = row;
  drawnCursorCol = col;
  drawnVisibility = visibility;
}

void ringTerminalBell() {
  if (terminalScreen) beep();
}

void endTerminal(int keepRows) {
  if (!terminalScreen) return;
  bool alternateScreen = hasCapability("smcup");
  if (!alternateScreen) {
    // Without an alternate screen the run's windows go, and the kept rows
    // are written at the top.
    erase();
    refresh();
  }
  endwin();
  if (!alternateScreen) emit(tiparm(tigetstr("cup"), 0, 0));
  writeKeptRows(keepRows);
  delscreen(terminalScreen);
  terminalScreen = nullptr;
}

}  // namespace velmora
