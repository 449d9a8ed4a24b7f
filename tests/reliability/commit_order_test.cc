// The order of a locked run's writes, flushes and locks, as the write
// recorder saw them on the base and its index. A commit runs from a granted
// lock on bytes 16-21 of the base to its unlock. Inside it, the appended
// blocks and index entries are flushed before the header that announces them
// is rewritten (the write at offset 0 of the base), and the header is
// flushed before the unlock: a power failure then never leaves a header that
// announces what is not on disk. Before the first of those writes the
// commit record is written and flushed, and the only write after the header
// rewrite is the record's clean mark, once the header is flushed. See
// kOrderedCommitBuilt in write_log.h for
// what the test demands of today's writer.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/format.h"
#include "mbf_bytes.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

const std::string kBase = "/MSGS";
const std::string kIndex = "/MSGS.NDX";
const std::string kIdx = "/MSGS.IDX";
const std::string kRecord = "/MSGS.VCR";

bool isBaseLock(const LoggedCall& c) {
  return c.file == kBase && c.offset == base_header::kLockOffset && c.length == base_header::kLockLength;
}

/// Where the commits of `calls` break the ordered commit, one line each; the
/// number of commits found goes to `commits`.
std::vector<std::string> orderFaults(const std::vector<LoggedCall>& calls, int* commits) {
  std::vector<std::string> faults;
  *commits = 0;
  bool locked = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const LoggedCall& c = calls[i];
    bool changes = c.kind == LoggedCall::kWrite || c.kind == LoggedCall::kTruncate;
    if (changes && !locked) faults.push_back("call " + std::to_string(i) + " outside the lock: " + c.text);
    if (c.kind == LoggedCall::kLock && isBaseLock(c) && c.ok) {
      if (locked) faults.push_back("call " + std::to_string(i) + ": locked twice");
      locked = true;
      begin = i;
      continue;
    }
    if (c.kind != LoggedCall::kUnlock || !isBaseLock(c) || !locked) continue;
    locked = false;
    ++*commits;
    // The commit is calls (begin, i): its header rewrite is the last write
    // at offset 0 of the base, everything else it changed lies before that.
    std::string name = "commit " + std::to_string(*commits) + " (calls " + std::to_string(begin) + "-" +
                       std::to_string(i) + "): ";
    std::size_t header = 0;
    for (std::size_t k = begin + 1; k < i; ++k) {
      if (calls[k].kind == LoggedCall::kWrite && calls[k].file == kBase && calls[k].offset == 0) header = k;
    }
    if (header == 0) {
      faults.push_back(name + "no header rewrite");
      continue;
    }
    auto flushedBetween = [&](const std::string& file, std::size_t from, std::size_t to) {
      for (std::size_t k = from + 1; k < to; ++k) {
        if (calls[k].kind == LoggedCall::kFlush && calls[k].file == file && calls[k].ok) return true;
      }
      return false;
    };
    // The commit record is on the disk before the first write to the base
    // or an index.
    bool recordFlushed = false, recordWritten = false;
    for (std::size_t k = begin + 1; k < header; ++k) {
      const LoggedCall& d = calls[k];
      if (d.file == kRecord) {
        if (d.kind == LoggedCall::kWrite) recordWritten = true;
        if (d.kind == LoggedCall::kFlush && d.ok && recordWritten) recordFlushed = true;
        continue;
      }
      if ((d.kind == LoggedCall::kWrite || d.kind == LoggedCall::kTruncate) && !recordFlushed) {
        faults.push_back(name + "written before the commit record reached the disk: " + d.text);
        break;
      }
    }
    for (const std::string& file : {kBase, kIndex, kIdx}) {
      std::size_t lastData = 0;
      for (std::size_t k = begin + 1; k < header; ++k) {
        bool data = calls[k].kind == LoggedCall::kWrite || calls[k].kind == LoggedCall::kTruncate;
        if (data && calls[k].file == file) lastData = k;
      }
      if (lastData != 0 && !flushedBetween(file, lastData, header)) {
        faults.push_back(name + file + " not flushed between its last write (call " + std::to_string(lastData) +
                         ") and the header rewrite (call " + std::to_string(header) + ")");
      }
    }
    for (std::size_t k = header + 1; k < i; ++k) {
      if (calls[k].kind != LoggedCall::kWrite && calls[k].kind != LoggedCall::kTruncate) continue;
      if (calls[k].file == kRecord && flushedBetween(kBase, header, k)) continue;  // the clean mark
      faults.push_back(name + "written after the header rewrite: " + calls[k].text);
    }
    if (!flushedBetween(kBase, header, i)) {
      faults.push_back(name + "the header rewrite (call " + std::to_string(header) +
                       ") not flushed before the unlock");
    }
  }
  if (locked) faults.push_back("the run ended with the base locked");
  return faults;
}

