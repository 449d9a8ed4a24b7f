/*
 * Drives the status screen through its public operations and compares the resulting cells, colours
 * and cursor with fixed coordinates. A fixture owns one set of run settings and one screen of
 * given size. A test first changes the settings, then sets up the screen and header, opens further
 * windows and reads back what they left. The order matters, because the screen takes the settings
 * over at init and later changes to them would not reach the panels. Colours are compared as
 * attribute bytes, background in the high digit and foreground in the low one.
 */
#include "screen/status_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/identity.h"
#include "core/run_settings.h"
#include "screen/window_kit.h"

namespace velmora {
namespace {

// Inside the unnamed namespace this name hides the class under test, which is why the member below
// is written velmora::StatusScreen.
class StatusScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    runSettings = RunSettings{};
    // A path of 16 characters, short enough to be shown whole in the panel's 20 cells; tests of
    // cutting replace it before they call start.
    std::strcpy(runSettings.messageBasePath, "C:\\PCB\\MAIN\\MSGS");
    waits.clear();
  }

  // Call this after the settings are changed, since init copies them. The default cursor row 20
  // lies below the header, so restore leaves it there. A header that fails to open is reported,
  // but the test goes on.
  void start(int cursorRow = 20, int cursorCol = 0) {
    screen.init(runSettings, screenOf(80, 25, cursorRow, cursorCol));
    EXPECT_TRUE(screen.openHeaderWindow().ok());
  }

  // The screen's cells and windows, read through its kit.
  Cell screenCell(int row, int col) const { return screen.kit().screenCell(row, col); }
  void hardwareCursor(int* row, int* col) const { screen.kit().hardwareCursor(row, col); }
  void cursorShape(int* start, int* end) const { screen.kit().cursorShape(start, end); }
  void setCursorShape(int start, int end) { screen.kit().setCursorShape(start, end); }
  bool monochromeMapping() const { return screen.kit().monochromeMapping(); }
  int activeWindow() const { return screen.kit().activeWindow(); }
  unsigned char windowTextAttribute() const { return screen.kit().windowTextAttribute(); }
  bool activateWindow(int handle) { return screen.kit().activateWindow(handle); }
  void setKitMemoryLimitForTesting(long bytes) { screen.kit().setMemoryLimitForTesting(bytes); }

  // Returns raw code page bytes, one a cell, with trailing blanks kept, so a comparison also
  // proves the padding of a field and that older text was overwritten.
  std::string rowText(int row, int col, int count) const {
    std::string text;
    for (int c = col; c < col + count; ++c) text += static_cast<char>(screenCell(row, c).ch);
    return text;
  }

  // Checks the single-line border of a window given by its outer corners.
  void expectBorder(int top, int left, int bottom, int right, unsigned char attr) {
    // The helper runs for several windows in a test; the trace puts the corners of the one being
    // checked into each failure message.
    SCOPED_TRACE(testing::Message() << "window " << top << "," << left << "-" << bottom << ","
                                    << right);
    // The corner and line codes are the single-line box characters of code page 437.
    EXPECT_EQ(0xDA, screenCell(top, left).ch);
    EXPECT_EQ(0xBF, screenCell(top, right).ch);
    EXPECT_EQ(0xC0, screenCell(bottom, left).ch);
    EXPECT_EQ(0xD9, screenCell(bottom, right).ch);
    for (int col = left; col <= right; ++col) {
      // The corners have glyphs of their own, checked above, so the horizontal line is expected
      // between them; the attribute is compared on the corners too.
      if (col > left && col < right) {
        EXPECT_EQ(0xC4, screenCell(top, col).ch) << col;
        EXPECT_EQ(0xC4, screenCell(bottom, col).ch) << col;
      }
      EXPECT_EQ(attr, screenCell(top, col).attr) << col;
      EXPECT_EQ(attr, screenCell(bottom, col).attr) << col;
    }
    for (int row = top + 1; row < bottom; ++row) {
      EXPECT_EQ(0xB3, screenCell(row, left).ch) << row;
      EXPECT_EQ(0xB3, screenCell(row, right).ch) << row;
      EXPECT_EQ(attr, screenCell(row, left).attr) << row;
      EXPECT_EQ(attr, screenCell(row, right).attr) << row;
    }
  }

