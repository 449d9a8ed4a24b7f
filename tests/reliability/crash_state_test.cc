// The states a power failure could leave the base in, built from the writes
// and flushes of two recorded locked runs (in the manner of application
// crash-consistency checkers and of replaying a block device's write log):
// after any call of the log, every write to a file before that file's last
// completed flush is on disk; of its later writes any choice is, each
// possibly torn at 512-byte sectors (with zeros where a write behind the end
// left a gap). Too many choices are sampled with a fixed seed.
//
// Every state must be sound:
//   - every message the BaseHeader announces is intact: its index entry
//     points at a header block with its number, its blocks lie inside the
//     file, and they are the bytes the run posted;
//   - velmora-base check passes (warnings allowed), or complains only about
//     data behind the last announced message: a crash can leave a torn,
//     unannounced posting there, which no reader reaches and the next
//     posting replaces or leaves behind unannounced;
//   - a next locked run posts one message on it: numbered high + 1, intact,
//     every announced message unchanged, and the check clean whenever the
//     state's own check was.
// The runs go on the three layouts a board keeps (the .NDX alone, the .IDX
// alone, both), and the commit record beside the base is one of the files
// whose writes and flushes count.
// See kOrderedCommitBuilt in write_log.h for what the test demands of
// today's writer.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_layouts.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "reliability_support.h"
#include "scratch_dir.h"
#include "write_log.h"

