#include "screen/terminal.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "screen/window_kit.h"

// Last: term.h defines a macro for every terminal capability name. Only
// their types and constants are taken from these headers; the functions
// and variables come from the library once it is loaded.
#include <curses.h>
#include <term.h>

namespace velmora {

namespace {

// ncurses, loaded only when a screen is drawn: a run under cron or with its
// output redirected never maps it (it cost a fifth of a small run's
// instructions and about 300 KB of its memory at every start). The
// package depends on it by name, as it cannot see a library loaded so.
constexpr const char* kCursesLibrary = "libncurses.so.6";

struct Curses {
  decltype(&::setupterm) setUpTerm = nullptr;
  decltype(&::tigetstr) stringOf = nullptr;
  decltype(&::tigetflag) flagOf = nullptr;
  decltype(&::tigetnum) numberOf = nullptr;
  decltype(&::del_curterm) deleteTerm = nullptr;
  decltype(&::tputs) putString = nullptr;
  decltype(&::tiparm) parameters = nullptr;
  decltype(&::newterm) newTerm = nullptr;
  decltype(&::set_term) setTerm = nullptr;
  decltype(&::endwin) endWindows = nullptr;
  decltype(&::delscreen) deleteScreen = nullptr;
  decltype(&::typeahead) typeAhead = nullptr;
  decltype(&::nonl) noNewLine = nullptr;
  decltype(&::has_colors) hasColours = nullptr;
  decltype(&::start_color) startColours = nullptr;
  decltype(&::assume_default_colors) defaultColours = nullptr;
  decltype(&::init_pair) initPair = nullptr;
  decltype(&::wmove) moveIn = nullptr;
  decltype(&::waddch) addIn = nullptr;
  decltype(&::wrefresh) refreshIn = nullptr;
  decltype(&::werase) eraseIn = nullptr;
  decltype(&::curs_set) cursorSet = nullptr;
  decltype(&::beep) ringBell = nullptr;
  int* columnCount = nullptr;  // COLS
  int* lineCount = nullptr;    // LINES
  int* colourCount = nullptr;  // COLORS
  int* pairCount = nullptr;    // COLOR_PAIRS
  WINDOW** standardScreen = nullptr;
  TERMINAL** currentTerm = nullptr;
  chtype* lineDrawing = nullptr;  // acs_map
};

template <typename T>
bool bind(void* library, const char* name, T* to) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) return false;
  *to = reinterpret_cast<T>(symbol);
  return true;
}

}  // namespace

// The terminal of one screen: everything it holds while it draws.
struct Terminal::State {
  Curses curses;
  bool cursesTried = false;
  bool cursesLoaded = false;

  // Loads the library and every name the screen uses, once; false (and the
  // run goes on without a screen) when any is missing.
  bool loadCurses() {
    if (cursesTried) return cursesLoaded;
    cursesTried = true;
    void* library = ::dlopen(kCursesLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    Curses c;
    bool bound = bind(library, "setupterm", &c.setUpTerm) && bind(library, "tigetstr", &c.stringOf) &&
                 bind(library, "tigetflag", &c.flagOf) && bind(library, "tigetnum", &c.numberOf) &&
                 bind(library, "del_curterm", &c.deleteTerm) && bind(library, "tputs", &c.putString) &&
                 bind(library, "tiparm", &c.parameters) && bind(library, "newterm", &c.newTerm) &&
                 bind(library, "set_term", &c.setTerm) && bind(library, "endwin", &c.endWindows) &&
                 bind(library, "delscreen", &c.deleteScreen) && bind(library, "typeahead", &c.typeAhead) &&
                 bind(library, "nonl", &c.noNewLine) && bind(library, "has_colors", &c.hasColours) &&
                 bind(library, "start_color", &c.startColours) &&
                 bind(library, "assume_default_colors", &c.defaultColours) &&
                 bind(library, "init_pair", &c.initPair) && bind(library, "wmove", &c.moveIn) &&
                 bind(library, "waddch", &c.addIn) && bind(library, "wrefresh", &c.refreshIn) &&
                 bind(library, "werase", &c.eraseIn) && bind(library, "curs_set", &c.cursorSet) &&
                 bind(library, "beep", &c.ringBell) && bind(library, "COLS", &c.columnCount) &&
                 bind(library, "LINES", &c.lineCount) && bind(library, "COLORS", &c.colourCount) &&
                 bind(library, "COLOR_PAIRS", &c.pairCount) && bind(library, "stdscr", &c.standardScreen) &&
                 bind(library, "cur_term", &c.currentTerm) && bind(library, "acs_map", &c.lineDrawing);
    if (!bound) {
      ::dlclose(library);
      return false;
    }
    curses = c;
    cursesLoaded = true;
    return true;
  }

  int terminalColumns() { return *curses.columnCount; }
  int terminalRows() { return *curses.lineCount; }

  // ACS_VLINE and the other line drawing names, from the loaded table.
  chtype lineDrawing(char name) { return curses.lineDrawing[static_cast<unsigned char>(name)]; }

  // mvaddch, through the loaded functions.
  void addAt(int row, int col, chtype glyph) {
    WINDOW* screen = *curses.standardScreen;
    if (curses.moveIn(screen, row, col) != ERR) curses.addIn(screen, glyph);
  }

  SCREEN* terminalScreen = nullptr;
  bool colourOn = false;
  bool sixteenColours = false;  // bright foregrounds as colours, not through bold
  DrawnFrame drawn;

  // The screen's colour numbers (blue 1, green 2, cyan 3, red 4, ...) in the
  // order the terminal numbers them.
  static constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                        COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

  static bool validString(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1); }