TEST(CommitOrder, FlushesComeBetweenTheAppendAndTheHeaderAndBeforeTheUnlock) {
  MemoryTempDir memory;
  ScratchDir dir;
  std::string log = dir.file("CALLS.LOG");
  recordPostingRuns(dir, log);
  std::vector<LoggedCall> calls = readCallLog(log);
  int commits = 0;
  std::vector<std::string> faults = orderFaults(calls, &commits);
  // Every message is committed, by one commit of its own or with others.
  ASSERT_GE(commits, 2);
  ASSERT_LE(commits, kRecordedMessages);
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  ::testing::Test::RecordProperty("orderFaults", static_cast<int>(faults.size()));
  if (orderedCommitExpected()) {
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << commits << " commits:\n" << all;
  } else {
    // Today's writer rewrites the header before anything is flushed and
    // flushes only after the unlock: every commit shows it. Once the writer
    // orders its commits this fails; then turn kOrderedCommitBuilt to true.
    EXPECT_EQ(static_cast<std::size_t>(3 * commits), faults.size()) << all;
  }
}

// A flush that fails ends the run with code 13. Before the header rewrite
// (the appended blocks' flush, the index's) the append is taken back: the
// base is as before the run (the entry in the index's slot ahead names no
// message the header announces). The header's own flush failing leaves the
// message announced, and the run still ends 13.
TEST(CommitOrder, AFailedFlushEndsWithCode13) {
  MemoryTempDir memory;
  const struct {
    int failing;  // the flush of the run that fails, from 1
    const char* name;
    bool posted;
  } cases[] = {
      {1, "the appended blocks' flush", false},
      {2, "the index's flush", false},
      {3, "the header's flush", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string base = dir.file("MSGS");
    ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
    std::string text = dir.write("A.TXT", "first\n");
    ASSERT_EQ(0, runVelmora({base, text}).exitCode);
    std::string before = readWholeFile(base);
    std::vector<std::string> env = recordingEnv(dir.file("CALLS.LOG"), {kBase, kIndex});
    env.push_back("VELMORA_RECORD_FAIL_SYNC=" + std::to_string(c.failing));
    RunResult r = runVelmora({base, dir.write("B.TXT", "second\n")}, {env, "", ""});
    EXPECT_EQ(13, r.exitCode) << r.err;
    EXPECT_EQ(exitMessage(13, "Unexpected DOS Error [Input/output error]"), r.err);
    std::string after = readWholeFile(base);
    if (c.posted) {
      EXPECT_EQ(before.size() + 256, after.size());
      EXPECT_TRUE(after.compare(0, 4, mbf(2)) == 0);
    } else {
      EXPECT_EQ(before.size(), after.size());
      EXPECT_TRUE(before == after);
    }
  }
}

// velmora-base create, kill and undelete write every file they change out
// to the disk after their last write to it, as a posting does.
TEST(CommitOrder, TheBaseToolFlushesWhatItWrites) {
  MemoryTempDir memory;
  ScratchDir dir;
  std::string base = dir.file("MSGS");
  const std::vector<std::string> files = {kBase, kIndex, "/MSGS.IDX"};
  const std::vector<std::vector<std::string>> commands = {
      {"create", base, "--idx"}, {"kill", base, "1"}, {"undelete", base, "1"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    if (args[0] == "kill") {
      ASSERT_EQ(0, runVelmora({base, dir.write("A.TXT", "one\n")}).exitCode);
    }
    std::string log = dir.file(args[0] + ".LOG");
    RunResult r = runBaseTool(args, {recordingEnv(log, files), "", ""});
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::vector<LoggedCall> calls = readCallLog(log);
    int written = 0;
    for (const std::string& file : files) {
      std::size_t lastWrite = calls.size(), flush = calls.size();
      for (std::size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].file != file) continue;
        if (calls[k].kind == LoggedCall::kWrite || calls[k].kind == LoggedCall::kTruncate) lastWrite = k;
        if (calls[k].kind == LoggedCall::kFlush && calls[k].ok) flush = k;
      }
      if (lastWrite == calls.size()) continue;
      ++written;
      EXPECT_TRUE(flush != calls.size() && flush > lastWrite) << file << " not flushed after its last write";
    }
    // create writes the base and the .NDX (the .IDX begins empty); kill and
    // undelete the base and both indexes.
    EXPECT_EQ(args[0] == "create" ? 2 : 3, written);
  }
}

