// velmora-base repair and prune-journal: what a stopped posting or a
// damaged header left, mended under the lock; the journal's old lines.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/commit_record.h"
#include "msgbase/format.h"
#include "msgbase/index_files.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tool/base_tool.h"

namespace velmora::tool {

namespace {

// `path` as a shell takes it in a command line the sysop copies: as it
// stands when it holds only letters, digits and _ . / - + , : @ %, else
// in single quotes.
std::string shellWord(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("_./-+,:@%", c) != nullptr;
    plain = plain && safe && c != '\0';
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What repair finds in the base `summary` and `messages` were read from:
// one line per finding, and whether there is anything to repair.
struct RepairPlan {
  bool stoppedCommit = false;  ///< a record in progress with the header's high number
  bool staleRecord = false;    ///< a record in progress of another high number, or not whole
  TailFinding tail;
  std::vector<std::string> lines;
  /// What --apply leaves as it is: the lines that say so and what to do
  /// by hand.
  std::vector<std::string> leftLines;
  /// Something --apply mends.
  bool any() const { return stoppedCommit || staleRecord || tail.wholeMessages > 0 || tail.cutAt >= 0; }
  /// A tail that the next posting refuses and --apply leaves.
  bool left() const { return tail.refusedAt >= 0; }
  /// Where the walk over the messages stopped at damage that is none of
  /// the above (an announced message gone to zeros): "" when it did not.
  std::string damage;
};

// "nothing to repair", and the damage repair does not mend, if any.
void reportNothing(const std::string& path, const RepairPlan& plan) {
  if (plan.damage.empty()) {
    std::printf("%s: nothing to repair\n", path.c_str());
  } else {
    std::printf("%s: nothing to repair: %s is damage that no stopped posting leaves, and repair does not mend "
                "it (velmora-base check %s names what it finds)\n",
                path.c_str(), plan.damage.c_str(), shellWord(path).c_str());
  }
}

// What a rollback of `record` removes besides: ", and its stored
// attachments NODES.000, ... in FOLDER"; "" for a commit that stored none.
std::string storedAttachments(const RecordedCommit& record) {
  if (record.attachments.empty()) return "";
  std::string names;
  for (const std::string& name : record.attachments) names += (names.empty() ? "" : ", ") + name;
  return ", and its stored attachment" + std::string(record.attachments.size() == 1 ? " " : "s ") + names + " in " +
         record.attachFolder;
}

// A tail that is no message (a block of zeros, a block count that runs
// past the end) with whole messages behind it that their index entries
// lead to: neither a cut nor announcing them is safe, so repair names it
// and what the sysop can do, and leaves it.
void planLeftTail(const std::string& path, const BaseSummary& summary, std::int64_t at, RepairPlan* plan) {
  bool one = summary.indexedBehind == 1;
  std::string behind = one ? "message " + std::to_string(summary.firstBehind)
                           : "messages " + std::to_string(summary.firstBehind) + " to " +
                                 std::to_string(summary.lastBehind);
  std::string where = one ? " at block " + std::to_string(summary.firstBehindBlock)
                          : ", the first at block " + std::to_string(summary.firstBehindBlock);
  std::string bytes = std::to_string(at);
  plan->leftLines.push_back(summary.walkProblem + ", with " + std::to_string(summary.indexedBehind) +
                            " whole message" + (one ? "" : "s") + " behind it that " + (one ? "its index entry leads" : "their index entries lead") +
                            " to (" + behind + where + "): left as it is: a cut at byte " + bytes +
                            " would lose " + (one ? "it" : "them") + ", and announcing " + (one ? "it" : "them") +
                            " would announce what lies in front, which is no message; the next posting refuses the base");
  plan->leftLines.push_back("by hand: copy the base and its indexes aside, then put them back from a backup; or, "
                            "giving up " + behind + ", cut the base back to " + bytes + " bytes (truncate -s " + bytes +
                            " " + shellWord(path) + ") and run velmora-base check " + shellWord(path) + " again");
}

RepairPlan planRepair(const std::string& path, const BaseSummary& summary, const std::vector<MessageRecord>& messages) {
  RepairPlan plan;
  if (summary.rolledBack) {
    plan.stoppedCommit = true;
    plan.lines.push_back("a stopped commit: its record holds high number " + std::to_string(summary.high) +
                         "; rolled back, the base goes from " + std::to_string(summary.fileLengthOnDisk) + " to " +
                         std::to_string(summary.fileLength) + " bytes and its index entries to what they were" +
                         storedAttachments(summary.record) + (summary.record.attachments.empty() ? "" : " removed"));
  } else if (summary.recordState == RecordState::kInProgress) {
    plan.staleRecord = true;
    plan.lines.push_back("a commit record of high number " + std::to_string(summary.record.highBefore) +
                         ", which the header has moved past: it is marked clean, nothing rolled back");
  } else if (summary.recordState == RecordState::kDamaged) {
    plan.staleRecord = true;
    plan.lines.push_back("a commit record that is not whole: it is marked clean, nothing rolled back");
  }
  // The tail as the base stands after the rollback.
  plan.tail = findTail(summary, messages);
  const TailFinding& t = plan.tail;
  if (t.wholeMessages > 0) {
    plan.lines.push_back("a header set back over " + std::to_string(t.wholeMessages) + " complete message" +
                         (t.wholeMessages == 1 ? "" : "s") + " (" + std::to_string(t.firstNumber) +
                         (t.wholeMessages == 1 ? "" : " to " + std::to_string(t.lastNumber)) +
                         "), each with its index entry: announced, high becomes " + std::to_string(t.lastNumber) +
                         " and the active count " + std::to_string(t.activeAnnounced));
  }
  if (t.cutAt >= 0) {
    plan.lines.push_back("a cut last message (or blocks of zeros) behind the announced messages: cut off, the base "
                         "goes from " + std::to_string(summary.fileLength) + " to " + std::to_string(t.cutAt) + " bytes");
  }
  if (t.refusedAt >= 0) planLeftTail(path, summary, t.refusedAt, &plan);
  if (!plan.any() && !plan.left()) plan.damage = summary.walkProblem;
  return plan;
}

// What --apply leaves as it is, and what to do by hand, printed.
void reportLeft(const std::string& path, const RepairPlan& plan) {
  for (const std::string& l : plan.leftLines) std::printf("%s: %s\n", path.c_str(), l.c_str());
}

// What the plan leaves for --apply, printed: one line per finding, then
// what --apply leaves; code 0 when there is nothing to repair, else 1.
int reportRepair(const std::string& path, const RepairPlan& plan) {
  for (const std::string& l : plan.lines) std::printf("%s: %s\n", path.c_str(), l.c_str());
  if (plan.any()) std::printf("%s: velmora-base repair %s --apply does this\n", path.c_str(), path.c_str());
  reportLeft(path, plan);
  if (plan.any() || plan.left()) return kToolInconsistent;
  reportNothing(path, plan);
  return kToolOk;
}

// A step of the repair that failed: what it was, and the system's text.
struct FailedStep {
  const char* what = nullptr;  ///< null when the step did what it had to
  std::string reason;
};

FailedStep failedStep(const char* what, const OsStatus& failed) { return FailedStep{what, failed.text()}; }

// A write of the repair that failed, on standard error; code 2.
int repairFailed(const std::string& path, const FailedStep& step) {
  std::fprintf(stderr, "velmora-base: %s: %s: %s\n", path.c_str(), step.what, step.reason.c_str());
  return kToolError;
}

// The stopped commit rolled back, or the stale record marked clean; what
// failed, if anything.
FailedStep mendRecord(const std::string& path, OpenBase& files, const BaseSummary& summary,
                      const RepairPlan& plan) {
  if (!plan.stoppedCommit && !plan.staleRecord) return {};
  if (plan.stoppedCommit) {
    OsStatus rolledBack = rollBackCommit(files.base, files.indexes, summary.record, true);
    if (!rolledBack.ok()) return failedStep("the rollback", rolledBack);
  }
  CommitRecord record;
  RecordedCommit ignored;
  Result<bool> found = record.findInProgress(path.c_str(), &ignored);
  if (!found.ok()) {
    // The record's failure is its path and the system's text; the step
    // names the record already.
    const std::string& text = found.failure().text;
    std::size_t reason = text.rfind(": ");
    return FailedStep{"the commit record", reason == std::string::npos ? text : text.substr(reason + 2)};
  }
  record.markClean();
  if (plan.stoppedCommit) {
    std::string removed = storedAttachments(summary.record);
    std::printf("%s: rolled back the stopped commit: the base from %lld to %lld bytes%s%s\n", path.c_str(),
                static_cast<long long>(summary.fileLengthOnDisk), static_cast<long long>(summary.fileLength),
                removed.c_str(), removed.empty() ? "" : " removed");
  } else {
    std::printf("%s: marked the commit record clean\n", path.c_str());
  }
  return {};
}

// Whole messages behind high announced, or a cut tail cut off; what
// failed, if anything.
FailedStep mendTail(const std::string& path, FileHandle base, const TailFinding& t) {
  if (t.wholeMessages > 0) {
    std::uint8_t numbers[2 * kMbfSize];
    std::int64_t active = t.activeAnnounced;
    if (active > INT32_MAX) active = INT32_MAX;
    longToMbf(t.lastNumber, numbers);
    std::uint8_t count[kMbfSize];
    longToMbf(static_cast<std::int32_t>(active), count);
    OsStatus written = wroteAll(writeAt(base, base_header::kHigh, numbers, kMbfSize), kMbfSize);
    if (written.ok()) written = wroteAll(writeAt(base, base_header::kActive, count, kMbfSize), kMbfSize);
    if (!written.ok()) return failedStep("the header", written);
    std::printf("%s: announced messages %d to %d: high %d, active %lld\n", path.c_str(), t.firstNumber,
                t.lastNumber, t.lastNumber, static_cast<long long>(active));
  } else if (t.cutAt >= 0) {
    OsStatus cut = truncateFile(base, t.cutAt);
    if (!cut.ok()) return failedStep("the cut", cut);
    std::printf("%s: cut the base back to %lld bytes\n", path.c_str(), static_cast<long long>(t.cutAt));
  }
  return {};
}

}  // namespace

// repair: reports what planRepair finds; with `apply`, under the lock (as
// the writer takes it), rolls the stopped commit back or marks its record
// clean, then announces whole messages behind high or cuts a cut tail, and
// writes base and indexes out to the disk before the unlock. A tail it
// leaves (planLeftTail) is reported with what to do by hand, and the code
// is then 1, with --apply too.
int repair(const std::string& path, bool apply) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  RepairPlan plan = planRepair(path, summary, messages);
  if (!apply) return reportRepair(path, plan);

