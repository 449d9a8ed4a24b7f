// kill -9 at random moments of a long posting run, many times over, with
// seeded delays so a failure can be replayed. After every kill the base
// passes the check (a message that an interrupted posting left behind the
// last announced one is only a warning), every message announced before the
// kill is byte for byte as it was, and no message header stands in the file
// without its text blocks: the writer appends a message's header and text
// in one write. The next run replaces what a stopped posting left, and a
// last run without a kill leaves a base without any finding, numbered
// 1 to N once each. The runs go on a base with the .NDX alone, one with the
// .IDX alone and one with both indexes; the .IDX records of the announced
// messages stay as they were too.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_text.h"
#include "index_layouts.h"
#include "msgbase/writer.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

constexpr int kFiles = 200;

const auto& kLayouts = testing::kIndexLayouts;

std::vector<std::string> createArgs(const std::string& base, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"create", base};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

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

// On the three index layouts a 15.x board keeps.
TEST(Crash, KillNineInTheMiddleOfPostings) {
  MemoryTempDir memory;
  int interrupted = 0;
  for (const auto& c : kLayouts) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = dir.file("CRASH");
    std::vector<std::string> create = {"create", base};
    create.insert(create.end(), c.options.begin(), c.options.end());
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
  for (const auto& layout : kLayouts) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(std::string(cut ? "cut in the middle of its write" : "stopped before the header rewrite") + ", " +
                 layout.name);
    ScratchDir dir;
    std::string base = dir.file("MSGS");
    ASSERT_EQ(0, runBaseTool(createArgs(base, layout.options)).exitCode);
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
}

// A commit of three messages stopped before its header rewrite (whole, or
// its last message cut at a block boundary), then the board posts its
// message numbered like the commit's first behind them. The check explains
// the three left behind as warnings and finds the base consistent; the next
// velmora run numbers on from the header (the index slots the stopped
// commit wrote for 3 and 4 still name its messages, which is no damage) and
// leaves the board's message as it was. On all three index layouts.
TEST(Crash, StoppedCommitOfSeveralThenTheBoardPosts) {
  for (bool cut : {false, true}) {
    for (const auto& layout : kLayouts) {
      SCOPED_TRACE(std::string(cut ? "cut, " : "whole, ") + layout.name);
      bool withIdx = !layout.options.empty();
      ScratchDir dir;
      std::string base = dir.file("MSGS");
      ASSERT_EQ(0, runBaseTool(createArgs(base, layout.options)).exitCode);
      std::string shortText = dir.write("A.TXT", "short\n");
      std::string longText = dir.write("L.TXT", std::string(600, 'x') + "\n");
      std::string next1 = dir.write("N1.TXT", "next one\n");
      std::string next2 = dir.write("N2.TXT", "next two\n");
      ASSERT_EQ(0, runVelmora({"-n", base, shortText}).exitCode);
      std::string announced = readWholeFile(base);
      ASSERT_EQ(0, runVelmora({"-n", base, longText, shortText, longText}).exitCode);
      std::string posted = readWholeFile(base);
      ASSERT_EQ(announced.size() + (6 + 2 + 6) * 128, posted.size());
      std::string stopped = announced.substr(0, 128) + posted.substr(128);
      if (cut) stopped.resize(announced.size() + (6 + 2 + 3) * 128);
      writeWholeFile(base, stopped);

      RunResult board = runProgram(VELMORA_BOARD_STANDIN_BIN, {"append", base, "1", "BOARD"});
      ASSERT_EQ(0, board.exitCode) << board.err;
      std::string boardBlock = std::to_string(stopped.size() / 128 + 1);
      std::string boardMessage = readWholeFile(base).substr(stopped.size());
      std::string warnings =
          "warning: message 2 at block 4: not reachable from the index, which reaches message 2 at block " +
          boardBlock + " (a posting interrupted before the header rewrite)\n"
          "warning: message 3 at block 10: blocks 10 to 11, not reachable from the index, numbered like the "
          "announced messages that follow it (a posting interrupted before the header rewrite)\n" +
          (cut ? "warning: message 4 at block 12: 3 of its 6 blocks, not reachable from the index, numbered like "
                 "the announced messages that follow it (a posting interrupted in the middle of its write)\n"
               : "warning: message 4 at block 12: blocks 12 to 17, not reachable from the index, numbered like "
                 "the announced messages that follow it (a posting interrupted before the header rewrite)\n");
      std::string idxWarning = withIdx ? "warning: the .IDX holds 2 records beyond the high message number 2\n" : "";
      RunResult check = runBaseTool({"check", base});
      EXPECT_EQ(0, check.exitCode) << check.out;
      EXPECT_EQ(warnings + idxWarning + base + ": 5 messages, high 2, low 1, active 2: consistent\n", check.out);

      RunResult run = runVelmora({"-n", base, next1, next2});
      ASSERT_EQ(0, run.exitCode) << run.err;
      ReadBack r = readBack(base);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_TRUE(r.errors.empty()) << r.errors[0];
      EXPECT_EQ(4, r.summary.high);
      ASSERT_EQ(7u, r.messages.size());
      EXPECT_EQ(boardMessage.substr(0, 128), r.messages[4].rawHeader);
      EXPECT_EQ(3, r.messages[5].number);
      EXPECT_EQ(4, r.messages[6].number);
      EXPECT_EQ(0u, r.messages[5].text.rfind("next one", 0)) << r.messages[5].text;
      EXPECT_EQ(0u, r.messages[6].text.rfind("next two", 0)) << r.messages[6].text;
      check = runBaseTool({"check", base});
      EXPECT_EQ(0, check.exitCode) << check.out;
      // Messages 3 and 4 of the stopped commit now have announced namesakes
      // the index reaches (a cut one ends at the board's message instead).
      std::int64_t third = static_cast<std::int64_t>(stopped.size() / 128) + 1 + 2;
      std::string left3 = "warning: message 3 at block 10: not reachable from the index, which reaches message 3 at block " +
                          std::to_string(third) + " (a posting interrupted before the header rewrite)\n";
      std::string left4 = cut ? warnings.substr(warnings.find("warning: message 4"))
                              : "warning: message 4 at block 12: not reachable from the index, which reaches message 4 "
                                "at block " + std::to_string(third + 2) +
                                    " (a posting interrupted before the header rewrite)\n";
      EXPECT_EQ(warnings.substr(0, warnings.find("warning: message 3")) + left3 + left4 + base +
                    ": 7 messages, high 4, low 1, active 4: consistent\n",
                check.out);
    }
  }
}

