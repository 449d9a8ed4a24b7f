// The concurrency soak: several velmora processes (locking on), two board
// stand-ins appending the board's way and a reader following the index to
// the newest message, all on one base at the same time. Afterwards every
// message is there exactly once, numbered 1 to N without a gap, and the
// check is clean; the reader never met a header that announced a message
// whose index entry or blocks were missing.
//
// VELMORA_SOAK_SCALE (default 1) multiplies the amount of work, for the
// longer run of scripts/reliability.sh.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

int scale() {
  const char* text = std::getenv("VELMORA_SOAK_SCALE");
  int value = text ? std::atoi(text) : 1;
  return value > 0 ? value : 1;
}

TEST(Soak, VelmoraAndTheBoardShareOneBase) {
  MemoryTempDir memory;
  ScratchDir dir;
  const int posters = 3, filesEach = 15 * scale();
  const int boards = 2, boardMessages = 60 * scale();
  std::string base = dir.file("SOAK");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);

  // Each velmora process posts its own files, named in an @list.
  std::vector<std::string> lists;
  for (int p = 0; p < posters; ++p) {
    std::string list;
    for (int i = 0; i < filesEach; ++i) {
      std::string name = 'P' + std::to_string(p) + "_" + std::to_string(i) + ".TXT";
      dir.write(name, "velmora " + std::to_string(p) + " " + std::to_string(i) + "\n");
      list += dir.file(name) + "\n";
    }
    lists.push_back(dir.write("LIST" + std::to_string(p), list));
  }

  std::string stop = dir.file("STOP");
  pid_t reader = startProgram(VELMORA_BOARD_STANDIN_BIN, {"read", base, stop});
  ASSERT_GT(reader, 0);
  std::vector<pid_t> writers;
  for (int b = 0; b < boards; ++b) {
    writers.push_back(startProgram(VELMORA_BOARD_STANDIN_BIN,
                                   {"append", base, std::to_string(boardMessages), "board" + std::to_string(b)}));
  }
  for (int p = 0; p < posters; ++p) {
    writers.push_back(startProgram(VELMORA_BIN, {"-n", base, "@" + lists[p]}));
  }
  for (pid_t pid : writers) {
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, waitProgram(pid));
  }
  writeWholeFile(stop, "");
  EXPECT_EQ(0, waitProgram(reader)) << "the reader met an announced message that was not whole";

  ReadBack r = readBack(base);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  const int total = posters * filesEach + boards * boardMessages;
  EXPECT_EQ(total, r.summary.high);
  EXPECT_EQ(total, r.summary.active);
  ASSERT_EQ(static_cast<std::size_t>(total), r.messages.size());
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < r.messages.size(); ++i) {
    EXPECT_EQ(static_cast<std::int32_t>(i + 1), r.messages[i].number);
    EXPECT_EQ(static_cast<std::int32_t>(r.messages[i].block), r.summary.index[i]);
    ++seen[r.messages[i].text];
  }
  for (int p = 0; p < posters; ++p) {
    for (int i = 0; i < filesEach; ++i) {
      EXPECT_EQ(1, seen["velmora " + std::to_string(p) + " " + std::to_string(i) + "\xE3"]) << p << " " << i;
    }
  }
  for (int b = 0; b < boards; ++b) {
    for (int i = 0; i < boardMessages; ++i) {
      EXPECT_EQ(1, seen["board" + std::to_string(b) + " " + std::to_string(i) + "\xE3"]) << b << " " << i;
    }
  }
  RunResult check = runBaseTool({"check", base});
  EXPECT_EQ(0, check.exitCode) << check.out;
}

}  // namespace
}  // namespace velmora::testing
