// A file attached to a message whose commit never completes: killed between
// its append and its header rewrite (kill -9 under the write recorder), the
// commit is rolled back by the next run or by velmora-base repair, and the
// stored file goes with it; a commit whose flush fails is taken back at once,
// its stored file too. A commit that completes keeps it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

struct Posting {
  ScratchDir dir;
  std::string base, attachDir, text;
  Posting() {
    base = makeBase(dir, "MSGS", {"--idx"});
    attachDir = dir.file("ATT");
    EXPECT_EQ(0, ::mkdir(attachDir.c_str(), 0755));
    dir.write("NODES.ZIP", "the node list");
    text = dir.write("WEEK.TXT", "ATTACH: " + dir.file("NODES.ZIP") + "\nThe list.\n");
  }
  std::vector<std::string> env(const std::string& log) const {
    std::vector<std::string> e = recordingEnv(log, baseFileEndings());
    e.push_back("VELMORA_ATTACH_DIR=" + attachDir);
    return e;
  }
  bool stored(const char* name) const { return ::access((attachDir + "/" + name).c_str(), F_OK) == 0; }
};

// The place in a whole run's log of the append of its message (a write to
// the base behind its header), and the count of flushes up to the base's
// first flush after it.
struct AppendPlace {
  long call = 0;
  long flushes = 0;
  long lock = 0;  ///< the commit's lock on the base, before its record is written
};
AppendPlace appendPlace() {
  Posting p;
  std::string log = p.dir.file("calls.log");
  RunResult r = runVelmora({p.base, p.text}, {p.env(log), "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_TRUE(p.stored("NODES.000"));
  std::vector<LoggedCall> calls = readCallLog(log);
  AppendPlace place;
  long flushes = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const LoggedCall& c = calls[i];
    if (c.kind == LoggedCall::kFlush) ++flushes;
    if (place.lock == 0 && c.kind == LoggedCall::kLock && c.file == "/MSGS") place.lock = static_cast<long>(i) + 1;
    if (place.call == 0 && c.kind == LoggedCall::kWrite && c.file == "/MSGS" && c.offset >= 128) {
      place.call = static_cast<long>(i) + 1;
    }
    if (place.call > 0 && place.flushes == 0 && c.kind == LoggedCall::kFlush && c.file == "/MSGS") {
      place.flushes = flushes;
    }
  }
  EXPECT_GT(place.call, 0);
  EXPECT_GT(place.flushes, 0);
  EXPECT_GT(place.lock, 0);
  EXPECT_LT(place.lock, place.call);
  return place;
}

TEST(AttachmentRollback, AStoppedCommitRolledBackTakesItsStoredFile) {
  AppendPlace place = appendPlace();
  for (bool byRepair : {false, true}) {
    SCOPED_TRACE(byRepair ? "rolled back by velmora-base repair" : "rolled back by the next run");
    Posting p;
    std::vector<std::string> env = p.env(p.dir.file("calls.log"));
    env.push_back("VELMORA_RECORD_KILL_AT=" + std::to_string(place.call));
    RunResult killed = runVelmora({p.base, p.text}, {env, "", ""});
    ASSERT_EQ(128 + 9, killed.exitCode) << killed.err;
    // Copied and flushed before the commit; the header never announced it.
    EXPECT_TRUE(p.stored("NODES.000"));
    RunResult checked = runBaseTool({"check", p.base, "--attach-dir", p.attachDir});
    EXPECT_NE(std::string::npos, checked.out.find("warning: NODES.000 in " + p.attachDir +
                                                  ": stored by the stopped commit, whose rollback removes it\n"))
        << checked.out;
    if (byRepair) {
      RunResult shown = runBaseTool({"repair", p.base});
      EXPECT_NE(std::string::npos,
                shown.out.find(" and its index entries to what they were, and its stored attachment NODES.000 in " +
                               p.attachDir + " removed\n"))
          << shown.out;
      EXPECT_TRUE(p.stored("NODES.000"));
      RunResult repaired = runBaseTool({"repair", p.base, "--apply"});
      EXPECT_EQ(0, repaired.exitCode) << repaired.out << repaired.err;
      EXPECT_NE(std::string::npos, repaired.out.find(" bytes, and its stored attachment NODES.000 in " + p.attachDir +
                                                     " removed\n"))
          << repaired.out;
      EXPECT_FALSE(p.stored("NODES.000"));
      EXPECT_TRUE(readCheckedBase(p.base).empty());
    }
    std::string plain = p.dir.write("PLAIN.TXT", "Nothing attached.\n");
    RunResult next = runVelmora({p.base, plain}, {{"VELMORA_ATTACH_DIR=" + p.attachDir}, "", ""});
    ASSERT_EQ(0, next.exitCode) << next.err;
    EXPECT_FALSE(p.stored("NODES.000"));
    std::vector<MessageRecord> messages = readCheckedBase(p.base);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Nothing attached.\xE3", messages[0].text);
    // Posted again, the file takes the name it had.
    RunResult again = runVelmora({p.base, p.text}, {{"VELMORA_ATTACH_DIR=" + p.attachDir}, "", ""});
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_TRUE(p.stored("NODES.000"));
    EXPECT_FALSE(p.stored("NODES.001"));
  }
}

TEST(AttachmentRollback, ACommitTakenBackAfterAFailedFlushTakesItsStoredFile) {
  AppendPlace place = appendPlace();
  Posting p;
  std::vector<std::string> env = p.env(p.dir.file("calls.log"));
  env.push_back("VELMORA_RECORD_FAIL_SYNC=" + std::to_string(place.flushes));
  RunResult failed = runVelmora({p.base, p.text}, {env, "", ""});
  EXPECT_EQ(13, failed.exitCode) << failed.err;
  EXPECT_TRUE(readCheckedBase(p.base).empty());
  EXPECT_FALSE(p.stored("NODES.000"));
}

// What is not guaranteed: a kill after the copy and before the commit's
// record leaves the stored file with no message naming it. Nothing in the
// base names it, the next posting takes the next name, and check
// --attach-dir points it out.
TEST(AttachmentRollback, AKillBeforeTheCommitsRecordLeavesAStoredFileCheckPointsOut) {
  AppendPlace place = appendPlace();
  Posting p;
  std::vector<std::string> env = p.env(p.dir.file("calls.log"));
  env.push_back("VELMORA_RECORD_KILL_AT=" + std::to_string(place.lock));
  RunResult killed = runVelmora({p.base, p.text}, {env, "", ""});
  ASSERT_EQ(128 + 9, killed.exitCode) << killed.err;
  EXPECT_TRUE(p.stored("NODES.000"));
  EXPECT_TRUE(readCheckedBase(p.base).empty());
  RunResult again = runVelmora({p.base, p.text}, {{"VELMORA_ATTACH_DIR=" + p.attachDir}, "", ""});
  ASSERT_EQ(0, again.exitCode) << again.err;
  EXPECT_TRUE(p.stored("NODES.000"));
  EXPECT_TRUE(p.stored("NODES.001"));
  RunResult checked = runBaseTool({"check", p.base, "--attach-dir", p.attachDir});
  EXPECT_EQ(0, checked.exitCode);
  EXPECT_EQ(0u, checked.out.find("warning: NODES.000 in " + p.attachDir + ": no message names it")) << checked.out;
  EXPECT_EQ(std::string::npos, checked.out.find("NODES.001")) << checked.out;
}

}  // namespace
}  // namespace velmora::testing
