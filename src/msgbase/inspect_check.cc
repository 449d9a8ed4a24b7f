#include "msgbase/inspect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/inspect_parts.h"
#include "msgbase/mbf.h"
#include "msgbase/writer.h"
#include "platform/charset.h"
#include "platform/files.h"

namespace velmora {

using inspect_parts::Findings;
using inspect_parts::printable;
using inspect_parts::shapeOfTail;
using inspect_parts::TailShape;

namespace {

// The commit record: a stopped commit the next posting takes back first
// (what follows checks the base as it leaves it), one that the header
// has moved past, one that is not whole.
void checkRecord(const BaseSummary& summary, Findings& f) {
  if (summary.rolledBack) {
    f.warning("the commit record holds a commit stopped before its header rewrite (a posting interrupted "
              "before the header rewrite): the next posting rolls it back, the base from " +
              std::to_string(summary.fileLengthOnDisk) + " to " + std::to_string(summary.fileLength) +
              " bytes and its index entries as they were");
  } else if (summary.recordState == RecordState::kInProgress) {
    f.warning("the commit record holds a commit of high number " + std::to_string(summary.record.highBefore) +
              ", which the header has moved past (a posting interrupted after its header rewrite, or the board "
              "posted since): the next posting marks it clean and rolls nothing back");
  } else if (summary.recordState == RecordState::kDamaged) {
    f.warning("the commit record is not whole (a posting interrupted while it wrote the record, before "
              "anything else): the next posting writes over it");
  }
}

// Whole blocks and entries, what lies behind the announced messages and
// where the walk ended.
void checkLayout(const BaseSummary& summary, const std::vector<MessageRecord>& messages, const TailShape& tail,
                 Findings& f) {
  if (summary.fileLength % kBlockSize != 0) {
    f.problem("the base is not a whole number of 128-byte blocks (" +
              std::to_string(summary.fileLength) + " bytes)");
  }
  if (summary.indexLength % kIndexEntrySize != 0) {
    f.problem("the index is not a whole number of 4-byte entries (" +
              std::to_string(summary.indexLength) + " bytes)");
  }
  // Whole messages behind the announced end that no record explains: the
  // writer refuses the base rather than cut them.
  if (tail.wholeBehind) {
    std::int32_t first = messages[tail.from].number, last = messages.back().number;
    f.problem(std::string(tail.count == 1 ? "message " + std::to_string(first)
                                          : "messages " + std::to_string(first) + " to " + std::to_string(last)) +
              (tail.count == 1 ? " lies" : " lie") + " whole behind the header's high number " + std::to_string(summary.high) +
              ", each with its index entry, and no commit record explains them (a header set back over them, "
              "or a posting stopped before its header rewrite that kept no record): the next posting refuses "
              "the base; velmora-base repair shows what it can do");
  }
  if (!summary.walkProblem.empty()) {
    std::string cut = " bytes, where the announced messages end";
    if (tail.endsAsLeftover && !tail.wholeBehind && tail.cutShort) {
      f.warning(summary.walkProblem + " (a posting interrupted in the middle of its write): the next posting cuts "
                "the base back to " + std::to_string(tail.start) + cut);
    } else if (tail.endsAsLeftover && !tail.wholeBehind && summary.zeroBlock) {
      f.warning(summary.walkProblem + (summary.zeroTail ? " and zeros to the end of the file" : ", a block of zeros") +
                " (a posting interrupted before its blocks reached the disk): the next posting cuts the base back "
                "to " + std::to_string(tail.start) + cut);
    } else if (summary.wholeIndexedBehind) {
      bool tailLeft = findTail(summary, messages).refusedAt >= 0;
      f.problem(summary.walkProblem + ", with whole messages behind it that their index entries lead to: the "
                "next posting refuses the base" +
                (tailLeft ? std::string("; velmora-base repair neither cuts nor announces them, and says what to do by hand")
                          : std::string()));
    } else {
      f.problem(summary.walkProblem);
    }
  }
}

// Which blocks the index entries of the announced numbers reach.
struct Reach {
  std::map<std::int32_t, const MessageRecord*> byBlock;
  // Every block some index entry reaches (killed messages keep theirs as a
  // negative entry), and the message each announced number's entry reaches.
  std::map<std::int64_t, bool> reached;
  std::map<std::int32_t, std::int32_t> reachedBlockOf;
};

Reach reachOf(const BaseSummary& summary, const std::vector<MessageRecord>& messages) {
  Reach r;
  for (const MessageRecord& m : messages) r.byBlock[m.block] = &m;
  // The entries are the .IDX's where the base has one, as the writer
  // follows them: a 15.x board may keep no .NDX, or one it no longer
  // keeps up to date.
  std::int64_t slots = static_cast<std::int64_t>(summary.idxPresent ? summary.idx.size() : summary.index.size());
  for (std::int64_t n = summary.low; n <= summary.high; ++n) {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= slots) break;
    std::int64_t target = indexedBlock(summary, n);
    if (target < 0) target = -target;
    if (target == 0) continue;
    r.reached[target] = true;
    if (target <= INT32_MAX) r.reachedBlockOf[static_cast<std::int32_t>(n)] = static_cast<std::int32_t>(target);
  }
  return r;
}

// A posting stopped before its header rewrite (or in the middle of its
// write), after which another writer that honours the lock posted the
// same number behind it: no index entry reaches it, and the entry of its
// number reaches the message of that number that follows it. Nothing is
// lost and the index is right.
const MessageRecord* leftBehind(const BaseSummary& summary, const Reach& r, const MessageRecord& m) {
  if (!m.active || m.number > summary.high || r.reached.count(m.block)) return nullptr;
  auto entry = r.reachedBlockOf.find(m.number);
  if (entry == r.reachedBlockOf.end() || entry->second <= m.block) return nullptr;
  if (m.cutShortAt != 0 ? m.cutShortAt != entry->second : m.blockCount < 2) return nullptr;
  auto next = r.byBlock.find(entry->second);
  if (next == r.byBlock.end() || next->second->number != m.number) return nullptr;
  return next->second;
}

// The messages left behind by a stopped commit of several.
std::vector<bool> buriedRuns(const std::vector<MessageRecord>& messages, const Reach& r) {
  // A commit of several messages stopped before its header rewrite (its
  // last message possibly cut short at a block boundary), after which
  // another writer that honours the lock posted behind it: that writer read
  // the same header, so its message is numbered like the stopped commit's
  // first. Such a run of messages numbered n, n + 1, ... that no index entry
  // reaches, no more than one commit appends, right before the announced
  // message n that the entry of n reaches, is left behind.
  std::vector<bool> buried(messages.size(), false);
  for (std::size_t j = 1; j < messages.size(); ++j) {
    const MessageRecord& after = messages[j];
    auto entry = r.reachedBlockOf.find(after.number);
    if (entry == r.reachedBlockOf.end() || entry->second != after.block || r.reached.count(messages[j - 1].block)) {
      continue;
    }
    std::size_t i = j;
    while (i > 0) {
      const MessageRecord& m = messages[i - 1];
      bool lastOfRun = i == j;
      if (!m.active || m.blockCount < 2 || r.reached.count(m.block) || (!lastOfRun && m.cutShortAt != 0) ||
          (!lastOfRun && m.number != messages[i].number - 1) || j - (i - 1) > kMaxCommitMessages ||
          (static_cast<std::int64_t>(after.block) - m.block) * kBlockSize >
              static_cast<std::int64_t>(kMaxCommitBytes)) {
        break;
      }
      --i;
      if (m.number == after.number) {
        for (std::size_t k = i; k < j; ++k) buried[k] = true;
        break;
      }
    }
  }
  return buried;
}

// Each message against its neighbours and the index.
void checkEachMessage(const BaseSummary& summary, const std::vector<MessageRecord>& messages, const Reach& r,
                      const TailShape& tail, Findings& f) {
  std::vector<bool> buried = buriedRuns(messages, r);
  std::map<std::int32_t, int> seen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const MessageRecord& m = messages[i];
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    if (buried[i] && !leftBehind(summary, r, m)) {
      std::string reaches = "not reachable from the index, numbered like the announced messages that follow it";
      if (m.cutShortAt != 0) {
        f.warning(where + ": " + std::to_string(m.cutShortAt - m.block) + " of its " +
                  std::to_string(m.blockCount) + " blocks, " + reaches +
                  " (a posting interrupted in the middle of its write)");
      } else {
        f.warning(where + ": blocks " + std::to_string(m.block) + " to " +
                  std::to_string(m.block + m.blockCount - 1) + ", " + reaches +
                  " (a posting interrupted before the header rewrite)");
      }
      continue;
    }
    if (const MessageRecord* next = leftBehind(summary, r, m)) {
      std::string reaches = "not reachable from the index, which reaches message " +
                            std::to_string(next->number) + " at block " + std::to_string(next->block);
      if (m.cutShortAt != 0) {
        f.warning(where + ": " + std::to_string(m.cutShortAt - m.block) + " of its " +
                  std::to_string(m.blockCount) + " blocks, " + reaches +
                  " (a posting interrupted in the middle of its write)");
      } else {
        f.warning(where + ": " + reaches + " (a posting interrupted before the header rewrite)");
      }
      continue;
    }
    if (m.cutShortAt != 0) {
      auto inside = r.byBlock.find(m.cutShortAt);
      f.problem(where + ": its blocks overlap message " +
                std::to_string(inside != r.byBlock.end() ? inside->second->number : m.number) + " at block " +
                std::to_string(m.cutShortAt));
    }
    if (!m.active && !m.killed) f.problem(where + ": not an active message header");
    if (m.blockCount < 2) f.problem(where + ": a block count of " + std::to_string(m.blockCount));
    if (++seen[m.number] == 2) f.problem("message " + std::to_string(m.number) + " occurs twice");
    if (m.number > summary.high) {
      // Whole messages behind the announced end, last in the file: the
      // error above names them.
      if (i >= tail.from && tail.wholeBehind) continue;
      f.problem(where + ": numbered above the header's high number " + std::to_string(summary.high));
    }
  }
}

