/*
 * Drives the window kit on a 40 by 12 screen in memory and reads single cells back, so what a call
 * left on the screen is checked without a terminal. The fixture sets up a new kit for each TEST_F;
 * the tests open windows, print or add shadows, and often close again to see that the old cells
 * return. screenCell and hardwareCursor take screen positions, while printing and windowCursor
 * count from the window's interior. A window with its top left corner at 0,0 therefore shows
 * interior row 0, column 0 at screen cell 1,1.
 */
#include "screen/window_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Inside this namespace the fixture hides the class it tests, which is why the kit is declared as
// velmora::WindowKit, with its namespace.
class WindowKit : public ::testing::Test {
 protected:
  // The whole-screen loops and the before[12][40] array below repeat these dimensions, so a change
  // of size has to reach them too.
  void SetUp() override { kit.setUpVideo(40, 12, false); }

  // The characters of a screen row from `col`, `count` cells.
  std::string rowText(int row, int col, int count) {
    std::string text;
    // Cells past the screen's edge read as blanks, so the result is count characters long wherever
    // it starts.
    for (int c = col; c < col + count; ++c) text += static_cast<char>(kit.screenCell(row, c).ch);
    return text;
  }

  // The kit under test, owned here as the status screen owns it.
  velmora::WindowKit kit;
};

TEST_F(WindowKit, OpensWithBorderInteriorAndCursor) {
  // The corners belong to the border: rows 2 to 6 and columns 3 to 10 leave an interior of rows 3
  // to 5 and columns 4 to 9.
  int handle = kit.openWindow(2, 3, 6, 10, 0x19, 0x1F);
  ASSERT_NE(0, handle);
  EXPECT_EQ(handle, kit.activeWindow());
  EXPECT_EQ(0xDA, kit.screenCell(2, 3).ch);
  EXPECT_EQ(0xBF, kit.screenCell(2, 10).ch);
  EXPECT_EQ(0xC0, kit.screenCell(6, 3).ch);
  EXPECT_EQ(0xD9, kit.screenCell(6, 10).ch);
  for (int col = 4; col <= 9; ++col) {
    EXPECT_EQ(0xC4, kit.screenCell(2, col).ch);
    EXPECT_EQ(0xC4, kit.screenCell(6, col).ch);
  }
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(0xB3, kit.screenCell(row, 3).ch);
    EXPECT_EQ(0xB3, kit.screenCell(row, 10).ch);
    EXPECT_EQ(0x19, kit.screenCell(row, 3).attr);
    for (int col = 4; col <= 9; ++col) {
      EXPECT_EQ(' ', kit.screenCell(row, col).ch);
      EXPECT_EQ(0x1F, kit.screenCell(row, col).attr);
    }
  }
  EXPECT_EQ(0x19, kit.screenCell(2, 5).attr);
  EXPECT_EQ(0x07, kit.screenCell(7, 5).attr);  // outside stays as it was
  int row = -1, col = -1;
  kit.hardwareCursor(&row, &col);
  EXPECT_EQ(3, row);
  EXPECT_EQ(4, col);
  EXPECT_EQ(0x1F, kit.windowTextAttribute());
}

TEST_F(WindowKit, RejectsCornersWithoutInterior) {
  struct Case { int top, left, bottom, right; };
  // The last row is 11 and the last column 39, so bottom 12 and right 40 are each one too far. The
  // first two cases are on the screen, but bottom - top - 1 or right - left - 1 comes to 0.
  const Case cases[] = {
      {0, 0, 1, 10},   // no interior row
      {0, 0, 5, 1},    // no interior column
      {-1, 0, 4, 10},  // off the top
      {0, 35, 4, 40},  // past the right edge
      {9, 0, 12, 10},  // past the bottom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, kit.openWindow(c.top, c.left, c.bottom, c.right, 0x10, 0x1F));
    EXPECT_STREQ("Invalid coordinates", kit.kitResultText());
  }
  EXPECT_EQ(0, kit.activeWindow());
}