  // Compares colours and leaves the text to rowText. The corners given are those of the border:
  // for 11,30-13,50 the cells checked are row 12, columns 31 to 49.
  void expectInterior(int top, int left, int bottom, int right, unsigned char attr) {
    for (int row = top + 1; row < bottom; ++row) {
      for (int col = left + 1; col < right; ++col) {
        EXPECT_EQ(attr, screenCell(row, col).attr) << row << "," << col;
      }
    }
  }

  // The shadow of a window: the strip right of it below its first row, and the
  // row below it from its third column.
  void expectShadow(int top, int left, int bottom, int right, unsigned char attr) {
    // For the window 11,30-13,50 this takes columns 51 and 52 on rows 12 and 13, and the loop
    // after it row 14, columns 32 to 52. The neighbours (11,51), (14,31) and (12,53) must still be
    // 0x07, so the helper suits a window with plain screen around it.
    for (int row = top + 1; row <= bottom; ++row) {
      EXPECT_EQ(attr, screenCell(row, right + 1).attr) << row;
      EXPECT_EQ(attr, screenCell(row, right + 2).attr) << row;
    }
    for (int col = left + 2; col <= right + 2; ++col) {
      EXPECT_EQ(attr, screenCell(bottom + 1, col).attr) << col;
    }
    // Just outside it nothing changed.
    EXPECT_EQ(0x07, screenCell(top, right + 1).attr);
    EXPECT_EQ(0x07, screenCell(bottom + 1, left + 1).attr);
    EXPECT_EQ(0x07, screenCell(top + 1, right + 3).attr);
  }

  // A cursor on the border counts as outside. Tests use this to tell which window is active, as
  // the cursor sits in that one.
  bool cursorInside(int top, int left, int bottom, int right) const {
    int row, col;
    hardwareCursor(&row, &col);
    return row > top && row < bottom && col > left && col < right;
  }

  // Takes its picture at the moment of the call, because showLockNotice removes the notice before
  // it returns. The notice spans 12,18-15,62 on 80 columns, which leaves rows 13 and 14 with 43
  // cells each, columns 19 to 61.
  void recordWait(unsigned milliseconds) {
    waits.push_back(milliseconds);
    noticeLine1 = rowText(13, 19, 43);
    noticeLine2 = rowText(14, 19, 43);
    noticeBorderSeen = screenCell(12, 18).ch == 0xDA && screenCell(15, 62).ch == 0xD9 &&
                       screenCell(12, 18).attr == 0x4E && screenCell(13, 19).attr == 0x4F;
    if (noticeBorderSeen) {
      for (int row = 13; row <= 15; ++row) {
        // Each step keeps the earlier result, so one wrong cell leaves the flag false to the end.
        noticeBorderSeen = noticeBorderSeen && screenCell(row, 63).attr == 0x08 &&
                           screenCell(row, 64).attr == 0x08;
      }
      for (int col = 20; col <= 64; ++col) {
        noticeBorderSeen = noticeBorderSeen && screenCell(16, col).attr == 0x08;
      }
      // The shadow's bottom row starts at the window's third column, 20, so column 19 must not
      // have the shadow's colour.
      noticeBorderSeen = noticeBorderSeen && screenCell(16, 19).attr != 0x08;
    }
  }

  // A screen of `width` x `height` that is never drawn, with the lock notice's
  // wait recorded instead of taken.
  ScreenSetup screenOf(int width, int height, int cursorRow, int cursorCol) {
    return ScreenSetup{width, height, cursorRow, cursorCol,
                       [this](unsigned milliseconds) { recordWait(milliseconds); }};
  }

  // The run's state, owned here as the run owns it.
  RunSettings runSettings;
  // The screen under test, owned here as the run owns it.
  velmora::StatusScreen screen;
  std::vector<unsigned> waits;
  // What the lock notice showed while it waited.
  std::string noticeLine1, noticeLine2;
  // Stays false if no picture was taken, so a notice that never waited fails the check too.
  bool noticeBorderSeen = false;
};

