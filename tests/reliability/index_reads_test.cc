// How often a commit reads the index: the slots its messages are about to
// take are read once for the whole commit, not once (or twice) a message.
// Counted by the write recorder, which logs the reads at an offset of the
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

TEST(IndexReads, TheSlotsOfACommitInOneRead) {
  constexpr int kMessages = 30;
  const struct {
    const char* name;
    std::vector<std::string> create;  // velmora-base create's options
    std::vector<std::string> indexes;
  } layouts[] = {
      {".NDX alone", {}, {"/MSGS.NDX"}},
      {".IDX alone", {"--idx", "--no-ndx"}, {"/MSGS.IDX"}},
      {"both", {"--idx"}, {"/MSGS.NDX", "/MSGS.IDX"}},
  };
  for (const auto& layout : layouts) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(layout.name) + (fast ? " -z" : " locked"));
      MemoryTempDir memory;
      ScratchDir dir;
      std::string base = makeBase(dir, "MSGS", layout.create);
      std::string list;
      for (int i = 1; i <= kMessages; ++i) {
        // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) of "T" + std::to_string(i).
        std::string name = "T";
        name += std::to_string(i);
        name += ".TXT";
        std::string text = "Message ";
        text += std::to_string(i);
        text += "\r\n";
        list += dir.write(name, text) + "\r\n";
      }
      std::string log = dir.file("CALLS.LOG");
      RunOptions options;
      options.env = recordingEnv(log, layout.indexes);
      options.env.push_back("VELMORA_RECORD_READS=1");
      std::vector<std::string> args = {base, std::string("@").append(dir.write("LIST", list))};
      if (fast) args.insert(args.begin(), "-z");
      RunResult r = runVelmora(args, options);
      ASSERT_EQ(0, r.exitCode) << r.err;
      EXPECT_EQ(static_cast<std::size_t>(kMessages), readCheckedBase(base).size());
      // The first commit of a run asks every slot (no earlier commit of its
      // own vouches for the base): the slot of the first message for the
      // header's check, the commit's slots in one read, the commit record's
      // copy of them and its look behind them, and the stale entries'
      // zeroing; a look behind the slots takes two reads where the index
      // ends inside the commit's worth of slots behind them. One read a
      // message would be 30 more.
      for (const std::string& index : layout.indexes) {
        int reads = 0;
        for (const LoggedCall& call : readCallLog(log)) {
          reads += call.kind == LoggedCall::kRead && call.file == index ? 1 : 0;
        }
        EXPECT_LE(reads, 8) << index;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