TEST_F(WindowKit, RunsOutOfMemory) {
  kit.setMemoryLimitForTesting(10);
  // The corners are good, so only memory can fail: the covered area is 5 x 11 = 55 cells of two
  // bytes, 110 bytes against a limit of 10.
  EXPECT_EQ(0, kit.openWindow(0, 0, 4, 10, 0x10, 0x1F));
  EXPECT_STREQ("Memory allocation error", kit.kitResultText());
}

TEST_F(WindowKit, HandlesAreNeverReused) {
  int first = kit.openWindow(0, 0, 4, 10, 0x10, 0x1F);
  ASSERT_TRUE(kit.closeWindow());
  int second = kit.openWindow(0, 0, 4, 10, 0x10, 0x1F);
  EXPECT_NE(first, second);
  EXPECT_FALSE(kit.activateWindow(first));
  EXPECT_TRUE(kit.activateWindow(second));
  // A new set-up drops the open window but not the handle counter, so the next window must still
  // get a fresh number.
  kit.setUpVideo(40, 12, false);
  EXPECT_NE(second, kit.openWindow(0, 0, 4, 10, 0x10, 0x1F));
  // 0 is what a failed openWindow returns, so passing such a result on must be refused even while
  // a window is open.
  EXPECT_FALSE(kit.activateWindow(0));
}

// Each kit keeps its own cells, windows, cursor and last result: what one
// does is not seen in another.
TEST_F(WindowKit, TwoKitsShareNothing) {
  velmora::WindowKit other;
  other.setUpVideo(20, 6, true);
  int mine = kit.openWindow(0, 0, 4, 10, 0x10, 0x1F);
  ASSERT_NE(0, mine);
  EXPECT_EQ(0, other.activeWindow());
  EXPECT_FALSE(other.windowIsOpen(mine));
  EXPECT_EQ(' ', other.screenCell(0, 0).ch);
  EXPECT_EQ(0xDA, kit.screenCell(0, 0).ch);
  // The failed close sets the last result of this kit only; the other still reports its successful
  // open.
  EXPECT_FALSE(other.closeWindow());
  EXPECT_STREQ("No active window", other.kitResultText());
  EXPECT_STREQ("No error", kit.kitResultText());
  EXPECT_TRUE(other.monochromeMapping());
  EXPECT_FALSE(kit.monochromeMapping());
  EXPECT_EQ(20, other.screenWidth());
  EXPECT_EQ(40, kit.screenWidth());
}

TEST_F(WindowKit, CloseGivesBackAreaAndShadowAndActivatesTheOneBelow) {
  int below = kit.openWindow(0, 0, 3, 8, 0x10, 0x1F);
  kit.printWindow("x");
  // Taken with the lower window open and printed in, so the comparison at the end also covers the
  // cells of a window that stays.
  Cell before[12][40];
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) before[r][c] = kit.screenCell(r, c);
  int top = kit.openWindow(4, 10, 7, 20, 0x50, 0x5E);
  kit.addShadow(0x08);
  // If this call saved the strip again, it would keep shadowed cells as the originals, and closing
  // would put 0x08 back.
  kit.addShadow(0x08);  // a second call changes nothing
  // For corners 4,10 and 7,20 the shadow is columns 21 and 22 on rows 5 to 8, plus row 8 from
  // column 12 on. The checks take cells inside it and then the nearest ones outside.
  EXPECT_EQ(0x08, kit.screenCell(5, 21).attr);
  EXPECT_EQ(0x08, kit.screenCell(7, 22).attr);
  EXPECT_EQ(0x08, kit.screenCell(8, 12).attr);
  EXPECT_EQ(0x08, kit.screenCell(8, 22).attr);
  EXPECT_EQ(0x07, kit.screenCell(4, 21).attr);  // not on the first row
  EXPECT_EQ(0x07, kit.screenCell(8, 11).attr);  // not under the first two columns
  EXPECT_EQ(0x07, kit.screenCell(6, 23).attr);
  ASSERT_EQ(top, kit.activeWindow());
  ASSERT_TRUE(kit.closeWindow());
  EXPECT_EQ(below, kit.activeWindow());
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) {
      EXPECT_EQ(before[r][c].ch, kit.screenCell(r, c).ch) << r << "," << c;
      EXPECT_EQ(before[r][c].attr, kit.screenCell(r, c).attr) << r << "," << c;
    }
}