  OpenBase files;
  OsResult<FileHandle> opened = openReadWrite(path.c_str());
  files.base = opened.value();
  if (files.base == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), opened.text());
    return kToolError;
  }
  if (!files.indexes.open(path.c_str()).ok()) {
    std::fprintf(stderr, "velmora-base: %s: no index that opens\n", path.c_str());
    return kToolError;
  }
  HeldBaseLock lock;
  if (!lockForChange(path, files, &lock)) return kToolError;
  // Read again under the lock: what the board did up to now counts.
  if (!load(path, &summary, &messages)) return kToolError;
  plan = planRepair(path, summary, messages);
  if (!plan.any()) {
    reportLeft(path, plan);
    if (plan.left()) return kToolInconsistent;
    reportNothing(path, plan);
    return kToolOk;
  }
  if (FailedStep step = mendRecord(path, files, summary, plan); step.what) return repairFailed(path, step);
  if (FailedStep step = mendTail(path, files.base, plan.tail); step.what) return repairFailed(path, step);
  OsStatus flushed = commitFile(files.base);
  if (flushed.ok()) flushed = files.indexes.flush();
  if (!flushed.ok()) return repairFailed(path, failedStep("the flush", flushed));
  reportLeft(path, plan);
  return plan.left() ? kToolInconsistent : kToolOk;
}

// prune-journal FILE DAYS: a report line on standard output.
int pruneJournalFile(const std::string& path, const std::string& daysText) {
  long days = 0;
  if (!parseCount(daysText.c_str(), 1000000, &days)) {
    return usageError("prune-journal needs DAYS, a number from 0 to 1000000");
  }
  LocalDateTime now = currentLocalTime();
  Result<JournalPrune> pruned = pruneJournal(path, dayNumber(now.year, now.month, now.day), days);
  if (!pruned.ok()) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), pruned.failure().text.c_str());
    return kToolError;
  }
  const JournalPrune& result = pruned.value();
  std::printf("%s: %llu %s dropped, %llu kept\n", path.c_str(), static_cast<unsigned long long>(result.dropped),
              result.dropped == 1 ? "line" : "lines", static_cast<unsigned long long>(result.kept));
  return kToolOk;
}


}  // namespace velmora::tool
