#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// An empty message base: high 0, low 1, active 0, then blanks; an empty index.
void writeEmptyBase(const ScratchDir& dir) {
  std::string header("\0\0\0\0\0\0\0\x81\0\0\0\0", 12);
  header += std::string(116, ' ');
  dir.write("BASE", header);
  dir.write("BASE.NDX", "");
}

// Without a terminal on standard output the screen is never drawn: a run
// writes nothing but its defined output, whatever TERM names.
TEST(ScreenWithoutTerminal, WritesNothingToThePipes) {
  const char* terms[] = {"TERM=dumb", "TERM=xterm-256color", "TERM=tmux-256color", "TERM=",
                         "TERM=no-such-terminal"};
  for (const char* term : terms) {
    ScratchDir dir;
    writeEmptyBase(dir);
    dir.write("NEWS.TXT", "Hello from the screen test.\n");
    RunResult r = runVelmora({"-z", "BASE", "NEWS.TXT"}, {{term}, dir.path(), ""});
    EXPECT_EQ(0, r.exitCode) << term << "\n" << r.err;
    EXPECT_EQ("", r.out) << term;
    EXPECT_EQ("", r.err) << term;
  }
}

}  // namespace
}  // namespace velmora::testing
