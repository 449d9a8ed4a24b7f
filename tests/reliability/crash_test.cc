// kill -9 at random moments of a long posting run, many times over, with
// seeded delays so a failure can be replayed. After every kill the base
// passes the check (a message that an interrupted posting left behind the
// last announced one is only a warning), every message announced before the
// kill is byte for byte as it was, and no message header stands in the file
// without its text blocks: the writer appends a message's header and text
// in one write. The next run replaces what a stopped posting left, and a
// last run without a kill leaves a base without any finding, numbered
// 1 to N once each. The runs go on a base with the .NDX alone and on one
// with both indexes; the .IDX records of the announced messages stay as
// they were too.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/writer.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

constexpr int kFiles = 200;

// VELMORA_CRASH_KILLS (default 50) sets how many runs are killed, for the
// longer run of scripts/reliability.sh.
int kills() {
  const char* text = std::getenv("VELMORA_CRASH_KILLS");
  int value = text ? std::atoi(text) : 50;
  return value > 0 ? value : 50;
}

bool isInterruptedPosting(const std::string& warning) {
  return warning.find("(a posting interrupted") != std::string::npos;
}

// A stopped posting that wrote its .IDX record and no more leaves that one
// record behind the high number, which the next posting writes over.
// The .IDX records a stopped commit wrote behind the high number: one for
// each of its messages, no more than one commit takes.
bool isStoppedIdxRecord(const std::string& warning, std::int32_t high) {
  std::string ending = " beyond the high message number " + std::to_string(high);
  const std::string start = "the .IDX holds ";
  if (warning.rfind(start, 0) != 0 || warning.size() < ending.size() ||
      warning.compare(warning.size() - ending.size(), ending.size(), ending) != 0) {
    return false;
  }
  std::size_t count = std::strtoul(warning.c_str() + start.size(), nullptr, 10);
  std::string records = warning.substr(start.size(), warning.size() - ending.size() - start.size());
  return count >= 1 && count <= kMaxCommitMessages &&
         records == std::to_string(count) + (count == 1 ? " record" : " records");
}

// With the .NDX alone and with both indexes, as a 15.x board keeps them.
TEST(Crash, KillNineInTheMiddleOfPostings) {
  const struct {
    const char* name;
    std::vector<std::string> create;
  } cases[] = {{".NDX", {}}, {"both indexes", {"--idx"}}};
  MemoryTempDir memory;
  int interrupted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = dir.file("CRASH");
    std::vector<std::string> create = {"create", base};
    create.insert(create.end(), c.create.begin(), c.create.end());
    ASSERT_EQ(0, runBaseTool(create).exitCode);
    std::string list;
    std::set<std::string> texts;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = 'F' + std::to_string(i) + ".TXT";
      // Some messages take several blocks, so a kill can meet a long write.
      std::string text = "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 300, '.');
      dir.write(name, text + "\n");
      texts.insert(text + "\xE3");
      list += dir.file(name) + "\n";
    }
    std::string listFile = dir.write("LIST", list);

    // The kills fall anywhere in a run: the delays are seeded fractions of how
    // long one whole run takes here (the first run, which is not killed).
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(0, runVelmora({"-n", "-x1", base, "@" + listFile}).exitCode);
    auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - started).count();
    std::mt19937 random(20240115);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    ReadBack before = readBack(base);
    for (int kill = 0, count = kills(); kill < count; ++kill) {
      int wait = static_cast<int>(fraction(random) * static_cast<double>(runTime));
      pid_t pid = startProgram(VELMORA_BIN, {"-n", "-x1", base, "@" + listFile});
      ASSERT_GT(pid, 0);
      ::usleep(static_cast<useconds_t>(wait));
      ::kill(pid, SIGKILL);
      int status = waitProgram(pid);
      ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;

      ReadBack after = readBack(base);
      ASSERT_TRUE(after.ok) << after.error;
      ASSERT_TRUE(after.errors.empty()) << "kill " << kill << " after " << wait << " us: " << after.errors[0];
      for (const std::string& w : after.warnings) {
        ASSERT_TRUE(isInterruptedPosting(w) || isStoppedIdxRecord(w, after.summary.high))
            << "kill " << kill << ": " << w;
        ++interrupted;
      }
      // Everything announced before the kill is still there, byte for byte.
      ASSERT_GE(after.summary.high, before.summary.high);
      std::size_t announced = 0;
      for (const MessageRecord& m : before.messages) {
        if (m.number > before.summary.high) break;
        ASSERT_LT(announced, after.messages.size());
        const MessageRecord& now = after.messages[announced++];
        ASSERT_EQ(m.block, now.block);
        ASSERT_EQ(m.rawHeader, now.rawHeader);
        ASSERT_EQ(m.storedText, now.storedText);
      }
      // And so are the .IDX records of the announced messages.
      std::size_t records = std::min(before.summary.idx.size(), static_cast<std::size_t>(before.summary.high));
      for (std::size_t i = 0; i < records; ++i) {
        ASSERT_EQ(before.summary.idx[i].offset, after.summary.idx[i].offset) << i;
      }
      for (const MessageRecord& m : after.messages) {
        if (m.number <= after.summary.high) {
          ASSERT_EQ(1u, texts.count(m.text)) << "message " << m.number;
        }
      }
      before = after;
    }

    // A run to its end: it posts after whatever the last kill left.
    RunResult last = runVelmora({"-n", "-x1", base, "@" + listFile});
    ASSERT_EQ(0, last.exitCode) << last.err;
    ReadBack r = readBack(base);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
    ASSERT_GE(r.summary.high, kFiles);
    ASSERT_EQ(static_cast<std::size_t>(r.summary.high), r.messages.size());
    for (std::size_t i = 0; i < r.messages.size(); ++i) {
      EXPECT_EQ(static_cast<std::int32_t>(i + 1), r.messages[i].number);
    }
    // The last run's messages are the files in their order.
    for (int i = 0; i < kFiles; ++i) {
      const MessageRecord& m = r.messages[r.messages.size() - kFiles + static_cast<std::size_t>(i)];
      EXPECT_EQ(0u, m.text.rfind("file " + std::to_string(i), 0)) << m.text;
    }
    EXPECT_EQ(0, runBaseTool({"check", base}).exitCode);
  }
  ::testing::Test::RecordProperty("interruptedPostings", interrupted);
}