TEST_F(StatusScreen, HeaderWindowOn80Columns) {
  start();
  expectBorder(0, 0, 4, 79, 0x19);
  // The title of 49 characters is centred: columns 16-64.
  EXPECT_EQ("Textfile to PCBoard 14.x/15.x Messagebase Utility", rowText(1, 16, 49));
  for (int col = 16; col <= 64; ++col) EXPECT_EQ(0x1E, screenCell(1, col).attr) << col;
  // The cells on either side of the title keep the window's own colour: the title's colour covers
  // its 49 characters and nothing more.
  EXPECT_EQ(0x1F, screenCell(1, 15).attr);
  EXPECT_EQ(0x1F, screenCell(1, 65).attr);
  EXPECT_EQ("VELMORA", rowText(1, 2, 7));
  EXPECT_EQ("2.20", rowText(1, 74, 4));
  EXPECT_EQ(' ', screenCell(1, 1).ch);
  EXPECT_EQ(' ', screenCell(1, 78).ch);
  for (int col : {2, 8, 74, 77}) EXPECT_EQ(0x1F, screenCell(1, col).attr);
  const char* credits[] = {kCreditLine1, kCreditLine2};
  for (int i = 0; i < 2; ++i) {
    int length = static_cast<int>(std::strlen(credits[i]));
    // The two halves are rounded down separately, which matters for odd lengths: 49 characters
    // give 1 + 39 - 24 = 16, while 1 + (78 - 49) / 2 would give 15.
    int from = 1 + 78 / 2 - length / 2;
    EXPECT_EQ(std::string(credits[i]), rowText(2 + i, from, length));
    EXPECT_EQ(0x17, screenCell(2 + i, from).attr);
    EXPECT_EQ(0x1F, screenCell(2 + i, from - 1).attr);
  }
}

TEST_F(StatusScreen, PanelsStatusAndLogLineWindowsOn80Columns) {
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  // The two panels share rows 5 to 9 and fill the width between them: columns 0 to 64 and 65 to
  // 79.
  expectBorder(5, 0, 9, 64, 0x4C);
  expectInterior(5, 0, 9, 64, 0x4F);
  expectBorder(5, 65, 9, 79, 0x71);
  expectInterior(5, 65, 9, 79, 0x70);
  EXPECT_TRUE(cursorInside(5, 65, 9, 79));

  EXPECT_TRUE(screen.showStatus("Reading Text...").ok());
  expectBorder(11, 30, 13, 50, 0x50);
  expectInterior(11, 30, 13, 50, 0x5E);
  expectShadow(11, 30, 13, 50, 0x08);
  // The text has 15 characters and the window 19 cells, so four blanks follow.
  EXPECT_EQ("Reading Text...    ", rowText(12, 31, 19));
  EXPECT_TRUE(cursorInside(5, 65, 9, 79));  // the file window is active again

  EXPECT_TRUE(screen.showLogLine("USER NAME (11:05) OPENED DOOR 1").ok());
  expectBorder(15, 20, 17, 60, 0x20);
  expectInterior(15, 20, 17, 60, 0x2F);
  expectShadow(15, 20, 17, 60, 0x08);
  EXPECT_EQ(std::string("USER NAME (11:05) OPENED DOOR 1") + std::string(8, ' '),
            rowText(16, 21, 39));
  // Unlike the status window, the log-line window keeps the cursor after it is shown.
  EXPECT_TRUE(cursorInside(15, 20, 17, 60));

  screen.closeStatusWindows();
  // Starts at row 10, just under the panels, and so covers both closed windows with their shadows.
  for (int row = 10; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      EXPECT_EQ(' ', screenCell(row, col).ch);
      EXPECT_EQ(0x07, screenCell(row, col).attr);
    }
  }
  EXPECT_TRUE(cursorInside(5, 65, 9, 79));
  EXPECT_TRUE(screen.showStatus("Carbon Copy...").ok());  // opens again at its next use
  EXPECT_EQ("Carbon Copy...     ", rowText(12, 31, 19));
  expectShadow(11, 30, 13, 50, 0x08);
}

TEST_F(StatusScreen, StatusTextIsPaddedAndCut) {
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  struct Case { const char* text; const char* shown; };
  const Case cases[] = {
      {"Reading Callers...", "Reading Callers... "},
      {"Reading Script...", "Reading Script...  "},
      {"Writing Message...and more", "Writing Message... "},
      {"", "                   "},
  };
  // The cases share one open window, so the order counts: the 17 characters of "Reading Script..."
  // must also clear the last cell of the 18 shown before.
  for (const Case& c : cases) {
    EXPECT_TRUE(screen.showStatus(c.text).ok());
    EXPECT_EQ(c.shown, rowText(12, 31, 19)) << c.text;
  }
  EXPECT_TRUE(screen.showLogLine("0123456789012345678901234567890123456789012345678901234567890123").ok());
  // The window has 39 cells, but a record is cut at 38, leaving the last one blank. The status
  // window does likewise, with 18 of its 19.
  EXPECT_EQ("01234567890123456789012345678901234567 ", rowText(16, 21, 39));
}

