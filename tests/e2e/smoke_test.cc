/*
 * Runs the program once without arguments, checking exit code and both streams.
 */
#include <gtest/gtest.h>

#include "run_program.h"

namespace velmora::testing {
namespace {

TEST(Smoke, NoArgumentsPrintsTheBanner) {
  RunResult r = runVelmora({});
  EXPECT_EQ(0, r.exitCode);
  // Substring match: other text may surround it.
  EXPECT_NE(std::string::npos, r.out.find("VELMORA 2.20"));
  EXPECT_EQ("", r.err);
}

}  // namespace
}  // namespace velmora::testing
