#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "tmux_pane.h"

namespace velmora::testing {
namespace {

// The first cell of a border row as tmux gives it back: its line drawing
// letter, or the box character itself.
bool startsWithCorner(const std::string& line, const char* letter, const char* box) {
  return line.rfind(letter, 0) == 0 || line.rfind(box, 0) == 0;
}

// A header row without its side borders (one letter or one box character each).
std::string interior(const std::string& line) {
  std::size_t side = line.rfind("\u2502", 0) == 0 ? 3 : 1;
  if (line.size() < 2 * side) return "";
  return line.substr(side, line.size() - 2 * side);
}

// The colours of one cell as tmux reports them: SGR numbers, 39 and 49 for
// the terminal's own; a bold foreground counts as its bright colour.
struct CellColour {
  int foreground = 39;
  int background = 49;
};

// Follows the SGR sequences of a capture with -e, cell by cell.
std::vector<std::vector<CellColour>> cellColours(const std::string& capture) {
  std::vector<std::vector<CellColour>> rows(1);
  int foreground = 39, background = 49;
  bool bold = false;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      rows.emplace_back();
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = capture.find('m', i);
      if (end == std::string::npos) break;
      std::stringstream params(capture.substr(i + 2, end - i - 2));
      std::string param;
      while (std::getline(params, param, ';')) {
        int n = param.empty() ? 0 : std::atoi(param.c_str());
        if (n == 0) {
          foreground = 39;
          background = 49;
          bold = false;
        } else if (n == 1) {
          bold = true;
        } else if (n == 22) {
          bold = false;
        } else if ((n >= 30 && n <= 39) || (n >= 90 && n <= 97)) {
          foreground = n;
        } else if ((n >= 40 && n <= 49) || (n >= 100 && n <= 107)) {
          background = n;
        }
      }
      i = end;
    } else if (byte >= 0x20 && (byte & 0xC0) != 0x80) {
      int shown = (bold && foreground >= 30 && foreground <= 37) ? foreground + 60 : foreground;
      rows.back().push_back({shown, background});
    }
  }
  return rows;
}