TEST_F(StatusScreen, FileWindowLinesAndScrolling) {
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  struct Case { const char* path; const char* row6; const char* row7; const char* row8; };
  const Case cases[] = {
      {"C:\\BBS\\README.TXT", "             ", "README  .TXT ", "             "},
      {"/srv/news/NOEXT", "             ", "README  .TXT ", "NOEXT        "},
      {"A.X", "README  .TXT ", "NOEXT        ", "A        .X  "},
      {"sub/LONGFILENAME.TEXT", "NOEXT        ", "A        .X  ", "LONGFILE.TEX "},
  };
  // The cases build on each other. The first name lands on row 7, the second on row 8, and from
  // the third on the older lines move up. Directories are dropped with either kind of slash, and
  // "LONGFILENAME.TEXT" is cut to eight characters and three.
  for (const Case& c : cases) {
    screen.showFileName(c.path);
    EXPECT_EQ(c.row6, rowText(6, 66, 13)) << c.path;
    EXPECT_EQ(c.row7, rowText(7, 66, 13)) << c.path;
    EXPECT_EQ(c.row8, rowText(8, 66, 13)) << c.path;
    EXPECT_TRUE(cursorInside(5, 65, 9, 79));
  }
  // Checked after the scrolling, which must neither touch the border nor bring in lines of another
  // colour.
  expectBorder(5, 65, 9, 79, 0x71);
  expectInterior(5, 65, 9, 79, 0x70);
}

TEST_F(StatusScreen, MessagePanelHighlightsValuesAndCutsThem) {
  std::strcpy(runSettings.messageBasePath, "/srv/pcb/main/MESSAGES.LONGER");
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  screen.showTextPanel("A RECEIVER NAME LONGER THAN 25", "SYSOP", "News", true, false);
  // The receiver has 25 cells, columns 7 to 31, so it is cut after "TH" and the next label starts
  // at column 32.
  EXPECT_EQ("  To: A RECEIVER NAME LONGER TH Security: R/O   ", rowText(6, 1, 48));
  EXPECT_EQ("From: SYSOP                     EchoFlag: Local", rowText(7, 1, 47));
  // The path has 20 cells, columns 43 to 62, and loses its end rather than its start.
  EXPECT_EQ("Subj: News                      MsgsFile: /srv/pcb/main/MESSAG", rowText(8, 1, 62));
  EXPECT_EQ(0x4F, screenCell(6, 1).attr);   // label
  EXPECT_EQ(0x4E, screenCell(6, 7).attr);   // value
  EXPECT_EQ(0x4E, screenCell(6, 31).attr);  // padding of the value
  EXPECT_EQ(0x4F, screenCell(6, 32).attr);  // " Security: "
  EXPECT_EQ(0x4E, screenCell(8, 62).attr);
  EXPECT_EQ(0x4F, screenCell(8, 63).attr);
  EXPECT_EQ(0x4F, windowTextAttribute());   // back to the label colour
  EXPECT_TRUE(cursorInside(5, 0, 9, 64));

  // Written over the longer message before it: the rest of the old receiver must go, and "Public"
  // must replace "R/O".
  screen.showTextPanel("ALL", "SYSOP", "Second", false, true);
  EXPECT_EQ("  To: ALL                       Security: Public", rowText(6, 1, 48));
  EXPECT_EQ("From: SYSOP                     EchoFlag: ECHO ", rowText(7, 1, 47));
}

// A base path in UTF-8 is shown a character a cell, in the code page's
// letters ("?" for what it lacks): 20 characters, never the first byte of
// one cut off, and a path of code page 437 bytes as it is.
TEST_F(StatusScreen, TheBasePathIsCutBetweenCharacters) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/srv/pcb/\xC3\x89r\xC3\xAB/\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96/MSGS", "/srv/pcb/\x90r\x89/\?\?\?\?\?/M"},
      {"/srv/pcb/\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96/MSGS", "/srv/pcb/\?\?\?\?\?\?\?/MSG"},
      {"C:\\PCB\\R\x82SUM\x82\\MSGS", "C:\\PCB\\R\x82SUM\x82\\MSGS  "},
  };
  for (const Case& c : cases) {
    std::strcpy(runSettings.messageBasePath, c.path);
    start();
    // Stops here on failure, since the text checks below mean nothing without the panel.
    ASSERT_TRUE(screen.openPanels().ok());
    screen.showTextPanel("ALL", "SYSOP", "News", false, false);
    EXPECT_EQ(c.shown, rowText(8, 43, 20)) << c.path;
    EXPECT_EQ(0x4F, screenCell(8, 63).attr) << c.path;
    // Ends this round's display, so that the next start sets up the same screen afresh with the
    // next path.
    screen.restore();
  }
}

