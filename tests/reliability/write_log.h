// What the commit order and crash-state tests share: running velmora under
// the write recorder (write_recorder.cc), reading its log back, and the disk
// states a power failure could leave after any call of the log.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_text.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {

/// The writer flushes base and index before the header that announces new
/// messages is rewritten, and the header before the unlock: the commit order
/// and crash-state tests demand that every commit is ordered and every crash
/// state sound. (False, they would instead demand the faults of a writer that
/// rewrites the header before anything is flushed.)
constexpr bool kOrderedCommitBuilt = true;

inline bool orderedCommitExpected() {
  const char* forced = std::getenv("VELMORA_ORDERED_COMMIT");
  return kOrderedCommitBuilt || (forced && std::string(forced) == "1");
}

/// One recorded call.
struct LoggedCall {
  enum Kind { kWrite, kTruncate, kFlush, kLock, kUnlock, kStat, kFstat, kRead };
  Kind kind = kWrite;
  std::string file;          ///< the watched path ending it was logged under
  std::int64_t offset = 0;   ///< write, read: where; truncate: the new length; lock: start
  std::int64_t length = 0;   ///< write: bytes written; read: bytes asked; lock: range length
  std::string bytes;         ///< write: what was written
  bool ok = true;            ///< flush and lock: the call succeeded
  std::string text;          ///< the log line without the bytes, for messages
};

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// Reads a log of the write recorder; a line it cannot read fails the test.
inline std::vector<LoggedCall> readCallLog(const std::string& path) {
  std::vector<LoggedCall> calls;
  std::istringstream in(readWholeFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string op;
    LoggedCall c;
    words >> op >> c.file;
    c.text = line.substr(0, 160);
    if (op == "write") {
      std::string hex;
      words >> c.offset >> c.length >> hex;
      c.text = op + " " + c.file + " " + std::to_string(c.offset) + " " + std::to_string(c.length);
      if (hex.size() != static_cast<std::size_t>(c.length) * 2) {
        ADD_FAILURE() << "log line with " << hex.size() << " hex digits: " << c.text;
        continue;
      }
      c.bytes.resize(static_cast<std::size_t>(c.length));
      for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        c.bytes[i] = static_cast<char>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
      }
    } else if (op == "ftruncate") {
      c.kind = LoggedCall::kTruncate;
      words >> c.offset;
    } else if (op == "fsync" || op == "fdatasync") {
      c.kind = LoggedCall::kFlush;
      int result = -1;
      words >> result;
      c.ok = result == 0;
    } else if (op == "lock") {
      std::string command, type, start;
      int result = -1;
      words >> command >> type >> start >> c.length >> result;
      c.kind = type == "UNLCK" ? LoggedCall::kUnlock : LoggedCall::kLock;
      c.offset = start == "?" ? -1 : std::stoll(start);
      c.ok = result == 0;
    } else if (op == "stat" || op == "fstat") {
      c.kind = op == "stat" ? LoggedCall::kStat : LoggedCall::kFstat;
    } else if (op == "read") {
      c.kind = LoggedCall::kRead;
      words >> c.offset >> c.length;
    } else {
      ADD_FAILURE() << "log line not understood: " << c.text;
      continue;
    }
    if (!words) ADD_FAILURE() << "log line cut short: " << c.text;
    calls.push_back(std::move(c));
  }
  return calls;
}