  bool hasCapability(const char* name) { return validString(curses.stringOf(name)); }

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
  static constexpr char kPlainLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUc?YPfaiounN";

  // A code page 437 byte as the terminal draws it: ASCII as it is, the box and
  // block characters through the terminal's line drawing.
  chtype glyphOf(unsigned char ch) {
    if (ch >= 0x20 && ch < 0x7F) return ch;
    switch (ch) {
      case 0xB3: case 0xBA: return lineDrawing('x');
      case 0xC4: case 0xCD: return lineDrawing('q');
      case 0xDA: case 0xC9: case 0xD5: case 0xD6: return lineDrawing('l');
      case 0xBF: case 0xBB: case 0xB7: case 0xB8: return lineDrawing('k');
      case 0xC0: case 0xC8: case 0xD3: case 0xD4: return lineDrawing('m');
      case 0xD9: case 0xBC: case 0xBD: case 0xBE: return lineDrawing('j');
      case 0xB4: case 0xB5: case 0xB6: case 0xB9: return lineDrawing('u');
      case 0xC3: case 0xC6: case 0xC7: case 0xCC: return lineDrawing('t');
      case 0xC1: case 0xCA: case 0xCF: case 0xD0: return lineDrawing('v');
      case 0xC2: case 0xCB: case 0xD1: case 0xD2: return lineDrawing('w');
      case 0xC5: case 0xCE: case 0xD7: case 0xD8: return lineDrawing('n');
      case 0xB0: case 0xB1: case 0xB2: return lineDrawing('a');
      case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return lineDrawing('0');
      case 0x07: case 0xF9: case 0xFA: case 0xFE: return lineDrawing('~');
      case 0x04: return lineDrawing('`');
      case 0x18: return lineDrawing('-');
      case 0x19: return lineDrawing('.');
      case 0x1A: return lineDrawing('+');
      case 0x1B: return lineDrawing(',');
      case 0x9C: return lineDrawing('}');
      case 0xE3: return lineDrawing('{');
      case 0xF1: return lineDrawing('g');
      case 0xF2: return lineDrawing('z');
      case 0xF3: return lineDrawing('y');
      case 0xF8: return lineDrawing('f');
      case 0x00: return ' ';
      default: break;
    }
    if (ch >= 0x80 && ch < 0x80 + static_cast<int>(sizeof kPlainLetters) - 1) {
      return static_cast<unsigned char>(kPlainLetters[ch - 0x80]);
    }
    return '?';
  }

  static int putByte(int c) { return std::putchar(c); }

  void emit(const char* capability) {
    if (validString(capability)) curses.putString(capability, 1, putByte);
  }

  // Writes the kit's top rows into the normal screen at the cursor, with the
  // terminal's own attribute strings, after ncurses has let go of it.
  void writeKeptRows(const WindowKit& kit, int keepRows) {
    const char* setForeground = curses.stringOf("setaf");
    const char* setBackground = curses.stringOf("setab");
    bool colours = colourOn && validString(setForeground) && validString(setBackground);
    bool wrapsItself = curses.flagOf("am") == 1 && curses.flagOf("xenl") != 1;
    int width = kit.screenWidth();
    if (terminalColumns() < width) width = terminalColumns();
    std::fputs("\r", stdout);
    // The line drawing set may have been given up with the alternate screen.
    emit(curses.stringOf("enacs"));
    for (int row = 0; row < keepRows && row < kit.screenHeight(); ++row) {
      int lastAttr = -1;
      bool alternate = false;
      for (int col = 0; col < width; ++col) {
        Cell cell = kit.screenCell(row, col);
        if (cell.attr != lastAttr) {
          emit(curses.stringOf("sgr0"));
          alternate = false;
          int foreground = cell.attr & 0x0F;
          int background = (cell.attr >> 4) & 0x07;
          if (colours) {
            emit(curses.parameters(setForeground, foregroundColour(foreground)));
            emit(curses.parameters(setBackground, kTerminalColour[background]));
            if (!sixteenColours && foreground >= 8) emit(curses.stringOf("bold"));
          } else {
            if (background == 2 || background == 3 || background == 6 || background == 7) {
              emit(curses.stringOf("rev"));
            }
            if (foreground >= 8) emit(curses.stringOf("bold"));
          }
          if (cell.attr & 0x80) emit(curses.stringOf("blink"));
          lastAttr = cell.attr;
        }
        chtype glyph = glyphOf(cell.ch);
        bool wantAlternate = (glyph & A_ALTCHARSET) != 0;
        if (wantAlternate != alternate) {
          emit(curses.stringOf(wantAlternate ? "smacs" : "rmacs"));
          alternate = wantAlternate;
        }
        std::putchar(static_cast<int>(glyph & A_CHARTEXT));
      }
      if (alternate) emit(curses.stringOf("rmacs"));
      emit(curses.stringOf("sgr0"));
      // A terminal that wraps at once after the last column is already on the
      // next line.
      if (!(wrapsItself && width == terminalColumns())) std::fputs("\r\n", stdout);
    }
    std::fflush(stdout);
  }

