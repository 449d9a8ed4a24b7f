#include "screen/window_kit.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// The characters of a screen row from `col`, `count` cells.
std::string rowText(int row, int col, int count) {
  std::string text;
  for (int c = col; c < col + count; ++c) text += static_cast<char>(screenCell(row, c).ch);
  return text;
}

class WindowKit : public ::testing::Test {
 protected:
  void SetUp() override {
    setKitMemoryLimitForTesting(-1);
    setUpVideo(40, 12, false);
  }
  void TearDown() override { setKitMemoryLimitForTesting(-1); }
};

TEST_F(WindowKit, OpensWithBorderInteriorAndCursor) {
  int handle = openWindow(2, 3, 6, 10, 0x19, 0x1F);
  ASSERT_NE(0, handle);
  EXPECT_EQ(handle, activeWindow());
  EXPECT_EQ(0xDA, screenCell(2, 3).ch);
  EXPECT_EQ(0xBF, screenCell(2, 10).ch);
  EXPECT_EQ(0xC0, screenCell(6, 3).ch);
  EXPECT_EQ(0xD9, screenCell(6, 10).ch);
  for (int col = 4; col <= 9; ++col) {
    EXPECT_EQ(0xC4, screenCell(2, col).ch);
    EXPECT_EQ(0xC4, screenCell(6, col).ch);
  }
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(0xB3, screenCell(row, 3).ch);
    EXPECT_EQ(0xB3, screenCell(row, 10).ch);
    EXPECT_EQ(0x19, screenCell(row, 3).attr);
    for (int col = 4; col <= 9; ++col) {
      EXPECT_EQ(' ', screenCell(row, col).ch);
      EXPECT_EQ(0x1F, screenCell(row, col).attr);
    }
  }
  EXPECT_EQ(0x19, screenCell(2, 5).attr);
  EXPECT_EQ(0x07, screenCell(7, 5).attr);  // outside stays as it was
  int row = -1, col = -1;
  hardwareCursor(&row, &col);
  EXPECT_EQ(3, row);
  EXPECT_EQ(4, col);
  EXPECT_EQ(0x1F, windowTextAttribute());
}

TEST_F(WindowKit, RejectsCornersWithoutInterior) {
  struct Case { int top, left, bottom, right; };
  const Case cases[] = {
      {0, 0, 1, 10},   // no interior row
      {0, 0, 5, 1},    // no interior column
      {-1, 0, 4, 10},  // off the top
      {0, 35, 4, 40},  // past the right edge
      {9, 0, 12, 10},  // past the bottom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, openWindow(c.top, c.left, c.bottom, c.right, 0x10, 0x1F));
    EXPECT_STREQ("Invalid coordinates", kitResultText());
  }
  EXPECT_EQ(0, activeWindow());
}

TEST_F(WindowKit, RunsOutOfMemory) {
  setKitMemoryLimitForTesting(10);
  EXPECT_EQ(0, openWindow(0, 0, 4, 10, 0x10, 0x1F));
  EXPECT_STREQ("Memory allocation error", kitResultText());
}

TEST_F(WindowKit, HandlesAreNeverReused) {
  int first = openWindow(0, 0, 4, 10, 0x10, 0x1F);
  ASSERT_TRUE(closeWindow());
  int second = openWindow(0, 0, 4, 10, 0x10, 0x1F);
  EXPECT_NE(first, second);
  EXPECT_FALSE(activateWindow(first));
  EXPECT_TRUE(activateWindow(second));
  setUpVideo(40, 12, false);
  EXPECT_NE(second, openWindow(0, 0, 4, 10, 0x10, 0x1F));
  EXPECT_FALSE(activateWindow(0));
}

TEST_F(WindowKit, CloseGivesBackAreaAndShadowAndActivatesTheOneBelow) {
  int below = openWindow(0, 0, 3, 8, 0x10, 0x1F);
  printWindow("x");
  Cell before[12][40];
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) before[r][c] = screenCell(r, c);
  int top = openWindow(4, 10, 7, 20, 0x50, 0x5E);
  addShadow(0x08);
  addShadow(0x08);  // a second call changes nothing
  EXPECT_EQ(0x08, screenCell(5, 21).attr);
  EXPECT_EQ(0x08, screenCell(7, 22).attr);
  EXPECT_EQ(0x08, screenCell(8, 12).attr);
  EXPECT_EQ(0x08, screenCell(8, 22).attr);
  EXPECT_EQ(0x07, screenCell(4, 21).attr);  // not on the first row
  EXPECT_EQ(0x07, screenCell(8, 11).attr);  // not under the first two columns
  EXPECT_EQ(0x07, screenCell(6, 23).attr);
  ASSERT_EQ(top, activeWindow());
  ASSERT_TRUE(closeWindow());
  EXPECT_EQ(below, activeWindow());
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) {
      EXPECT_EQ(before[r][c].ch, screenCell(r, c).ch) << r << "," << c;
      EXPECT_EQ(before[r][c].attr, screenCell(r, c).attr) << r << "," << c;
    }
}

TEST_F(WindowKit, ShadowKeepsCharactersAndBlink) {
  int under = openWindow(7, 0, 11, 39, 0x9F, 0x9F);  // blinking interior
  printWindow("abcdefghijklmnopqrstuvwxyz");
  ASSERT_NE(0, under);
  openWindow(2, 0, 7, 10, 0x10, 0x1F);
  addShadow(0x08);
  Cell cell = screenCell(8, 5);
  EXPECT_EQ('e', cell.ch);
  EXPECT_EQ(0x88, cell.attr);
  closeWindow();
  EXPECT_EQ(0x9F, screenCell(8, 5).attr);
}