TEST_F(StatusScreen, JointSourceAddsALinePerMessage) {
  // Must come before start: init decides from the input mode which form the panel takes.
  runSettings.inputMode = InputMode::kCapture;
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  screen.showTextPanel("ALL", "JOHN DOE", "First", true, false);
  EXPECT_EQ(std::string(63, ' '), rowText(6, 1, 63));
  std::string first = " R/O ALL                          JOHN DOE First             ";
  EXPECT_EQ(first + "  ", rowText(7, 1, 63));
  EXPECT_EQ(0x4E, screenCell(7, 2).attr);
  EXPECT_EQ(0x4F, screenCell(7, 5).attr);
  screen.showTextPanel("SYSOP", "JANE", "Second", false, false);
  // As in the file window, the first line went to row 7. This third one takes row 8 and pushes the
  // first up to row 6.
  screen.showTextPanel("BOB", "ANN", "Third", false, false);
  EXPECT_EQ(first + "  ", rowText(6, 1, 63));
  EXPECT_EQ("     BOB                               ANN Third             ", rowText(8, 1, 61));
}

TEST_F(StatusScreen, AnswerPanelShowsTheRunSettings) {
  std::strcpy(runSettings.receiver, "SYSOP");
  std::strcpy(runSettings.sender, "JOHN CALLER");
  std::strcpy(runSettings.subject, "ANSWER1");
  runSettings.echo = true;
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  screen.showAnswerPanel(runSettings.receiver, runSettings.sender, runSettings.subject, runSettings.receiverOnly, runSettings.echo);
  EXPECT_EQ("  To: SYSOP                     Security: Public", rowText(6, 1, 48));
  EXPECT_EQ("From: JOHN CALLER               EchoFlag: ECHO ", rowText(7, 1, 47));
  EXPECT_EQ("Subj: ANSWER1                   MsgsFile: C:\\PCB\\MAIN\\MSGS    ", rowText(8, 1, 62));
  int row, col;
  hardwareCursor(&row, &col);
  // The first cell inside the panel's border, whose corner is at 5,0.
  EXPECT_EQ(6, row);
  EXPECT_EQ(1, col);
}

TEST_F(StatusScreen, LockNoticeShowsWaitsAndGoes) {
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  // Opened first on purpose: it covers rows 11 to 13 and the notice starts at row 12, so the two
  // overlap and removing the notice has to bring this text back.
  EXPECT_TRUE(screen.showStatus("Writing Message...").ok());
  EXPECT_TRUE(screen.showLockNotice(1).ok());
  ASSERT_EQ(1u, waits.size());
  EXPECT_EQ(1000u, waits[0]);
  EXPECT_TRUE(noticeBorderSeen);
  EXPECT_EQ("INUSE or LOCKED!  Retry 01...              ", noticeLine1);
  EXPECT_EQ("VELMORA will ABORT after 30 retries.       ", noticeLine2);
  // Gone again, with what lay beneath it, and the file window active.
  EXPECT_EQ("Writing Message... ", rowText(12, 31, 19));
  expectShadow(11, 30, 13, 50, 0x08);
  // Row 15 held the notice's bottom border and row 16 its shadow; both must be plain screen again.
  for (int col = 18; col <= 64; ++col) {
    EXPECT_EQ(0x07, screenCell(15, col).attr);
    EXPECT_EQ(0x07, screenCell(16, col).attr);
  }
  EXPECT_TRUE(cursorInside(5, 65, 9, 79));
  EXPECT_TRUE(screen.showLockNotice(30).ok());
  EXPECT_EQ("INUSE or LOCKED!  Retry 30...              ", noticeLine1);
  EXPECT_EQ(2u, waits.size());
}