// A commit of three messages stopped before its header rewrite, with no
// commit record to roll it back and its blocks zeros, is cut and replaced
// by a commit of one: the entries the stopped commit wrote for 3 and 4 named
// blocks that the new message now fills (a text block there could read as a
// header of that number, taken for a set-back header's). They are zeroed
// in both indexes within the replacing commit; the entries of 1 and 2 are
// the new ones.
TEST(Crash, AShorterCommitZeroesTheStoppedCommitsEntries) {
  ScratchDir dir;
  std::string base = dir.file("MSGS");
  ASSERT_EQ(0, runBaseTool({"create", base, "--idx"}).exitCode);
  std::string shortText = dir.write("A.TXT", "short\n");
  std::string longText = dir.write("L.TXT", std::string(1800, 'x') + "\n");
  ASSERT_EQ(0, runVelmora({"-n", base, shortText}).exitCode);
  std::string announced = readWholeFile(base);
  ASSERT_EQ(0, runVelmora({"-n", base, shortText, shortText, shortText}).exitCode);
  std::string posted = readWholeFile(base);
  // Without its commit record (a power failure kept the record and the
  // appended blocks from the disk, the index entries got there), the tail
  // of zeros is cut. (Whole messages behind the zeros, which their entries
  // lead to, would be refused instead: nothing but a record may cut them.)
  writeWholeFile(base, announced.substr(0, 128) + posted.substr(128, announced.size() - 128) +
                           std::string(posted.size() - announced.size(), '\0'));
  std::remove((base + ".VCR").c_str());
  ASSERT_EQ(0, runVelmora({"-n", base, longText}).exitCode);
  ReadBack r = readBack(base);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(2, r.summary.high);
  ASSERT_EQ(2u, r.messages.size());
  ASSERT_LE(4u, r.summary.index.size());
  EXPECT_EQ(r.messages[1].block, r.summary.index[1]);
  EXPECT_EQ(0, r.summary.index[2]);
  EXPECT_EQ(0, r.summary.index[3]);
  ASSERT_LE(4u, r.summary.idx.size());
  EXPECT_EQ((r.messages[1].block - 1) * 128, r.summary.idx[1].offset);
  EXPECT_EQ(0, r.summary.idx[2].offset);
  EXPECT_EQ(0, r.summary.idx[3].offset);
}