// Each .NDX entry of the announced numbers against the header it names.
void checkNdxEntries(const BaseSummary& summary, const Reach& r, Findings& f) {
  const std::map<std::int32_t, const MessageRecord*>& byBlock = r.byBlock;
  for (std::int64_t n = summary.low; n <= summary.high; ++n) {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= static_cast<std::int64_t>(summary.index.size())) break;
    std::int32_t entry = summary.index[static_cast<std::size_t>(slot)];
    if (entry == 0) continue;
    // Killed messages keep their block as a negative entry.
    std::int64_t target = entry < 0 ? -static_cast<std::int64_t>(entry) : entry;
    auto it = byBlock.find(static_cast<std::int32_t>(target));
    std::string where = "index entry of message " + std::to_string(n) + " (block " +
                        std::to_string(entry) + ")";
    if (target > INT32_MAX || it == byBlock.end()) {
      f.problem(where + ": no message header at that block");
    } else if (it->second->number != n) {
      f.problem(where + ": points at message " + std::to_string(it->second->number));
    }
  }
}

// The header's high, low and active numbers: each a whole number of 0 or
// more, as the writer demands before it posts.
void checkHeaderNumbers(const BaseSummary& summary, Findings& f) {
  const struct {
    int at;
    const char* name;
  } fields[] = {{base_header::kHigh, "high number"}, {base_header::kLow, "low number"},
                {base_header::kActive, "active count"}};
  if (summary.header.size() < static_cast<std::size_t>(base_header::kActive + kMbfSize)) return;
  for (const auto& field : fields) {
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(summary.header.data()) + field.at;
    if (mbfIsCount(bytes)) continue;
    char shown[16];
    std::snprintf(shown, sizeof shown, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    f.problem(std::string("the header's ") + field.name + " (bytes " + std::to_string(field.at) + "-" +
              std::to_string(field.at + kMbfSize - 1) + ": " + shown +
              ") is not a whole number of 0 or more: the next posting refuses the base");
  }
}

// What the writer asks of the header's numbers and the index slots before
// it numbers new messages high + 1, high + 2, ...: a low number no higher
// than high + 1; on an .IDX, a record in high's slot that carries high,
// and no record of another number in a slot a new message takes; on a
// .NDX alone, no entry in such a slot that leads to a whole message the
// header announces. Each is an error: the next posting refuses the base,
// or the posting that reaches that slot ends there.
void checkSlotsForPosting(const BaseSummary& summary, const std::vector<MessageRecord>& messages,
                          Findings& f) {
  if (summary.header.size() < static_cast<std::size_t>(base_header::kActive + kMbfSize)) return;
  for (int at : {base_header::kHigh, base_header::kLow, base_header::kActive}) {
    if (!mbfIsCount(reinterpret_cast<const std::uint8_t*>(summary.header.data()) + at)) return;
  }
  const std::int64_t high = summary.high, low = summary.low, next = high + 1;
  const std::string refuses = ": the next posting refuses the base";
  if (low > next) {
    f.problem("the header's low number " + std::to_string(low) + " is above the number " + std::to_string(next) +
              " the next message takes" + refuses);
    return;
  }
  // The first slot above high that a new message may not take, and how
  // many there are.
  std::int64_t taken = 0, takenBy = 0, takenBlock = 0, count = 0;
  auto note = [&](std::int64_t n, std::int64_t by, std::int64_t block) {
    if (count++ == 0) {
      taken = n;
      takenBy = by;
      takenBlock = block;
    }
  };
  std::size_t slots = summary.idxPresent ? summary.idx.size() : summary.index.size();
  if (summary.idxPresent) {
    if (high >= low && high > 0) {
      std::size_t slot = static_cast<std::size_t>(high - low);
      if (slot >= slots) {
        f.problem("the .IDX holds no record in the slot of the high number " + std::to_string(high) + " (" +
                  std::to_string(slots) + " record" + (slots == 1 ? "" : "s") + " from the low number " +
                  std::to_string(low) + ")" + refuses);
      } else if (summary.idx[slot].offset == 0 && summary.idx[slot].number != high) {
        f.problem("the .IDX record in the slot of the high number " + std::to_string(high) +
                  " is empty and holds the number " + std::to_string(summary.idx[slot].number) + refuses);
      }
    }
    for (std::size_t slot = static_cast<std::size_t>(next - low); slot < slots; ++slot) {
      std::int64_t n = low + static_cast<std::int64_t>(slot);
      std::int32_t number = summary.idx[slot].number;
      if (number > 0 && number != n) note(n, number, 0);
    }
  } else {
    std::map<std::int64_t, const MessageRecord*> whole;
    for (const MessageRecord& m : messages) {
      if ((m.active || m.killed) && m.blockCount >= 2 && m.number >= 0 && m.number <= high &&
          (static_cast<std::int64_t>(m.block) - 1 + m.blockCount) * kBlockSize <= summary.fileLength) {
        whole[m.block] = &m;
      }
    }
    for (std::size_t slot = static_cast<std::size_t>(next - low); slot < slots; ++slot) {
      std::int64_t n = low + static_cast<std::int64_t>(slot);
      std::int64_t block = summary.index[slot] < 0 ? -static_cast<std::int64_t>(summary.index[slot]) : summary.index[slot];
      auto it = whole.find(block);
      if (it != whole.end() && it->second->number != n) note(n, it->second->number, block);
    }
  }
  if (count == 0) return;
  std::string more = count == 1 ? std::string()
                                : " (and " + std::to_string(count - 1) + " slot" + (count == 2 ? "" : "s") +
                                      " more above it)";
  std::string posting = taken == next ? std::string(refuses)
                                      : ": a posting that numbers a message " + std::to_string(taken) +
                                            " ends there with 4";
  if (summary.idxPresent) {
    f.problem("the .IDX record in the slot of message " + std::to_string(taken) + ", above the high number, holds the number " +
              std::to_string(takenBy) + more + posting);
  } else {
    f.problem("the .NDX entry in the slot of message " + std::to_string(taken) + ", above the high number (block " +
              std::to_string(takenBlock) + "), leads to message " + std::to_string(takenBy) +
              ", which the header announces" + more + posting);
  }
}

void checkActiveCount(const BaseSummary& summary, const std::vector<MessageRecord>& messages,
                      const TailShape& tail, Findings& f) {
  // The header's active count is the number of announced numbers (low to
  // high) that an active message carries; a copy a stopped posting left
  // behind does not count twice.
  std::map<std::int32_t, bool> activeNumbers;
  for (const MessageRecord& m : messages) {
    if (m.active && m.number >= summary.low && m.number <= summary.high) activeNumbers[m.number] = true;
  }
  std::int64_t active = static_cast<std::int64_t>(activeNumbers.size());
  // A walk stopped by damage has not seen every message, and messages
  // found damaged already make the count a consequence.
  bool walkedAll = summary.walkProblem.empty() || (tail.endsAsLeftover && !tail.wholeBehind);
  bool otherErrors = std::any_of(f.list.begin(), f.list.end(), [](const CheckFinding& c) { return !c.warning; });
  if (walkedAll && !otherErrors && active != summary.active) {
    f.problem("the header's active count " + std::to_string(summary.active) + " is not the " +
              std::to_string(active) + " active message" + (active == 1 ? "" : "s") + " numbered " +
              std::to_string(summary.low) + " to " + std::to_string(summary.high));
  }
}

}  // namespace

std::vector<CheckFinding> checkMessageBase(const BaseSummary& summary,
                                           const std::vector<MessageRecord>& messages) {
  Findings f;
  checkRecord(summary, f);
  checkHeaderNumbers(summary, f);
  checkSlotsForPosting(summary, messages, f);
  TailShape tail = shapeOfTail(summary, messages);
  checkLayout(summary, messages, tail, f);
  Reach r = reachOf(summary, messages);
  checkEachMessage(summary, messages, r, tail, f);
  checkNdxEntries(summary, r, f);
  checkActiveCount(summary, messages, tail, f);
  inspect_parts::checkExtendedHeaders(messages, f);
  for (CheckFinding& c : checkIndexes(summary, messages)) f.list.push_back(std::move(c));
  return f.list;
}

}  // namespace velmora
