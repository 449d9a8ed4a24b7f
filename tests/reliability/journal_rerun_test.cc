// The journal against kills, a full disk and runs that share it: whatever
// the moment of the kill, the rerun posts every file exactly once (what the
// base holds is skipped, what a cut-back commit took out is posted), and
// six runs of the same files at the same moment post each file once.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_layouts.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

// How often each text occurs among the base's messages.
std::map<std::string, int> textCounts(const ReadBack& back) {
  std::map<std::string, int> counts;
  for (const MessageRecord& m : back.messages) ++counts[m.text];
  return counts;
}

std::vector<std::string> writeFiles(const ScratchDir& dir, int count, std::map<std::string, int>* texts) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    std::string text = "file " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i) * 90, 'x');
    files.push_back(dir.write(std::string("F") + std::to_string(i) + ".TXT", text + "\n"));
    (*texts)[text + "\xE3"] = 1;
  }
  return files;
}

// kill -9 right after each write, truncation, flush and lock of the base,
// its indexes and the journal, on each index layout, in a run that posts
// eight files, and in one that finds four of them posted by an earlier run:
// the rerun posts each file once, its check finds no error, and a third run
// skips them all.
TEST(JournalRerun, KillNineAtEveryCallThenTheRerunPostsEachFileOnce) {
  const std::vector<std::string> watched = {"/MSGS", "/MSGS.NDX", "/MSGS.IDX", "/J"};
  for (const testing::IndexLayout& layout : testing::kIndexLayouts) {
    for (int posted : {0, 4}) {
      SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(posted) + " posted before");
      // A base with `posted` of the files posted, in `dir`; the files.
      std::map<std::string, int> texts;
      auto setUp = [&](const ScratchDir& dir, std::vector<std::string>* files) {
        std::string base = dir.file("MSGS");
        std::vector<std::string> create = {"create", base};
        create.insert(create.end(), layout.options.begin(), layout.options.end());
        EXPECT_EQ(0, runBaseTool(create).exitCode);
        texts.clear();
        *files = writeFiles(dir, 8, &texts);
        if (posted > 0) {
          std::vector<std::string> args = {base};
          args.insert(args.end(), files->begin(), files->begin() + posted);
          EXPECT_EQ(0, runVelmora(args, {{"VELMORA_JOURNAL=" + dir.file("J")}, "", ""}).exitCode);
        }
        return base;
      };
      // The calls of a run that is not killed.
      std::size_t calls = 0;
      {
        ScratchDir dir;
        std::vector<std::string> files;
        std::string base = setUp(dir, &files);
        std::string log = dir.file("LOG");
        std::vector<std::string> env = recordingEnv(log, watched);
        env.push_back("VELMORA_JOURNAL=" + dir.file("J"));
        std::vector<std::string> args = {base};
        args.insert(args.end(), files.begin(), files.end());
        RunResult r = runVelmora(args, {env, "", ""});
        ASSERT_EQ(0, r.exitCode) << r.err;
        calls = readCallLog(log).size();
        ASSERT_GT(calls, 10u);
      }
      for (std::size_t kill = 1; kill <= calls; ++kill) {
        SCOPED_TRACE("killed after call " + std::to_string(kill));
        ScratchDir dir;
        std::vector<std::string> files;
        std::string base = setUp(dir, &files);
        std::string journal = dir.file("J");
        std::vector<std::string> env = recordingEnv(dir.file("LOG"), watched);
        env.push_back("VELMORA_JOURNAL=" + journal);
        env.push_back("VELMORA_RECORD_KILL_AT=" + std::to_string(kill));
        std::vector<std::string> args = {base};
        args.insert(args.end(), files.begin(), files.end());
        RunResult r = runVelmora(args, {env, "", ""});
        EXPECT_EQ(128 + SIGKILL, r.exitCode) << r.err;
        r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
        EXPECT_EQ(0, r.exitCode) << r.err;
        ReadBack back = readBack(base);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_TRUE(back.errors.empty()) << back.errors[0];
        EXPECT_EQ(texts, textCounts(back));
        r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
        EXPECT_EQ("VELMORA: skipped 8 messages already posted\n", r.err);
      }
    }
  }
}