// The checker itself, on hand-made logs: the ordered commit passes, each
// step left out or moved is found.
TEST(CommitOrder, TheCheckerFindsEachMisplacedStep) {
  auto call = [](LoggedCall::Kind kind, const std::string& file, std::int64_t offset = 0) {
    LoggedCall c;
    c.kind = kind;
    c.file = file;
    c.offset = kind == LoggedCall::kLock || kind == LoggedCall::kUnlock ? 16 : offset;
    c.length = kind == LoggedCall::kLock || kind == LoggedCall::kUnlock ? 6 : 4;
    c.text = file;
    return c;
  };
  using K = LoggedCall;
  const LoggedCall lock = call(K::kLock, kBase), unlock = call(K::kUnlock, kBase);
  const LoggedCall entry = call(K::kWrite, kIndex, 4), append = call(K::kWrite, kBase, 256);
  const LoggedCall header = call(K::kWrite, kBase, 0);
  const LoggedCall flushBase = call(K::kFlush, kBase), flushIndex = call(K::kFlush, kIndex);
  const LoggedCall record = call(K::kWrite, kRecord, 0), flushRecord = call(K::kFlush, kRecord);
  const LoggedCall clean = call(K::kWrite, kRecord, 8);
  struct Case {
    const char* what;
    std::vector<LoggedCall> calls;
    std::size_t faults;
    bool withRecord = true;  // the record and its flush right after the lock
  };
  const Case cases[] = {
      {"ordered", {lock, entry, append, flushBase, flushIndex, header, flushBase, unlock}, 0},
      {"ordered, index flushed first", {lock, entry, flushIndex, append, flushBase, header, flushBase, unlock}, 0},
      {"today's order", {lock, entry, append, header, unlock, flushBase, flushIndex}, 3},
      {"index not flushed", {lock, entry, append, flushBase, header, flushBase, unlock}, 1},
      {"header not flushed", {lock, entry, append, flushBase, flushIndex, header, unlock}, 1},
      {"index flushed before its write", {lock, flushIndex, entry, append, flushBase, header, flushBase, unlock}, 1},
      {"no header", {lock, entry, append, flushBase, flushIndex, unlock}, 1},
      {"write behind the header", {lock, append, flushBase, header, entry, flushBase, unlock}, 1},
      {"write outside the lock", {entry, lock, append, flushBase, header, flushBase, unlock}, 1},
      {"left locked", {lock, append, flushBase, header, flushBase}, 1},
      {"marked clean", {lock, entry, append, flushBase, flushIndex, header, flushBase, clean, unlock}, 0},
      {"marked clean before the header's flush",
       {lock, entry, append, flushBase, flushIndex, header, clean, flushBase, unlock}, 1},
      {"no record", {lock, entry, append, flushBase, flushIndex, header, flushBase, unlock}, 1, false},
      {"record not flushed", {lock, record, entry, append, flushBase, flushIndex, header, flushBase, unlock}, 1, false},
      {"record flushed after the first write",
       {lock, record, entry, flushRecord, append, flushBase, flushIndex, header, flushBase, unlock}, 1, false},
  };
  for (const Case& c : cases) {
    int commits = 0;
    std::vector<LoggedCall> calls = c.calls;
    auto firstLock = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& x) { return x.kind == K::kLock; });
    if (c.withRecord && firstLock != calls.end()) calls.insert(firstLock + 1, {record, flushRecord});
    std::vector<std::string> faults = orderFaults(calls, &commits);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_EQ(c.faults, faults.size()) << c.what << ":\n" << all;
  }
}

}  // namespace
}  // namespace velmora::testing