namespace velmora::testing {
namespace {

const std::string kBase = "/MSGS";
const std::string kIndex = "/MSGS.NDX";
const std::string kIdx = "/MSGS.IDX";
const std::string kRecord = "/MSGS.VCR";

using Layout = testing::IndexLayout;
const auto& kLayouts = testing::kIndexLayouts;

// The block the index entry of message n names in `state`: the .IDX's where
// there is one, else the .NDX's; 0 for none (-1 where the index ends first).
std::int64_t entryBlock(const DiskState& state, std::int64_t n, std::int64_t low) {
  std::size_t slot = static_cast<std::size_t>(n - low);
  if (state.count(kIdx)) {
    const std::string& idx = state.at(kIdx);
    if ((slot + 1) * 64 > idx.size()) return -1;
    std::int32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = offset * 256 + static_cast<unsigned char>(idx[slot * 64 + static_cast<std::size_t>(i)]);
    return offset > 0 && offset % kBlockSize == 0 ? offset / kBlockSize + 1 : 0;
  }
  const std::string& index = state.at(kIndex);
  if ((slot + 1) * kIndexEntrySize > index.size()) return -1;
  return mbfToLong(reinterpret_cast<const std::uint8_t*>(index.data() + slot * kIndexEntrySize));
}

std::int32_t mbfAt(const std::string& bytes, std::size_t at) {
  return mbfToLong(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}

// What a reader that follows the BaseHeader and the index finds: the
// announced messages (block and bytes) and what stops it from finding one.
struct Announced {
  std::int32_t high = 0, low = 0;
  std::map<std::int32_t, std::pair<std::int64_t, std::string>> messages;
  std::int64_t end = kBlockSize;  ///< the end of the last announced message
  std::vector<std::string> faults;
};

Announced announcedIn(const DiskState& state) {
  Announced a;
  const std::string& base = state.at(kBase);
  a.high = mbfAt(base, base_header::kHigh);
  a.low = mbfAt(base, base_header::kLow);
  for (std::int64_t n = std::max(a.low, 1); n <= a.high; ++n) {
    std::string which = "message " + std::to_string(n) + ": ";
    std::int64_t block = entryBlock(state, n, a.low);
    if (block < 0) {
      a.faults.push_back(which + "no index entry");
      continue;
    }
    std::int64_t at = (block - 1) * kBlockSize;
    if (block < 2 || at + kBlockSize > static_cast<std::int64_t>(base.size())) {
      a.faults.push_back(which + "index entry " + std::to_string(block) + " not a block of the file");
      continue;
    }
    std::size_t from = static_cast<std::size_t>(at);
    std::int64_t count = static_cast<unsigned char>(base[from + message_header::kBlockCount]);
    if (mbfAt(base, from + message_header::kNumber) != n) {
      a.faults.push_back(which + "block " + std::to_string(block) + " holds message " +
                         std::to_string(mbfAt(base, from + message_header::kNumber)));
    } else if (count < 2 || at + count * kBlockSize > static_cast<std::int64_t>(base.size())) {
      a.faults.push_back(which + std::to_string(count) + " blocks from block " + std::to_string(block) +
                         " do not lie inside the file");
    } else {
      a.messages[static_cast<std::int32_t>(n)] = {block, base.substr(from, static_cast<std::size_t>(count * kBlockSize))};
      a.end = std::max(a.end, at + count * kBlockSize);
    }
  }
  return a;
}

// The files of `state` as the base at `base` (each ending's suffix behind
// it); a record that was never written is an empty file, which is none.
void writeState(const std::string& base, const DiskState& state) {
  for (const auto& [ending, bytes] : state) writeWholeFile(base + ending.substr(kBase.size()), bytes);
}

DiskState readState(const std::string& base, const DiskState& like) {
  DiskState state;
  for (const auto& [ending, bytes] : like) state[ending] = readWholeFile(base + ending.substr(kBase.size()));
  return state;
}

// The check's errors on the base at `path` (warnings allowed).
std::vector<std::string> checkErrors(const std::string& path) {
  ReadBack r = readBack(path);
  if (!r.ok) return {r.error};
  return r.errors;
}

struct Verdict {
  std::vector<std::string> faults;
  bool tailComplaints = false;  ///< the check complained, only behind the announced messages
};

Verdict judge(const DiskState& state, const Announced& posted, const ScratchDir& dir,
              const std::string& nextFile) {
  Verdict v;
  Announced a = announcedIn(state);
  v.faults = a.faults;
  for (const auto& [number, message] : a.messages) {
    auto it = posted.messages.find(number);
    if (it == posted.messages.end() || it->second != message) {
      v.faults.push_back("message " + std::to_string(number) + ": not the blocks the run posted");
    }
  }
  if (!v.faults.empty()) return v;

  std::string base = dir.file("STATE");
  writeState(base, state);
  std::vector<std::string> errors = checkErrors(base);
  if (errors.empty()) {
    RunResult check = runBaseTool({"check", base});
    if (check.exitCode != 0) v.faults.push_back("velmora-base check: exit " + std::to_string(check.exitCode));
  } else {
    // Cut back to the announced messages, the base must check clean.
    DiskState announcedOnly = state;
    announcedOnly[kBase].resize(static_cast<std::size_t>(a.end));
    std::size_t numbers = static_cast<std::size_t>(std::max(0, a.high - a.low + 1));
    if (announcedOnly.count(kIndex) && announcedOnly[kIndex].size() > numbers * kIndexEntrySize) {
      announcedOnly[kIndex].resize(numbers * kIndexEntrySize);
    }
    if (announcedOnly.count(kIdx) && announcedOnly[kIdx].size() > numbers * 64) announcedOnly[kIdx].resize(numbers * 64);
    announcedOnly[kRecord].clear();
    writeState(base, announcedOnly);
    std::vector<std::string> cut = checkErrors(base);
    if (!cut.empty()) {
      v.faults.push_back("check: " + errors[0]);
      return v;
    }
    v.tailComplaints = true;
    writeState(base, state);
  }

  RunResult next = runVelmora({base, "-x1", nextFile});
  if (next.exitCode != 0) {
    v.faults.push_back("next run: exit " + std::to_string(next.exitCode) + " " + next.err);
    return v;
  }
  DiskState after = readState(base, state);
  Announced b = announcedIn(after);
  for (const std::string& f : b.faults) v.faults.push_back("next run: " + f);
  if (b.high != a.high + 1 || !b.messages.count(b.high)) {
    v.faults.push_back("next run: high " + std::to_string(b.high) + " after " + std::to_string(a.high));
  } else if (b.messages[b.high].second.find("after the crash") != static_cast<std::size_t>(kBlockSize)) {
    v.faults.push_back("next run: message " + std::to_string(b.high) + " is not the posted text");
  }
  for (const auto& [number, message] : a.messages) {
    if (b.messages[number] != message) v.faults.push_back("next run: message " + std::to_string(number) + " changed");
  }
  if (!v.tailComplaints) {
    ReadBack r = readBack(base);
    if (!r.ok || !r.errors.empty() || !r.warnings.empty()) {
      v.faults.push_back("next run: check: " + (!r.ok ? r.error : !r.errors.empty() ? r.errors[0] : r.warnings[0]));
    }
  }
  return v;
}

// How many of the crash states of `calls` are unsound; the first fault and
// the number of states whose check complained only behind the announced
// messages are returned too.
struct Survey {
  int states = 0, unsound = 0, tailComplaints = 0;
  std::string firstFault;
};

Survey surveyCrashStates(const DiskState& start, const std::vector<LoggedCall>& calls,
                         const Announced& posted, const ScratchDir& dir) {
  std::mt19937 random(19910310);
  std::set<DiskState> states;
  for (std::size_t crash = 0; crash <= calls.size(); ++crash) {
    std::set<DiskState> here = crashStatesAt(start, calls, crash, 64, &random);
    states.insert(here.begin(), here.end());
  }
  Survey survey;
  survey.states = static_cast<int>(states.size());
  std::string nextFile = dir.write("NEXT.TXT", "after the crash\n");
  for (const DiskState& state : states) {
    Verdict v = judge(state, posted, dir, nextFile);
    survey.tailComplaints += v.tailComplaints;
    if (v.faults.empty()) continue;
    if (survey.unsound++ == 0) {
      survey.firstFault = v.faults[0] + " (header announces " + std::to_string(announcedIn(state).high) + ")";
    }
  }
  return survey;
}

// The two recorded runs: the starting files, the log, and what they posted.
struct Recording {
  DiskState start, end;
  std::vector<LoggedCall> calls;
  Announced posted;
};

Recording record(const ScratchDir& dir, const Layout& layout) {
  Recording r;
  std::string log = dir.file("CALLS.LOG");
  std::string base = recordPostingRuns(dir, log, &r.start, layout.options);
  r.end = readState(base, r.start);
  r.calls = readCallLog(log);
  r.posted = announcedIn(r.end);
  return r;
}

TEST(CrashState, EveryStateAPowerFailureCouldLeaveIsSound) {
  MemoryTempDir memory;
  for (const Layout& layout : kLayouts) {
  SCOPED_TRACE(layout.name);
  ScratchDir dir;
  Recording r = record(dir, layout);
  // The log holds everything the runs did to the two files: replayed on the
  // starting files, it gives the files they left.
  DiskState replayed = r.start;
  for (const LoggedCall& c : r.calls) {
    if (replayed.count(c.file)) applyWhole(c, &replayed[c.file]);
  }
  ASSERT_EQ(r.end, replayed) << "the recorded log does not replay to the posted base";
  ASSERT_TRUE(r.posted.faults.empty()) << r.posted.faults[0];
  ASSERT_EQ(kRecordedMessages, static_cast<int>(r.posted.messages.size()));

  Survey survey = surveyCrashStates(r.start, r.calls, r.posted, dir);
  ::testing::Test::RecordProperty("crashStates", survey.states);
  ::testing::Test::RecordProperty("unsoundStates", survey.unsound);
  ::testing::Test::RecordProperty("tailComplaints", survey.tailComplaints);
  if (orderedCommitExpected()) {
    EXPECT_EQ(0, survey.unsound) << survey.unsound << " of " << survey.states
                                 << " crash states unsound; the first: " << survey.firstFault;
  } else {
    // Today's writer rewrites the header before it flushes anything, so a
    // power failure can leave a header that announces a message whose
    // blocks or index entry never reached the disk. Once the writer orders
    // its commits this fails; then turn kOrderedCommitBuilt to true.
    EXPECT_GT(survey.unsound, 0) << "no unsound state among " << survey.states;
    std::cout << "today's writer: " << survey.unsound << " of " << survey.states
              << " crash states unsound; e.g. " << survey.firstFault << "\n";
  }
  }
}

// The same runs with each commit put into the ordered form (data, flushes of
// base and index, header, flush of the base, unlock): every state is sound.
// So the criteria above hold for the ordered commit, torn leftovers included.
TEST(CrashState, TheOrderedFormOfTheSameCommitsLeavesOnlySoundStates) {
  MemoryTempDir memory;
  for (const Layout& layout : kLayouts) {
  SCOPED_TRACE(layout.name);
  ScratchDir dir;
  Recording r = record(dir, layout);
  auto flushOf = [](const std::string& file) {
    LoggedCall c;
    c.kind = LoggedCall::kFlush;
    c.file = file;
    return c;
  };
  // Each commit: its record written and flushed, its data, the flushes of
  // base and indexes, the header, its flush, the record's clean mark.
  std::vector<LoggedCall> ordered, data, recordWrites, marks;
  for (const LoggedCall& c : r.calls) {
    bool baseLock = c.file == kBase && c.offset == base_header::kLockOffset;
    if (c.kind == LoggedCall::kLock && baseLock) {
      ordered.push_back(c);
      data.clear();
      recordWrites.clear();
      marks.clear();
    } else if (c.kind == LoggedCall::kUnlock && baseLock) {
      ASSERT_FALSE(data.empty());
      LoggedCall header = data.back();
      ASSERT_TRUE(header.file == kBase && header.offset == 0) << header.text;
      data.pop_back();
      ordered.insert(ordered.end(), recordWrites.begin(), recordWrites.end());
      ordered.push_back(flushOf(kRecord));
      ordered.insert(ordered.end(), data.begin(), data.end());
      for (const std::string& file : {kBase, kIndex, kIdx}) ordered.push_back(flushOf(file));
      ordered.push_back(header);
      ordered.push_back(flushOf(kBase));
      ordered.insert(ordered.end(), marks.begin(), marks.end());
      ordered.push_back(c);
    } else if (c.kind == LoggedCall::kWrite || c.kind == LoggedCall::kTruncate) {
      bool afterHeader = !data.empty() && data.back().file == kBase && data.back().offset == 0;
      (c.file != kRecord ? data : afterHeader ? marks : recordWrites).push_back(c);
    }
  }
  Survey survey = surveyCrashStates(r.start, ordered, r.posted, dir);
  ::testing::Test::RecordProperty("crashStates", survey.states);
  ::testing::Test::RecordProperty("tailComplaints", survey.tailComplaints);
  EXPECT_EQ(0, survey.unsound) << survey.unsound << " of " << survey.states
                               << " crash states unsound; the first: " << survey.firstFault;
  EXPECT_GT(survey.states, kRecordedMessages);
  }
}

// The states themselves, on a small log: what each rule leaves on disk.
TEST(CrashState, StatesFollowTheFlushesAndTheSectors) {
  auto write = [](const std::string& file, std::int64_t offset, const std::string& bytes) {
    LoggedCall c;
    c.file = file;
    c.offset = offset;
    c.length = static_cast<std::int64_t>(bytes.size());
    c.bytes = bytes;
    return c;
  };
  LoggedCall flush;
  flush.kind = LoggedCall::kFlush;
  flush.file = "/F";
  LoggedCall failedFlush = flush;
  failedFlush.ok = false;
  const DiskState start = {{"/F", "ab"}};
  struct Case {
    const char* what;
    std::vector<LoggedCall> calls;
    std::set<std::string> files;  // every content /F can have
  };
  const Case cases[] = {
      {"nothing written", {}, {"ab"}},
      {"one pending write", {write("/F", 0, "X")}, {"ab", "Xb"}},
      {"flushed", {write("/F", 0, "X"), flush}, {"Xb"}},
      {"a failed flush keeps it pending", {write("/F", 0, "X"), failedFlush}, {"ab", "Xb"}},
      {"after the flush", {write("/F", 0, "X"), flush, write("/F", 1, "Y")}, {"Xb", "XY"}},
      {"any subset, in order", {write("/F", 0, "X"), write("/F", 0, "Y")}, {"ab", "Xb", "Yb"}},
      {"a gap reads as zeros", {write("/F", 4, "Z")}, {"ab", std::string("ab\0\0Z", 5)}},
      {"torn at the sector",
       {write("/F", 0, std::string(510, 'a') + "cd" + "ef")},
       {"ab", std::string(512, 'a').replace(510, 2, "cd"), std::string("ab") + std::string(510, '\0') + "ef",
        std::string(510, 'a') + "cdef"}},
      {"another file's flush does not count", {write("/F", 0, "X"), [] {
         LoggedCall other;
         other.kind = LoggedCall::kFlush;
         other.file = "/G";
         return other;
       }()}, {"ab", "Xb"}},
  };
  for (const Case& c : cases) {
    std::mt19937 random(1);
    std::set<std::string> files;
    for (const DiskState& s : crashStatesAt(start, c.calls, c.calls.size(), 64, &random)) files.insert(s.at("/F"));
    EXPECT_EQ(c.files, files) << c.what;
  }
  // Too many choices: the limit holds, with nothing and everything applied among them.
  std::vector<LoggedCall> many;
  for (int i = 0; i < 20; ++i) many.push_back(write("/F", i, std::string(1, static_cast<char>('A' + i))));
  std::mt19937 random(2);
  std::set<DiskState> sampled = crashStatesAt(start, many, many.size(), 50, &random);
  EXPECT_LE(sampled.size(), 50u);
  EXPECT_GT(sampled.size(), 40u);
  EXPECT_EQ(1u, sampled.count(start));
  EXPECT_EQ(1u, sampled.count(DiskState{{"/F", "ABCDEFGHIJKLMNOPQRST"}}));
}

}  // namespace
}  // namespace velmora::testing