// Starts velmora in a pane of `width` x `height` on a fresh empty base: the
// pane shows two lines, then velmora runs, then the shell prints its exit
// code where the cursor stands. Gives the pane's lines once that code shows,
// and the line it is on (-1 if it never showed). `environment` goes before
// the program ("NO_COLOR=1 ").
int runInPane(const TmuxServer& server, const ScratchDir& dir, int width, int height,
              std::vector<std::string>* lines, const std::string& environment = "") {
  std::string header("\0\0\0\0\0\0\0\x81\0\0\0\0", 12);
  header += std::string(116, ' ');
  dir.write("BASE", header);
  dir.write("BASE.NDX", "");
  dir.write("NEWS.TXT", "A line of news.\n");
  std::string command = "cd '" + dir.path() +
                        "' && printf 'before the run 1\\nbefore the run 2\\n'; " + environment + "'" +
                        std::string(VELMORA_BIN) +
                        "' -z BASE NEWS.TXT; printf 'rc=%s' $?; exec sleep 600";
  RunResult started = server.run({"new-session", "-d", "-x", std::to_string(width), "-y",
                                  std::to_string(height), "-s", "run", command});
  EXPECT_EQ(0, started.exitCode) << started.err;
  if (started.exitCode != 0) return -1;
  for (int attempt = 0; attempt < 600; ++attempt) {
    *lines = splitLines(server.capture(false));
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if ((*lines)[i].rfind("rc=", 0) == 0) return static_cast<int>(i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(ScreenInTerminal, HeaderStaysAndThePaneComesBack) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxServer server(tmux);
  std::vector<std::string> lines;
  int rcLine = runInPane(server, dir, 80, 25, &lines);
  ASSERT_GE(rcLine, 0) << "velmora did not finish in the pane";
  std::string pane;
  for (const std::string& line : lines) pane += line + "\n";
  SCOPED_TRACE(pane);

  // What the pane showed before the run is back.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ("before the run 1", lines[0]);
  EXPECT_EQ("before the run 2", lines[1]);
  // The header box stays, below it; then the exit code.
  EXPECT_TRUE(startsWithCorner(lines[2], "l", "\u250c"));
  EXPECT_TRUE(startsWithCorner(lines[6], "m", "\u2514"));
  EXPECT_EQ(" VELMORA       Textfile to PCBoard 14.x/15.x Messagebase Utility         2.20 ",
            interior(lines[3]));
  EXPECT_EQ(7, rcLine);
  EXPECT_EQ("rc=0", lines[7]);
  // The rest of the pane is empty: the other windows went with the run.
  for (std::size_t i = 8; i < lines.size(); ++i) EXPECT_EQ("", lines[i]) << i;

  // The cursor stands after the exit code the shell printed: the run left
  // it at the start of the line below the header.
  RunResult cursor = server.run({"display-message", "-p", "-t", "run", "#{cursor_x},#{cursor_y}"});
  EXPECT_EQ("4,7\n", cursor.out);

  // In colour: the header on a blue background, the title in yellow, and
  // nothing coloured after it.
  std::vector<std::vector<CellColour>> colours = cellColours(server.capture(true));
  ASSERT_GE(colours.size(), 8u);
  for (int row = 2; row <= 6; ++row) {
    ASSERT_GE(colours[row].size(), 80u) << row;
    for (int col = 0; col < 80; ++col) EXPECT_EQ(44, colours[row][col].background) << row << "," << col;
  }
  EXPECT_EQ(93, colours[3][16].foreground);  // the title
  EXPECT_EQ(97, colours[3][2].foreground);   // the name
  EXPECT_EQ(94, colours[2][0].foreground);   // the border
  for (const std::vector<CellColour>* row : {&colours[0], &colours[7]}) {
    for (const CellColour& cell : *row) EXPECT_EQ(49, cell.background);
  }
}

// NO_COLOR set, the screen is drawn as -m draws it: the header that stays
// is white and light grey on black, where it is otherwise blue.
TEST(ScreenInTerminal, NoColorDrawsTheHeaderInMonochrome) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  for (const char* environment : {"NO_COLOR=1 ", "NO_COLOR=yes "}) {
    SCOPED_TRACE(environment);
    ScratchDir dir;
    TmuxServer server(tmux);
    std::vector<std::string> lines;
    ASSERT_EQ(7, runInPane(server, dir, 80, 25, &lines, environment));
    EXPECT_EQ(" VELMORA       Textfile to PCBoard 14.x/15.x Messagebase Utility         2.20 ",
              interior(lines[3]));
    std::vector<std::vector<CellColour>> colours = cellColours(server.capture(true));
    ASSERT_GE(colours.size(), 7u);
    for (int row = 2; row <= 6; ++row) {
      ASSERT_GE(colours[row].size(), 80u) << row;
      for (int col = 0; col < 80; ++col) {
        int background = colours[row][col].background;
        EXPECT_TRUE(background == 40 || background == 49) << row << "," << col << ": " << background;
      }
    }
    EXPECT_NE(93, colours[3][16].foreground);  // the title is not yellow
  }
}

// A pane too small for the layout runs the way a batch run does: nothing
// drawn, nothing left behind, and no failure.
TEST(ScreenInTerminal, SmallPaneRunsWithoutTheScreen) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  struct Size { int width, height; };
  for (Size size : {Size{49, 25}, Size{80, 18}}) {
    ScratchDir dir;
    TmuxServer server(tmux);
    std::vector<std::string> lines;
    int rcLine = runInPane(server, dir, size.width, size.height, &lines);
    ASSERT_EQ(2, rcLine) << size.width << "x" << size.height;
    EXPECT_EQ("before the run 1", lines[0]);
    EXPECT_EQ("before the run 2", lines[1]);
    EXPECT_EQ("rc=0", lines[2]);
  }
}