TEST_F(WindowKit, DiscardKeepsTheCells) {
  int handle = openWindow(0, 0, 4, 10, 0x10, 0x1F);
  ASSERT_TRUE(discardWindow(handle));
  EXPECT_EQ(0xDA, screenCell(0, 0).ch);
  EXPECT_FALSE(activateWindow(handle));
  EXPECT_EQ(0, activeWindow());
  EXPECT_FALSE(closeWindow());
}

TEST_F(WindowKit, CloseAllGivesBackEverything) {
  openWindow(0, 0, 4, 10, 0x10, 0x1F);
  openWindow(2, 5, 8, 20, 0x20, 0x2F);
  addShadow(0x08);
  openWindow(6, 15, 10, 30, 0x30, 0x3F);
  closeAllWindows();
  EXPECT_EQ(0, activeWindow());
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 40; ++c) {
      EXPECT_EQ(' ', screenCell(r, c).ch);
      EXPECT_EQ(0x07, screenCell(r, c).attr);
    }
}

TEST_F(WindowKit, PrintsWithLineFeedsReturnsAndHighlight) {
  openWindow(0, 0, 4, 10, 0x40, 0x4F);  // interior 3 x 9
  printWindow("ab\x1b-%d\x1b+c\nxyz\rQ", 7);
  EXPECT_EQ("ab7c     ", rowText(1, 1, 9));
  EXPECT_EQ(0x4F, screenCell(1, 2).attr);
  EXPECT_EQ(0x4E, screenCell(1, 3).attr);
  EXPECT_EQ(0x4F, screenCell(1, 4).attr);
  EXPECT_EQ("Qyz      ", rowText(2, 1, 9));
  int row, col;
  windowCursor(&row, &col);
  EXPECT_EQ(1, row);
  EXPECT_EQ(1, col);
  // The switch stays in force for later printing.
  printWindow("\x1b-");
  EXPECT_EQ(0x4E, windowTextAttribute());
}

TEST_F(WindowKit, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  openWindow(0, 0, 4, 6, 0x10, 0x1F);  // interior 3 x 5
  printWindow("abcdefg");
  EXPECT_EQ("abcde", rowText(1, 1, 5));
  EXPECT_EQ("fg   ", rowText(2, 1, 5));
  printWindow("\nrow3\nrow4");
  EXPECT_EQ("fg   ", rowText(1, 1, 5));
  EXPECT_EQ("row3 ", rowText(2, 1, 5));
  EXPECT_EQ("row4 ", rowText(3, 1, 5));
  EXPECT_EQ(0x1F, screenCell(3, 5).attr);
  int row, col;
  windowCursor(&row, &col);
  EXPECT_EQ(2, row);
  EXPECT_EQ(4, col);
  EXPECT_EQ(0xB3, screenCell(3, 0).ch);  // the border does not scroll
}

TEST_F(WindowKit, PrintsAtPositionsAndCentredWithoutMovingTheCursor) {
  openWindow(0, 0, 4, 11, 0x10, 0x1F);  // interior 3 x 10
  printWindowAt(0, 6, 0x1E, "abcdefgh");
  EXPECT_EQ("      abcd", rowText(1, 1, 10));
  EXPECT_EQ(0x1E, screenCell(1, 7).attr);
  printWindowCentred(1, 0x17, "xyz");  // 10 / 2 - 3 / 2 = 4
  EXPECT_EQ("    xyz   ", rowText(2, 1, 10));
  printWindowCentred(2, 0x17, "eleven char");
  EXPECT_EQ("          ", rowText(3, 1, 10));
  int row, col;
  windowCursor(&row, &col);
  EXPECT_EQ(0, row);
  EXPECT_EQ(0, col);
}

TEST_F(WindowKit, CursorPositionAndShape) {
  setHardwareCursor(7, 9);
  int row, col;
  hardwareCursor(&row, &col);
  EXPECT_EQ(7, row);
  EXPECT_EQ(9, col);
  EXPECT_FALSE(cursorHidden());
  setCursorShape(0x20, 0);
  EXPECT_TRUE(cursorHidden());
  int start, end;
  cursorShape(&start, &end);
  EXPECT_EQ(0x20, start);
  EXPECT_EQ(0, end);
}

TEST_F(WindowKit, MonochromeDefaultAndMonochromeVideoMode) {
  EXPECT_FALSE(monochromeMapping());
  setUpVideo(40, 12, true);
  EXPECT_TRUE(monochromeMapping());
}

TEST(MonochromeAttribute, MapsByBackgroundAndForeground) {
  struct Case { unsigned char in, out; };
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
  setMonochromeMapping(true);
  openWindow(0, 0, 4, 10, 0x4C, 0x4F);
  printWindow("a\x1b-b\x1b+");
  EXPECT_EQ(0x0F, screenCell(0, 0).attr);
  EXPECT_EQ(0x0F, screenCell(1, 1).attr);
  EXPECT_EQ(0x0F, screenCell(1, 2).attr);  // the highlight looks like the label
  addShadow(0x08);
  EXPECT_EQ(0x07, screenCell(5, 3).attr);
}

}  // namespace
}  // namespace velmora
