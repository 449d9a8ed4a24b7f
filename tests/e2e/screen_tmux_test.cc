#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

std::string findTmux() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A tmux server of the test's own, killed when the test ends.
class TmuxServer {
 public:
  explicit TmuxServer(std::string tmux)
      : tmux_(std::move(tmux)), socket_("velmora-screen-" + std::to_string(::getpid())) {}
  ~TmuxServer() { run({"kill-server"}); }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return runProgram(tmux_, args);
  }
  std::string capture(bool colours) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "run"};
    if (colours) args.push_back("-e");
    return run(args).out;
  }

 private:
  std::string tmux_;
  std::string socket_;
};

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

TEST(ScreenInTerminal, HeaderStaysAndThePaneComesBack) {
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";

  ScratchDir dir;
  std::string header("\0\0\0\0\0\0\0\x81\0\0\0\0", 12);
  header += std::string(116, ' ');
  dir.write("BASE", header);
  dir.write("BASE.NDX", "");
  dir.write("NEWS.TXT", "A line of news.\n");

  // The pane shows two lines, then velmora runs, then the shell prints its
  // exit code where the cursor stands.
  std::string command = "cd '" + dir.path() + "' && printf 'before the run 1\\nbefore the run 2\\n'; '" +
                        std::string(VELMORA_BIN) +
                        "' -z BASE NEWS.TXT; printf 'rc=%s' $?; exec sleep 600";
  TmuxServer server(tmux);
  RunResult started =
      server.run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command});
  ASSERT_EQ(0, started.exitCode) << started.err;

  std::vector<std::string> lines;
  int rcLine = -1;
  for (int attempt = 0; attempt < 600 && rcLine < 0; ++attempt) {
    lines = splitLines(server.capture(false));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("rc=", 0) == 0) rcLine = static_cast<int>(i);
    }
    if (rcLine < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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
  EXPECT_EQ(" VELMORA         Textfile to PCBoard 14.x Messagebase Utility            2.20 ",
            interior(lines[3]));
  EXPECT_EQ(7, rcLine);
  EXPECT_EQ("rc=0", lines[7]);
  // The rest of the pane is empty: the other windows went with the run.
  for (std::size_t i = 8; i < lines.size(); ++i) EXPECT_EQ("", lines[i]) << i;

  // The cursor stands after the exit code the shell printed: the run left
  // it at the start of the line below the header.
  RunResult cursor = server.run({"display-message", "-p", "-t", "run", "#{cursor_x},#{cursor_y}"});
  EXPECT_EQ("4,7\n", cursor.out);

  // In colour: the header on a blue background.
  std::vector<std::string> coloured = splitLines(server.capture(true));
  ASSERT_GE(coloured.size(), 7u);
  for (int row = 2; row <= 6; ++row) {
    EXPECT_NE(std::string::npos, coloured[row].find("44m")) << coloured[row];
  }
  EXPECT_EQ(std::string::npos, coloured[0].find("\x1b[")) << coloured[0];
  EXPECT_EQ(std::string::npos, coloured[7].find("44m")) << coloured[7];
}

}  // namespace
}  // namespace velmora::testing