// A commit killed at any call before its header rewrite (after each write,
// flush and lock on the base, its indexes and its commit record, and in the
// middle of each write), then the next posting: base and indexes are byte
// for byte what the same posting makes of the base the stopped run never
// touched. The next posting is a capture, whose date and time come with it.
// On all three index layouts.
TEST(Crash, AStoppedCommitIsRolledBackToTheBytesBeforeIt) {
  MemoryTempDir memory;
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    std::string original = dir.file("ORIG");
    ASSERT_EQ(0, runBaseTool(createArgs(original, layout.options)).exitCode);
    std::string first = dir.write("FIRST.TXT", "first\n");
    ASSERT_EQ(0, runVelmora({"-n", original, first}).exitCode);
    std::vector<std::string> files;
    for (const char* suffix : {"", ".NDX", ".IDX"}) {
      if (::access((original + suffix).c_str(), F_OK) == 0) files.push_back(suffix);
    }
    std::string capture = dir.write("NEXT.CAP", captured("03-10-91", "14:00", "ALL", "SENDER", "Next", ' ',
                                                           "after the stop\r\n"));
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) texts.push_back(dir.write("T" + std::to_string(i) + ".TXT", std::string(static_cast<std::size_t>(i) * 700, 't') + "text\n"));
    // The reference: the capture posted on the untouched base.
    auto copyBase = [&](const std::string& to) {
      for (const std::string& suffix : files) writeWholeFile(to + suffix, readWholeFile(original + suffix));
    };
    std::string reference = dir.file("REF");
    copyBase(reference);
    ASSERT_EQ(0, runVelmora({"-n", reference, "-j", capture}).exitCode);
    // The calls of the run to be stopped, up to its header rewrite.
    std::string log = dir.file("CALLS.LOG");
    std::string probe = dir.file("PROBE");
    copyBase(probe);
    std::vector<std::string> args = {"-n", "", texts[0], texts[1], texts[2]};
    args[1] = probe;
    RunResult whole = runVelmora(args, {recordingEnv(log, {"/PROBE", "/PROBE.NDX", "/PROBE.IDX", "/PROBE.VCR"}), "", ""});
    ASSERT_EQ(0, whole.exitCode) << whole.err;
    std::vector<LoggedCall> calls = readCallLog(log);
    std::size_t header = 0;
    while (header < calls.size() && !(calls[header].kind == LoggedCall::kWrite && calls[header].file == "/PROBE" &&
                                      calls[header].offset == 0)) {
      ++header;
    }
    ASSERT_LT(header, calls.size());
    int stopped = 0;
    for (std::size_t point = 1; point <= header; ++point) {
      for (long shortBytes : {-1L, 200L}) {
        std::string where = "kill at call " + std::to_string(point) + " (" + calls[point - 1].text + ")" +
                            (shortBytes >= 0 ? " after " + std::to_string(shortBytes) + " bytes" : "");
        ScratchDir run;
        std::string base = run.file("PROBE");
        copyBase(base);
        args[1] = base;
        std::vector<std::string> env = recordingEnv(run.file("KILL.LOG"), {"/PROBE", "/PROBE.NDX", "/PROBE.IDX", "/PROBE.VCR"});
        env.push_back("VELMORA_RECORD_KILL_AT=" + std::to_string(point));
        if (shortBytes >= 0) env.push_back("VELMORA_RECORD_KILL_SHORT=" + std::to_string(shortBytes));
        RunResult killed = runVelmora(args, {env, "", ""});
        ASSERT_EQ(128 + SIGKILL, killed.exitCode) << where;
        stopped += readWholeFile(base).size() != readWholeFile(original).size();
        RunResult next = runVelmora({"-n", base, "-j", capture});
        ASSERT_EQ(0, next.exitCode) << where << ": " << next.err;
        for (const std::string& suffix : files) {
          ASSERT_EQ(readWholeFile(reference + suffix), readWholeFile(base + suffix)) << where << ": " << suffix;
        }
      }
    }
    EXPECT_GT(stopped, 0);
  }
}

// The message that the entry of each announced number reaches (the .IDX's
// where there is one), by block: what a reader of the base finds.
std::map<std::int32_t, const MessageRecord*> announcedMessages(const ReadBack& r) {
  std::map<std::int32_t, const MessageRecord*> byBlock, announced;
  for (const MessageRecord& m : r.messages) byBlock[m.block] = &m;
  for (std::int32_t n = r.summary.low; n <= r.summary.high; ++n) {
    std::size_t slot = static_cast<std::size_t>(n - r.summary.low);
    std::int32_t block = 0;
    if (r.summary.idxPresent) {
      if (slot >= r.summary.idx.size()) break;
      block = r.summary.idx[slot].offset / 128 + 1;
    } else {
      if (slot >= r.summary.index.size()) break;
      block = r.summary.index[slot];
    }
    auto it = byBlock.find(block);
    if (it != byBlock.end()) announced[n] = it->second;
  }
  return announced;
}