// A posting stopped between its append and its header rewrite (whole, or
// cut at a block boundary by a kill in the middle of its write), then the
// board posts before velmora runs again: its message of the same number
// goes behind the one left there. Nothing is lost and the index is right,
// so the check warns about the block left behind and finds the base
// consistent, also after velmora's next posting; `show` shows the board's
// message, the one the index reaches.
TEST(Crash, StoppedPostingThenTheBoardPosts) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut in the middle of its write" : "stopped before the header rewrite");
    ScratchDir dir;
    std::string base = dir.file("MSGS");
    ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
    std::string shortText = dir.write("A.TXT", "short\n");
    std::string longText = dir.write("L.TXT", std::string(600, 'x') + "\n");
    ASSERT_EQ(0, runVelmora({"-n", base, shortText}).exitCode);
    std::string announced = readWholeFile(base);
    ASSERT_EQ(0, runVelmora({"-n", base, longText}).exitCode);
    std::string posted = readWholeFile(base);
    ASSERT_EQ(announced.size() + 6 * 128, posted.size());  // message 2: header and 5 text blocks
    std::string stopped = announced.substr(0, 128) + posted.substr(128);
    if (cut) stopped.resize(announced.size() + 3 * 128);
    writeWholeFile(base, stopped);

    RunResult board = runProgram(VELMORA_BOARD_STANDIN_BIN, {"append", base, "1", "BOARD"});
    ASSERT_EQ(0, board.exitCode) << board.err;
    std::string boardBlock = std::to_string(stopped.size() / 128 + 1);
    std::string warning = cut ? "warning: message 2 at block 4: 3 of its 6 blocks, not reachable from the index, "
                                "which reaches message 2 at block " + boardBlock +
                                    " (a posting interrupted in the middle of its write)\n"
                              : "warning: message 2 at block 4: not reachable from the index, which reaches "
                                "message 2 at block " + boardBlock + " (a posting interrupted before the header rewrite)\n";
    RunResult check = runBaseTool({"check", base});
    EXPECT_EQ(0, check.exitCode) << check.out;
    EXPECT_EQ(warning + base + ": 3 messages, high 2, low 1, active 2: consistent\n", check.out);

    ASSERT_EQ(0, runVelmora({"-n", base, shortText}).exitCode);
    check = runBaseTool({"check", base});
    EXPECT_EQ(0, check.exitCode) << check.out;
    EXPECT_EQ(warning + base + ": 4 messages, high 3, low 1, active 3: consistent\n", check.out);
    RunResult shown = runBaseTool({"show", base, "2"});
    EXPECT_EQ(0, shown.exitCode);
    EXPECT_EQ(0u, shown.out.find("Message:   2 (block " + boardBlock + ", 2 blocks)\n")) << shown.out;
    EXPECT_NE(std::string::npos, shown.out.find("\nBOARD 0\n")) << shown.out;
  }
}

}  // namespace
}  // namespace velmora::testing