TEST_F(StatusScreen, MonochromeMapsEveryWindow) {
  runSettings.monochrome = true;
  start();
  EXPECT_TRUE(screen.openPanels().ok());
  screen.showTextPanel("ALL", "SYSOP", "News", false, false);
  EXPECT_TRUE(screen.showStatus("Reading Text...").ok());
  EXPECT_TRUE(screen.showLogLine("RECORD").ok());
  EXPECT_TRUE(monochromeMapping());
  // Different colours fall together here: the file window's 0x71 border and 0x70 interior both
  // become 0x70, and the message panel's 0x4C and 0x4F both become 0x0F.
  expectBorder(0, 0, 4, 79, 0x0F);
  EXPECT_EQ(0x0F, screenCell(1, 18).attr);  // title
  expectBorder(5, 0, 9, 64, 0x0F);
  expectInterior(5, 0, 9, 64, 0x0F);        // values look like labels
  expectBorder(5, 65, 9, 79, 0x70);
  expectInterior(5, 65, 9, 79, 0x70);
  expectBorder(11, 30, 13, 50, 0x07);
  expectInterior(11, 30, 13, 50, 0x0F);
  expectBorder(15, 20, 17, 60, 0x70);
  expectInterior(15, 20, 17, 60, 0x70);
  EXPECT_EQ(0x07, screenCell(12, 51).attr);  // the shadows light grey on black
  EXPECT_EQ(0x07, screenCell(18, 40).attr);
}

TEST_F(StatusScreen, RestoreKeepsTheHeaderAndPlacesTheCursor) {
  struct Case { int startRow, startCol, endRow; };
  // The cursor ends on the later of its starting row and row 6, and keeps its column: row 2 gives
  // 6, row 20 stays 20.
  const Case cases[] = {{2, 5, 6}, {0, 0, 6}, {6, 3, 6}, {20, 7, 20}};
  for (const Case& c : cases) {
    start(c.startRow, c.startCol);
    // Copied before the other windows open, row after row, so cell (row, col) is found at row * 80
    // + col.
    std::vector<Cell> header;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 80; ++col) header.push_back(screenCell(row, col));
    EXPECT_TRUE(screen.openPanels().ok());
    EXPECT_TRUE(screen.showStatus("Writing Message...").ok());
    EXPECT_TRUE(screen.showLogLine("RECORD").ok());
    screen.showFileName("NEWS.TXT");
    setCursorShape(0x20, 0);  // a hidden cursor is made visible again
    screen.restore();
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 80; ++col) {
        EXPECT_EQ(header[row * 80 + col].ch, screenCell(row, col).ch);
        EXPECT_EQ(header[row * 80 + col].attr, screenCell(row, col).attr);
      }
    for (int row = 5; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        // ASSERT ends the test at the first wrong cell instead of reporting up to 1600 of them.
        ASSERT_EQ(' ', screenCell(row, col).ch) << row << "," << col;
        ASSERT_EQ(0x07, screenCell(row, col).attr) << row << "," << col;
      }
    int row, col, shapeStart, shapeEnd;
    hardwareCursor(&row, &col);
    cursorShape(&shapeStart, &shapeEnd);
    EXPECT_EQ(c.endRow, row) << c.startRow;
    EXPECT_EQ(c.startCol, col);
    EXPECT_EQ(6, shapeStart);
    EXPECT_EQ(7, shapeEnd);
    // Even the handle the kit still names as active can no longer be activated, header included.
    EXPECT_FALSE(activateWindow(activeWindow()));
  }
}

TEST_F(StatusScreen, AWindowThatCannotOpenIsTheFailureOfCode1) {
  // On 30 columns the lock notice would start left of the screen.
  screen.init(runSettings, screenOf(30, 25, 20, 0));
  EXPECT_TRUE(screen.openHeaderWindow().ok());
  EXPECT_TRUE(screen.openPanels().ok());
  // This window is 21 columns wide and fits on 30; the notice needs 45, so it is the one that
  // fails.
  EXPECT_TRUE(screen.showStatus("Writing Message...").ok());
  Status notice = screen.showLockNotice(1);
  ASSERT_FALSE(notice.ok());
  EXPECT_EQ(kExitWindow, notice.failure().code);
  EXPECT_EQ("Invalid coordinates", notice.failure().text);
  screen.restore();

  // Calls init directly, because start expects the header to open and here it must fail. The limit
  // is set before that window is asked for, so the opening itself meets it.
  screen.init(runSettings, screenOf(80, 25, 20, 0));
  setKitMemoryLimitForTesting(100);
  Status header = screen.openHeaderWindow();
  // Stops on success, because the lines below read the failure, which is there only when the
  // status is not ok.
  ASSERT_FALSE(header.ok());
  EXPECT_EQ(kExitWindow, header.failure().code);
  EXPECT_EQ("Memory allocation error", header.failure().text);
  setKitMemoryLimitForTesting(-1);
  screen.restore();
}

}  // namespace
}  // namespace velmora