  bool start(const WindowKit& kit, int* width, int* height) {
    if (terminalScreen) return false;
    if (!isatty(STDOUT_FILENO)) return false;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return false;
    if (!loadCurses()) return false;
    int error = 0;
    if (curses.setUpTerm(term, STDOUT_FILENO, &error) != OK) return false;
    bool usable = hasCapability("cup") && curses.flagOf("hc") != 1 && curses.flagOf("gn") != 1;
    int cols = 0, rows = 0;
    struct winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
      cols = size.ws_col;
      rows = size.ws_row;
    }
    if (cols <= 0) cols = curses.numberOf("cols");
    if (rows <= 0) rows = curses.numberOf("lines");
    curses.deleteTerm(*curses.currentTerm);
    // A small pane runs as a batch run does: the layout would not fit.
    if (!usable || cols < kLeastTerminalWidth || rows < kLeastTerminalHeight) return false;

    terminalScreen = curses.newTerm(term, stdout, stdin);
    if (!terminalScreen) return false;
    curses.setTerm(terminalScreen);
    // ncurses installs handlers of its own for SIGINT and SIGTERM where none
    // were set; ours must stay, so that a stop ends the run the normal way.
    catchStopSignals();
    if (terminalColumns() < kLeastTerminalWidth || terminalRows() < kLeastTerminalHeight) {
      curses.endWindows();
      curses.deleteScreen(terminalScreen);
      terminalScreen = nullptr;
      return false;
    }
    // Keys are never read: typing must not hold up the drawing.
    curses.typeAhead(-1);
    curses.noNewLine();
    colourOn = false;
    sixteenColours = false;
    if (curses.hasColours() && curses.startColours() == OK && *curses.colourCount >= 8) {
      sixteenColours = *curses.colourCount >= 16 && *curses.pairCount >= 128;
      if (sixteenColours || *curses.pairCount >= 64) {
        colourOn = true;
        curses.defaultColours(COLOR_WHITE, COLOR_BLACK);
        for (int background = 0; background < 8; ++background) {
          for (int foreground = 0; foreground < (sixteenColours ? 16 : 8); ++foreground) {
            short pair = pairOf(foreground, background);
            if (pair != 0) {
              curses.initPair(pair, static_cast<short>(foregroundColour(foreground)),
                        kTerminalColour[background]);
            }
          }
        }
      }
    }
    drawn = forgottenFrame(kit);
    *width = terminalColumns();
    *height = terminalRows();
    return true;
  }

  void draw(const WindowKit& kit) {
    if (!terminalScreen) return;
    DrawnFrame now = currentFrame(kit);
    if (sameFrame(now, drawn)) return;
    int row = now.cursorRow, col = now.cursorCol;
    int rows = kit.screenHeight() < terminalRows() ? kit.screenHeight() : terminalRows();
    int cols = kit.screenWidth() < terminalColumns() ? kit.screenWidth() : terminalColumns();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        Cell cell = kit.screenCell(r, c);
        // The bottom right cell cannot advance the cursor; ncurses still
        // draws it.
        addAt(r, c, glyphOf(cell.ch) | renderAttribute(cell.attr));
      }
    }
    if (now.visibility != drawn.visibility) curses.cursorSet(now.visibility);
    if (row >= 0 && row < rows && col >= 0 && col < cols) curses.moveIn(*curses.standardScreen, row, col);
    curses.refreshIn(*curses.standardScreen);
    drawn = now;
  }

  void ringBell() {
    if (terminalScreen) curses.ringBell();
  }

  void end(const WindowKit& kit, int keepRows) {
    if (!terminalScreen) return;
    bool alternateScreen = hasCapability("smcup");
    if (!alternateScreen) {
      // Without an alternate screen the run's windows go, and the kept rows
      // are written at the top.
      curses.eraseIn(*curses.standardScreen);
      curses.refreshIn(*curses.standardScreen);
    }
    curses.endWindows();
    if (!alternateScreen) emit(curses.parameters(curses.stringOf("cup"), 0, 0));
    writeKeptRows(kit, keepRows);
    curses.deleteScreen(terminalScreen);
    terminalScreen = nullptr;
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
