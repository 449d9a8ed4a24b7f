// How often a run looks up its input files: the path of each listed file
// once, when the list is read, and each opened file once by its handle,
// with one more look at the handle for every later part of a long file.
// Counted by the write recorder, which logs the stat and fstat calls on the
// files it watches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "Line ";
    text += std::to_string(i);
    text += "\r\n";
  }
  return text;
}

TEST(InputLookups, EachPathOnceAndEachHandleOncePerPart) {
  const struct {
    const char* name;
    int lineCount;
    int stats, fstats;  // a 94-line part: 250 lines are three parts
  } cases[] = {
      {"ONE.TXT", 3, 1, 1},
      {"LONG.TXT", 250, 1, 3},
      {"TWO.TXT", 20, 1, 1},
  };
  MemoryTempDir memory;
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string list;
  std::vector<std::string> endings;
  for (const auto& c : cases) {
    list += dir.write(c.name, lines(c.lineCount)) + "\r\n";
    endings.push_back(std::string("/") + c.name);
  }
  std::string log = dir.file("CALLS.LOG");
  RunOptions options;
  options.env = recordingEnv(log, endings);
  options.env.push_back("VELMORA_RECORD_STATS=1");
  RunResult r = runVelmora({"-z", base, std::string("@").append(dir.write("LIST", list))}, options);
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::vector<LoggedCall> calls = readCallLog(log);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int stats = 0, fstats = 0;
    for (const LoggedCall& call : calls) {
      if (call.file != std::string("/") + c.name) continue;
      stats += call.kind == LoggedCall::kStat ? 1 : 0;
      fstats += call.kind == LoggedCall::kFstat ? 1 : 0;
    }
    EXPECT_EQ(c.stats, stats);
    EXPECT_EQ(c.fstats, fstats);
  }
}

}  // namespace
}  // namespace velmora::testing