// The order the write recorder sees in each commit: the append, the base's
// flush, the journal's lines, the journal's fsync, and only then the header
// rewrite (the write at offset 0 of the base).
TEST(JournalRerun, TheLinesAreWrittenAndFlushedBetweenTheBaseFlushAndTheHeaderRewrite) {
  ScratchDir dir;
  std::string base = dir.file("MSGS");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  std::map<std::string, int> texts;
  std::vector<std::string> files = writeFiles(dir, 3, &texts);
  std::string log = dir.file("LOG");
  std::vector<std::string> env = recordingEnv(log, {"/MSGS", "/MSGS.NDX", "/J"});
  env.push_back("VELMORA_JOURNAL=" + dir.file("J"));
  for (const std::string& file : files) {
    RunResult r = runVelmora({base, file}, {env, "", ""});
    ASSERT_EQ(0, r.exitCode) << r.err;
  }
  std::vector<LoggedCall> calls = readCallLog(log);
  int headers = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const LoggedCall& c = calls[i];
    if (!(c.kind == LoggedCall::kWrite && c.file == "/MSGS" && c.offset == 0)) continue;
    ++headers;
    SCOPED_TRACE("header rewrite at call " + std::to_string(i));
    std::size_t append = 0, baseFlush = 0, lines = 0, linesFlush = 0;
    for (std::size_t k = from; k < i; ++k) {
      const LoggedCall& d = calls[k];
      if (d.kind == LoggedCall::kWrite && d.file == "/MSGS") append = k;
      if (d.kind == LoggedCall::kFlush && d.file == "/MSGS" && d.ok) baseFlush = k;
      if (d.kind == LoggedCall::kWrite && d.file == "/J") lines = k;
      if (d.kind == LoggedCall::kFlush && d.file == "/J" && d.ok) linesFlush = k;
    }
    EXPECT_LT(append, baseFlush);
    EXPECT_LT(baseFlush, lines);
    EXPECT_LT(lines, linesFlush);
    from = i + 1;
  }
  EXPECT_EQ(3, headers);
}

// Six runs of the same twenty files at the same moment, sharing base and
// journal: twenty messages, each file once.
TEST(JournalRerun, SixRunsAtTheSameMomentPostEachFileOnce) {
  ScratchDir dir;
  std::string base = dir.file("MSGS");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  std::map<std::string, int> texts;
  std::vector<std::string> files = writeFiles(dir, 20, &texts);
  std::vector<std::string> args = {base};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<pid_t> runs;
  for (int i = 0; i < 6; ++i) runs.push_back(startProgram(VELMORA_BIN, args, {"VELMORA_JOURNAL=" + dir.file("J")}));
  for (pid_t pid : runs) {
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, waitProgram(pid));
  }
  ReadBack back = readBack(base);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.errors.empty()) << back.errors[0];
  EXPECT_EQ(texts, textCounts(back));
}

// Prunes beside postings that share the journal: every posting's line
// stays, whichever moment the prune puts its new file in place.
TEST(JournalRerun, APruneBesidePostingsLosesNoLine) {
  ScratchDir dir;
  std::string base = dir.file("MSGS");
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  std::map<std::string, int> texts;
  std::vector<std::string> files = writeFiles(dir, 40, &texts);
  std::string journal = dir.file("J");
  writeWholeFile(journal, "");
  // One run a file, one after the other.
  std::vector<std::string> loop = {"-c", "b=$1; shift; for f in \"$@\"; do \"$0\" \"$b\" \"$f\" || exit 1; done",
                                   VELMORA_BIN, base};
  loop.insert(loop.end(), files.begin(), files.end());
  pid_t poster = startProgram("/bin/sh", loop, {"VELMORA_JOURNAL=" + journal});
  ASSERT_GT(poster, 0);
  int prunes = 0;
  int status = 0;
  while (::waitpid(poster, &status, WNOHANG) == 0) {
    RunResult r = runBaseTool({"prune-journal", journal, "3650"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ++prunes;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(prunes, 0);
  ReadBack back = readBack(base);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(texts, textCounts(back));
  std::string lines = readWholeFile(journal);
  EXPECT_EQ(back.messages.size(), static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
  // A rerun of every file skips them all.
  std::vector<std::string> args = {base};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
  EXPECT_EQ("VELMORA: skipped " + std::to_string(back.messages.size()) + " messages already posted\n", r.err);
}

// A disk that fills up in the middle of a run with a journal on it: code
// 13, and once there is room again the rerun posts what is missing, each
// file once.
TEST(JournalRerun, AFullDiskThenTheRerunPostsEachFileOnce) {
  ScratchDir dir;
  std::string disk = dir.file("disk");
  ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
  }
  std::string base = disk + "/MSGS";
  std::string journal = disk + "/J";
  std::string filler = disk + "/FILLER";
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  std::map<std::string, int> texts;
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) {
    std::string text = "message " + std::to_string(i);
    files.push_back(dir.write(std::string("M") + std::to_string(i) + ".TXT", text + "\n"));
    texts[text + "\xE3"] = 1;
  }
  writeWholeFile(filler, std::string(320 * 1024, 'f'));
  std::vector<std::string> args = {base};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
  EXPECT_EQ(13, r.exitCode) << r.err;
  ASSERT_EQ(0, ::unlink(filler.c_str()));
  r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  ReadBack back = readBack(base);
  ::umount2(disk.c_str(), MNT_DETACH);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.errors.empty()) << back.errors[0];
  EXPECT_EQ(texts, textCounts(back));
}

}  // namespace
}  // namespace velmora::testing