// kill -9 at every point of a run whose messages go in one commit (after
// each write, flush and lock call on the base and its indexes, and in the
// middle of each write), and after each kill the board posts before
// velmora runs again: a stopped commit's messages then stay behind the
// board's. The kill points include the writes of the commit record; on all
// three index layouts. After every kill and posting every announced message is as it
// was, the check finds no error (warnings of interrupted postings only;
// where both indexes exist they agree), and the last run, not killed, posts
// all its messages behind.
TEST(Crash, KillNineDuringCommitsWithTheBoardPostingBetween) {
  MemoryTempDir memory;
  int layoutNumber = 0;
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    ScratchDir dir;
    std::string base = dir.file("BUSY");
    ASSERT_EQ(0, runBaseTool(createArgs(base, layout.options)).exitCode);
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = 'F' + std::to_string(i) + ".TXT";
      dir.write(name, "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7) * 300, '.') + "\n");
      list += dir.file(name) + "\n";
    }
    std::string listFile = dir.write("LIST", list);
    std::vector<std::string> args = {"-n", "-x1", base, "@" + listFile};
    // The calls of one whole run are the kill points.
    std::string log = dir.file("CALLS.LOG");
    std::vector<std::string> recording = recordingEnv(log, {"/BUSY", "/BUSY.NDX", "/BUSY.IDX", "/BUSY.VCR"});
    pid_t first = startProgram(VELMORA_BIN, args, recording);
    ASSERT_GT(first, 0);
    ASSERT_EQ(0, waitProgram(first));
    std::string calls = readWholeFile(log);
    long points = static_cast<long>(std::count(calls.begin(), calls.end(), '\n'));
    ASSERT_GE(points, 8);
    std::vector<std::pair<long, long>> killPoints;  // the call, and the bytes its write puts down (-1: all)
    for (long point = 1; point <= points; ++point) {
      killPoints.push_back({point, -1});
      killPoints.push_back({point, 3 * 4096 + 128});
    }
    ReadBack before = readBack(base);
    int stoppedCommits = 0;
    for (int kill = 0; kill < static_cast<int>(killPoints.size()); ++kill) {
      std::vector<std::string> env = recording;
      env.push_back("VELMORA_RECORD_KILL_AT=" + std::to_string(killPoints[kill].first));
      if (killPoints[kill].second >= 0) env.push_back("VELMORA_RECORD_KILL_SHORT=" + std::to_string(killPoints[kill].second));
      pid_t pid = startProgram(VELMORA_BIN, args, env);
      ASSERT_GT(pid, 0);
      int status = waitProgram(pid);
      ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
      RunResult board = runProgram(VELMORA_BOARD_STANDIN_BIN, {"append", base, "1", "BOARD" + std::to_string(kill)});
      ASSERT_EQ(0, board.exitCode) << board.err;

      ReadBack after = readBack(base);
      ASSERT_TRUE(after.ok) << after.error;
      std::string where = "kill at call " + std::to_string(killPoints[kill].first) + " (" +
                          std::to_string(killPoints[kill].second) + " bytes)";
      ASSERT_TRUE(after.errors.empty()) << where << ": " << after.errors[0];
      for (const std::string& w : after.warnings) {
        ASSERT_TRUE(isInterruptedPosting(w) || isStoppedIdxRecord(w, after.summary.high)) << where << ": " << w;
      }
      // Every message announced before stays where it was, byte for byte,
      // and the board's message is announced last.
      ASSERT_GT(after.summary.high, before.summary.high);
      auto was = announcedMessages(before), now = announcedMessages(after);
      ASSERT_EQ(static_cast<std::size_t>(after.summary.high), now.size());
      for (const auto& [n, m] : was) {
        ASSERT_EQ(m->block, now[n]->block) << "message " << n;
        ASSERT_EQ(m->rawHeader, now[n]->rawHeader) << "message " << n;
        ASSERT_EQ(m->storedText, now[n]->storedText) << "message " << n;
      }
      const MessageRecord* boardMessage = now[after.summary.high];
      EXPECT_EQ("BOARD" + std::to_string(kill) + " 0\xE3", boardMessage->text);
      EXPECT_EQ(after.messages.back().block, boardMessage->block);
      if (after.messages.size() > now.size() + (before.messages.size() - was.size())) ++stoppedCommits;
      before = after;
    }
    // The next run posts all its messages behind, numbered on from the
    // board's.
    RunResult last = runVelmora({"-n", "-x1", base, "@" + listFile});
    ASSERT_EQ(0, last.exitCode) << last.err;
    ReadBack r = readBack(base);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    ASSERT_EQ(before.summary.high + kFiles, r.summary.high);
    auto now = announcedMessages(r);
    for (int i = 0; i < kFiles; ++i) {
      const MessageRecord* m = now[before.summary.high + 1 + i];
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(0u, m->text.rfind("file " + std::to_string(i), 0)) << m->text;
    }
    EXPECT_EQ(0, runBaseTool({"check", base}).exitCode);
    ::testing::Test::RecordProperty("stoppedCommits" + std::to_string(layoutNumber++), stoppedCommits);
  }
}

}  // namespace
}  // namespace velmora::testing