TEST_F(WindowKit, ShadowKeepsCharactersAndBlink) {
  int under = kit.openWindow(7, 0, 11, 39, 0x9F, 0x9F);  // blinking interior
  kit.printWindow("abcdefghijklmnopqrstuvwxyz");
  ASSERT_NE(0, under);
  kit.openWindow(2, 0, 7, 10, 0x10, 0x1F);
  kit.addShadow(0x08);
  // The lower window's text starts at 8,1, so column 5 holds the fifth letter. The shadow row of
  // the upper window crosses it: of 0x9F only the blink bit 0x80 stays, and with 0x08 that gives
  // 0x88.
  Cell cell = kit.screenCell(8, 5);
  EXPECT_EQ('e', cell.ch);
  EXPECT_EQ(0x88, cell.attr);
  kit.closeWindow();
  EXPECT_EQ(0x9F, kit.screenCell(8, 5).attr);
}

TEST_F(WindowKit, DiscardKeepsTheCells) {
  int handle = kit.openWindow(0, 0, 4, 10, 0x10, 0x1F);
  // The border stays on the screen although the handle is dead and the stack is empty, so
  // closeWindow has nothing left to restore.
  ASSERT_TRUE(kit.discardWindow(handle));
  EXPECT_EQ(0xDA, kit.screenCell(0, 0).ch);
  EXPECT_FALSE(kit.activateWindow(handle));
  EXPECT_EQ(0, kit.activeWindow());
  EXPECT_FALSE(kit.closeWindow());
}

TEST_F(WindowKit, CloseAllGivesBackEverything) {
  kit.openWindow(0, 0, 4, 10, 0x10, 0x1F);
  kit.openWindow(2, 5, 8, 20, 0x20, 0x2F);
  kit.addShadow(0x08);
  kit.openWindow(6, 15, 10, 30, 0x30, 0x3F);
  // The windows overlap, so each saved area holds parts of the window below. Only closing from the
  // top down ends in blanks; the other order would stamp pieces of closed windows back.
  kit.closeAllWindows();
  EXPECT_EQ(0, kit.activeWindow());
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) {
      EXPECT_EQ(' ', kit.screenCell(r, c).ch);
      EXPECT_EQ(0x07, kit.screenCell(r, c).attr);
    }
}

TEST_F(WindowKit, PrintsWithLineFeedsReturnsAndHighlight) {
  kit.openWindow(0, 0, 4, 10, 0x40, 0x4F);  // interior 3 x 9
  // The escape pairs take no cell: 7 is printed in 0x4F - 1 = 0x4E and c in 0x4F again. The line
  // feed also returns to the first column, and after the carriage return Q overwrites x.
  kit.printWindow("ab\x1b-%d\x1b+c\nxyz\rQ", 7);
  EXPECT_EQ("ab7c     ", rowText(1, 1, 9));
  EXPECT_EQ(0x4F, kit.screenCell(1, 2).attr);
  EXPECT_EQ(0x4E, kit.screenCell(1, 3).attr);
  EXPECT_EQ(0x4F, kit.screenCell(1, 4).attr);
  EXPECT_EQ("Qyz      ", rowText(2, 1, 9));
  int row, col;
  kit.windowCursor(&row, &col);
  EXPECT_EQ(1, row);
  EXPECT_EQ(1, col);
  // The switch stays in force for later printing.
  kit.printWindow("\x1b-");
  EXPECT_EQ(0x4E, kit.windowTextAttribute());
}

TEST_F(WindowKit, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  kit.openWindow(0, 0, 4, 6, 0x10, 0x1F);  // interior 3 x 5
  kit.printWindow("abcdefg");
  EXPECT_EQ("abcde", rowText(1, 1, 5));
  EXPECT_EQ("fg   ", rowText(2, 1, 5));
  // The cursor stands after "fg" on the middle row. The first line feed reaches the last row, the
  // second scrolls "abcde" away and leaves a blank row for "row4".
  kit.printWindow("\nrow3\nrow4");
  EXPECT_EQ("fg   ", rowText(1, 1, 5));
  EXPECT_EQ("row3 ", rowText(2, 1, 5));
  EXPECT_EQ("row4 ", rowText(3, 1, 5));
  EXPECT_EQ(0x1F, kit.screenCell(3, 5).attr);
  int row, col;
  kit.windowCursor(&row, &col);
  EXPECT_EQ(2, row);
  EXPECT_EQ(4, col);
  EXPECT_EQ(0xB3, kit.screenCell(3, 0).ch);  // the border does not scroll
}