// A stop signal while the run waits for a locked base (the lock notice is
// up): the run ends with code 9 through its normal end, so the pane comes
// back as after any run, the header stays, the terminal modes are those of
// before and the alternate screen is left. A second signal right behind the
// first changes nothing.
TEST(ScreenInTerminal, StopSignalRestoresTheTerminal) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  for (const char* how : {"C-c", "HUP+TERM"}) {
    SCOPED_TRACE(how);
    ScratchDir dir;
    TmuxServer server(tmux);
    std::string header("\0\0\0\0\0\0\0\x81\0\0\0\0", 12);
    header += std::string(116, ' ');
    std::string base = dir.write("BASE", header);
    dir.write("BASE.NDX", "");
    dir.write("NEWS.TXT", "A line of news.\n");
    int held = ::open(base.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 16;
    lock.l_len = 6;
    ASSERT_EQ(0, ::fcntl(held, F_SETLK, &lock));
    // The shell itself goes on after the signal; velmora, started by exec
    // from a shell that wrote its process id, gets the default handling.
    std::string command = "cd '" + dir.path() +
                          "' && printf 'before the run 1\\nbefore the run 2\\n'; stty -g > STTY1; "
                          "trap 'true' INT HUP TERM; sh -c 'echo $$ > PID; exec \"$0\" BASE NEWS.TXT' '" +
                          std::string(VELMORA_BIN) +
                          "'; printf 'rc=%s' $?; stty -g > STTY2; exec sleep 600";
    RunResult started = server.run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command});
    ASSERT_EQ(0, started.exitCode) << started.err;
    bool noticeShown = false;
    for (int attempt = 0; attempt < 600 && !noticeShown; ++attempt) {
      noticeShown = server.capture(false).find("INUSE or LOCKED!") != std::string::npos;
      if (!noticeShown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(noticeShown);
    if (std::string(how) == "C-c") {
      server.run({"send-keys", "-t", "run", "C-c"});
    } else {
      pid_t pid = std::atoi(readWholeFile(dir.file("PID")).c_str());
      ASSERT_GT(pid, 0);
      ::kill(pid, SIGHUP);
      ::kill(pid, SIGTERM);
    }
    std::vector<std::string> lines;
    int rcLine = -1;
    for (int attempt = 0; attempt < 600 && rcLine < 0; ++attempt) {
      lines = splitLines(server.capture(false));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("rc=", 0) == 0) rcLine = static_cast<int>(i);
      }
      if (rcLine < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(held);
    ASSERT_EQ(8, rcLine);
    std::string pane;
    for (const std::string& line : lines) pane += line + "\n";
    SCOPED_TRACE(pane);
    EXPECT_EQ("before the run 1", lines[0]);
    EXPECT_EQ("before the run 2", lines[1]);
    EXPECT_TRUE(startsWithCorner(lines[2], "l", "\u250c"));
    EXPECT_EQ(" VELMORA       Textfile to PCBoard 14.x/15.x Messagebase Utility         2.20 ",
              interior(lines[3]));
    EXPECT_TRUE(startsWithCorner(lines[6], "m", "\u2514"));
    EXPECT_EQ("VELMORA ERRORLEVEL==9:  User requested abort!", lines[7]);
    EXPECT_EQ("rc=9", lines[8]);
    for (std::size_t i = 9; i < lines.size(); ++i) EXPECT_EQ("", lines[i]) << i;
    // Nothing was posted.
    EXPECT_EQ(header, readWholeFile(base));
    std::string after;
    for (int attempt = 0; attempt < 600 && after.empty(); ++attempt) {
      after = readWholeFile(dir.file("STTY2"));
      if (after.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readWholeFile(dir.file("STTY1")), after);
    RunResult alternate = server.run({"display-message", "-p", "-t", "run", "#{alternate_on}"});
    EXPECT_EQ("0\n", alternate.out);
  }
}

// The messages are committed once the files are read, at the end of the
// run: while that commit waits for a locked base, the "Writing Message..."
// window (rows 11-13, its top border above the lock notice) and in answer
// mode the caller-log line (row 16, under the notice's shadow) stay up.
TEST(ScreenInTerminal, TheWritingWindowsStayUpWhileTheLastCommitWaits) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* label;
    const char* words;      // after the program
    const char* logLine;    // row 16 from column 21, or null in text mode
  };
  const Case cases[] = {
      {"text mode", "BASE NEWS.TXT", nullptr},
      {"answer mode", "-qANSWER1 BASE CALLER1", "01-15-24 (14:05) JANE SMITH (SPRINGFIE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    TmuxServer server(tmux);
    std::string header("\0\0\0\0\0\0\0\x81\0\0\0\0", 12);
    header += std::string(116, ' ');
    std::string base = dir.write("BASE", header);
    dir.write("BASE.NDX", "");
    dir.write("NEWS.TXT", "A line of news.\n");
    std::string stars = std::string(40, '*') + "\r\n";
    dir.write("ANSWER1", stars + "From: JANE SMITH, SPRINGFIELD\r\nQ1? Yes\r\n");
    std::string entry = "01-15-24 (14:05) JANE SMITH (SPRINGFIELD)";
    dir.write("CALLER1", entry + std::string(62 - entry.size(), ' ') + "\r\n");
    int held = holdBaseLock(base);
    std::string command = "cd '" + dir.path() + "' && '" + std::string(VELMORA_BIN) + "' " + c.words +
                          "; printf 'rc=%s' $?; exec sleep 600";
    RunResult started = server.run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command});
    ASSERT_EQ(0, started.exitCode) << started.err;
    std::vector<std::string> lines = server.waitFor("INUSE or LOCKED!");
    ::close(held);
    ASSERT_GE(lines.size(), 17u) << "no lock notice";
    SCOPED_TRACE(paneText(lines));
    // The status window's top border, columns 30-50 of row 11.
    EXPECT_TRUE(startsWithCorner(paneCells(lines[11], 30, 1), "l", "\u250c"));
    EXPECT_TRUE(paneCells(lines[11], 50, 1) == "k" || paneCells(lines[11], 50, 1) == "\u2510");
    if (c.logLine) {
      EXPECT_EQ(c.logLine, paneCells(lines[16], 21, 38));
    }
    // Once the lock is gone the message is posted.
    EXPECT_FALSE(server.waitFor("rc=0").empty());
    EXPECT_EQ(1u, readCheckedBase(base).size());
  }
}

}  // namespace
}  // namespace velmora::testing