/// The environment that makes a run record into `log` what it does to the
/// files whose paths end in `endings`.
inline std::vector<std::string> recordingEnv(const std::string& log, const std::vector<std::string>& endings) {
  std::string watched;
  for (const std::string& e : endings) watched += (watched.empty() ? "" : ":") + e;
  // A sanitizer build wants its own runtime first among the libraries; the
  // recorder comes before it, which it would otherwise refuse.
  return {std::string("LD_PRELOAD=") + VELMORA_WRITE_RECORDER_LIB, "VELMORA_RECORD_LOG=" + log,
          "VELMORA_RECORD_FILES=" + watched, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

/// The contents of the files of a base, by watched path ending.
using DiskState = std::map<std::string, std::string>;

/// Applies bytes [from, to) of the recorded write `c` to `file`: what lands
/// on disk of that part of the write. A write behind the end leaves zeros in
/// the gap, as a file system that grew the file before the data arrived does.
inline void applyPart(const LoggedCall& c, std::int64_t from, std::int64_t to, std::string* file) {
  std::size_t end = static_cast<std::size_t>(c.offset + to);
  if (file->size() < end) file->resize(end, '\0');
  file->replace(static_cast<std::size_t>(c.offset + from), static_cast<std::size_t>(to - from),
                c.bytes, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

inline void applyWhole(const LoggedCall& c, std::string* file) {
  if (c.kind == LoggedCall::kTruncate) {
    file->resize(static_cast<std::size_t>(c.offset), '\0');
  } else if (c.kind == LoggedCall::kWrite) {
    applyPart(c, 0, c.length, file);
  }
}

/// The disk sector: a write reaches the disk in pieces of it, each whole or
/// not at all.
constexpr std::int64_t kSectorSize = 512;

/// The pieces a call may land on disk in: a write's sectors (a truncation
/// is one piece), as [from, to) inside its bytes.
inline std::vector<std::pair<std::int64_t, std::int64_t>> piecesOf(const LoggedCall& c) {
  if (c.kind != LoggedCall::kWrite) return {{0, 0}};
  std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
  for (std::int64_t at = 0; at < c.length;) {
    std::int64_t sectorEnd = ((c.offset + at) / kSectorSize + 1) * kSectorSize - c.offset;
    std::int64_t to = sectorEnd < c.length ? sectorEnd : c.length;
    pieces.push_back({at, to});
    at = to;
  }
  return pieces;
}

/// The disk states a power failure could leave after the first `crashAfter`
/// calls of `calls`, starting from `start`: for every file, each write and
/// truncation before that file's last completed flush is on disk; of its
/// later ones any choice is, each possibly torn, with any of its sectors
/// there and the others not. When there are more than `limit` such states,
/// `limit` of them are drawn with `random` (nothing pending and everything
/// pending applied always among them). Duplicates are removed.
inline std::set<DiskState> crashStatesAt(const DiskState& start, const std::vector<LoggedCall>& calls,
                                         std::size_t crashAfter, std::size_t limit, std::mt19937* random) {
  DiskState durable = start;
  std::vector<const LoggedCall*> pending;
  for (const auto& [file, bytes] : start) {
    std::size_t lastFlush = 0;
    bool flushed = false;
    for (std::size_t i = 0; i < crashAfter; ++i) {
      if (calls[i].file == file && calls[i].kind == LoggedCall::kFlush && calls[i].ok) {
        lastFlush = i;
        flushed = true;
      }
    }
    for (std::size_t i = 0; i < crashAfter; ++i) {
      const LoggedCall& c = calls[i];
      if (c.file != file || (c.kind != LoggedCall::kWrite && c.kind != LoggedCall::kTruncate)) continue;
      if (flushed && i < lastFlush) {
        applyWhole(c, &durable[file]);
      } else {
        pending.push_back(&c);
      }
    }
  }
  // Pending calls in log order; every piece of every one is a choice bit.
  std::sort(pending.begin(), pending.end());
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> pieces;
  std::size_t bits = 0;
  for (const LoggedCall* c : pending) {
    pieces.push_back(piecesOf(*c));
    bits += pieces.back().size();
  }
  auto build = [&](const std::vector<bool>& chosen) {
    DiskState state = durable;
    std::size_t bit = 0;
    for (std::size_t k = 0; k < pending.size(); ++k) {
      const LoggedCall& c = *pending[k];
      for (const auto& [from, to] : pieces[k]) {
        if (!chosen[bit++]) continue;
        if (c.kind == LoggedCall::kTruncate) {
          applyWhole(c, &state[c.file]);
        } else {
          applyPart(c, from, to, &state[c.file]);
        }
      }
    }
    return state;
  };
  std::set<DiskState> states;
  if (bits < 63 && (std::uint64_t{1} << bits) <= limit) {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << bits); ++mask) {
      std::vector<bool> chosen(bits);
      for (std::size_t b = 0; b < bits; ++b) chosen[b] = (mask >> b) & 1;
      states.insert(build(chosen));
    }
    return states;
  }
  states.insert(build(std::vector<bool>(bits, false)));
  states.insert(build(std::vector<bool>(bits, true)));
  std::bernoulli_distribution coin(0.5);
  for (std::size_t n = 2; n < limit; ++n) {
    std::vector<bool> chosen(bits);
    for (std::size_t b = 0; b < bits; ++b) chosen[b] = coin(*random);
    states.insert(build(chosen));
  }
  return states;
}

/// The files of a base the recorded runs may write, by watched path ending:
/// the base, its indexes and its commit record.
inline const std::vector<std::string>& baseFileEndings() {
  static const std::vector<std::string> endings = {"/MSGS", "/MSGS.NDX", "/MSGS.IDX", "/MSGS.VCR"};
  return endings;
}

/// The recorded workload: a base MSGS made with the velmora-base create
/// `options` (its indexes: the .NDX alone by default, "--idx" both,
/// "--idx --no-ndx" the .IDX alone) in `dir`, and two locked runs on it
/// recorded into `log`: three text files (one of them several sectors long,
/// so its append can tear) and a joint capture of four messages. Returns
/// the base's path; `start`, when given, receives the files as they were
/// before the runs (the commit record, not made yet, as empty).
inline std::string recordPostingRuns(const ScratchDir& dir, const std::string& log, DiskState* start = nullptr,
                                     const std::vector<std::string>& options = {}) {
  std::string base = dir.file("MSGS");
  std::vector<std::string> create = {"create", base};
  create.insert(create.end(), options.begin(), options.end());
  EXPECT_EQ(0, runBaseTool(create).exitCode);
  if (start) {
    start->clear();
    for (const std::string& e : baseFileEndings()) {
      std::string path = dir.path() + e;
      if (e == "/MSGS.VCR" || ::access(path.c_str(), F_OK) == 0) (*start)[e] = readWholeFile(path);
    }
  }
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "line " + std::to_string(i) + " of a longer bulletin text\n";
  std::vector<std::string> textRun = {base, "-x1", dir.write("A.TXT", "first\n"),
                                      dir.write("B.TXT", longText), dir.write("C.TXT", "third\n")};
  std::string capture;
  for (int i = 0; i < 4; ++i) {
    capture += captured("03-1" + std::to_string(i) + "-91", "14:0" + std::to_string(i), "ALL",
                        "SENDER " + std::to_string(i), "Captured " + std::to_string(i), ' ',
                        std::string(static_cast<std::size_t>(i) * 200, 'c') + " body " +
                            std::to_string(i) + "\r\n");
  }
  std::vector<std::string> captureRun = {base, "-j", dir.write("CAPTURE.CAP", capture)};
  std::vector<std::string> env = recordingEnv(log, baseFileEndings());
  for (const auto& args : {textRun, captureRun}) {
    RunResult r = runVelmora(args, {env, "", ""});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.err);
  }
  return base;
}

/// The number of messages recordPostingRuns posts.
constexpr int kRecordedMessages = 7;

}  // namespace velmora::testing