TEST_F(WindowKit, PrintsAtPositionsAndCentredWithoutMovingTheCursor) {
  kit.openWindow(0, 0, 4, 11, 0x10, 0x1F);  // interior 3 x 10
  // From column 6 of 10 only four characters fit; the rest is cut, not wrapped as printWindow
  // would do.
  kit.printWindowAt(0, 6, 0x1E, "abcdefgh");
  EXPECT_EQ("      abcd", rowText(1, 1, 10));
  EXPECT_EQ(0x1E, kit.screenCell(1, 7).attr);
  kit.printWindowCentred(1, 0x17, "xyz");  // 10 / 2 - 3 / 2 = 4
  EXPECT_EQ("    xyz   ", rowText(2, 1, 10));
  // Eleven characters against ten columns: the text is left out whole instead of being cut.
  kit.printWindowCentred(2, 0x17, "eleven char");
  EXPECT_EQ("          ", rowText(3, 1, 10));
  int row, col;
  kit.windowCursor(&row, &col);
  EXPECT_EQ(0, row);
  EXPECT_EQ(0, col);
}

TEST_F(WindowKit, CursorPositionAndShape) {
  kit.setHardwareCursor(7, 9);
  int row, col;
  kit.hardwareCursor(&row, &col);
  EXPECT_EQ(7, row);
  EXPECT_EQ(9, col);
  EXPECT_FALSE(kit.cursorHidden());
  // 0x20 is bit 5 of the start line, which hides the cursor; the default start 6 has neither bit 4
  // nor bit 5.
  kit.setCursorShape(0x20, 0);
  EXPECT_TRUE(kit.cursorHidden());
  int start, end;
  kit.cursorShape(&start, &end);
  EXPECT_EQ(0x20, start);
  EXPECT_EQ(0, end);
}

TEST_F(WindowKit, MonochromeDefaultAndMonochromeVideoMode) {
  EXPECT_FALSE(kit.monochromeMapping());
  kit.setUpVideo(40, 12, true);
  EXPECT_TRUE(kit.monochromeMapping());
}

TEST(MonochromeAttribute, MapsByBackgroundAndForeground) {
  struct Case { unsigned char in, out; };
  // Foreground 8 does not count as bright: 0x08 gives 0x07, while 0x09 gives 0x0F. The blink bit
  // is carried over, so 0xCF becomes 0x8F and 0xF1 becomes 0xF0.
  const Case cases[] = {
      {0x1F, 0x0F}, {0x19, 0x0F}, {0x1E, 0x0F}, {0x17, 0x07}, {0x4C, 0x0F}, {0x4F, 0x0F},
      {0x4E, 0x0F}, {0x71, 0x70}, {0x70, 0x70}, {0x50, 0x07}, {0x5E, 0x0F}, {0x20, 0x70},
      {0x2F, 0x70}, {0x3A, 0x70}, {0x61, 0x70}, {0x08, 0x07}, {0x09, 0x0F}, {0x88, 0x87},
      {0xF1, 0xF0}, {0xCF, 0x8F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, monochromeAttribute(c.in)) << std::hex << int(c.in);
  }
}

TEST_F(WindowKit, MonochromeMappingAppliesWhenCellsAreWritten) {
  // Switched on before the window opens, because the mapping acts on cells as they are written.
  kit.setMonochromeMapping(true);
  kit.openWindow(0, 0, 4, 10, 0x4C, 0x4F);
  kit.printWindow("a\x1b-b\x1b+");
  EXPECT_EQ(0x0F, kit.screenCell(0, 0).attr);
  EXPECT_EQ(0x0F, kit.screenCell(1, 1).attr);
  EXPECT_EQ(0x0F, kit.screenCell(1, 2).attr);  // the highlight looks like the label
  kit.addShadow(0x08);
  EXPECT_EQ(0x07, kit.screenCell(5, 3).attr);
}

}  // namespace
}  // namespace velmora
