/*
 * Compares the two index files of a message base, .NDX and .IDX, with the messages read from it
 * and with each other. Both indexes are addressed by slot, the message number minus the base's low
 * number, and carry a position whose sign marks a killed message: a block number in the .NDX, a
 * byte offset in the .IDX. checkIndexes runs three passes, from messages to entries, from .IDX
 * records to headers, and between the indexes. They add to one shared list of findings, in which a
 * problem is an error and a warning is not.
 */
#include "msgbase/inspect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/inspect_parts.h"

namespace velmora {

using inspect_parts::Findings;
using inspect_parts::printable;

namespace {

// The .NDX entry of number n, 0 where the index has none.
std::int32_t ndxEntry(const BaseSummary& summary, std::int64_t n) {
  // With a low number of 10, message 11 is in slot 1. A number below low gives a negative slot,
  // which is why the subtraction is signed.
  std::int64_t slot = n - summary.low;
  if (slot < 0 || slot >= static_cast<std::int64_t>(summary.index.size())) return 0;
  return summary.index[static_cast<std::size_t>(slot)];
}

// The .IDX record of number n, or null.
const IdxRecord* idxRecordOf(const BaseSummary& summary, std::int64_t n) {
  // The returned pointer leads into summary.idx. A record that exists but is empty has offset 0,
  // so callers test for that as well as for null.
  std::int64_t slot = n - summary.low;
  if (slot < 0 || slot >= static_cast<std::int64_t>(summary.idx.size())) return nullptr;
  return &summary.idx[static_cast<std::size_t>(slot)];
}

// Blocks count from 1 and the sign is ignored: 384 and -384 both give 384 / 128 + 1 = 4. The value
// is widened before it is negated because the lowest 32-bit number has no positive counterpart. An
// offset inside a block is rounded down, so the boundary has to be tested separately.
std::int64_t blockOfOffset(std::int32_t offset) {
  std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
  return magnitude / kBlockSize + 1;
}

// Every message from low to high has its entry in each index, with the
// sign its active flag gives.
void checkEntriesOfMessages(const BaseSummary& summary, const std::vector<MessageRecord>& messages, Findings& f) {
  for (const MessageRecord& m : messages) {
    // A number outside low..high has no slot that could be expected to hold it.
    if (m.number < summary.low || m.number > summary.high) continue;
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    if (summary.ndxPresent) {
      std::int32_t entry = ndxEntry(summary, m.number);
      // A killed message whose entry stays positive is still listed by the
      // board, and counted; an entry made negative for a message still
      // active only hides it.
      if (entry == 0) {
        f.problem(where + ": no .NDX entry");
      } else if (m.killed && entry == m.block) {
        f.problem(where + ": killed, but its .NDX entry is positive");
      } else if (!m.killed && entry == -m.block) {
        f.warning(where + ": its .NDX entry is negative (killed), but the message is not");
      }
    }
    if (summary.idxPresent) {
      const IdxRecord* r = idxRecordOf(summary, m.number);
      if (!r || r->offset == 0) {
        f.problem(where + ": no .IDX record");
      } else if ((r->offset < 0) != m.killed && blockOfOffset(r->offset) == m.block) {
        if (m.killed) {
          f.problem(where + ": killed, but its .IDX offset is positive");
        } else {
          f.warning(where + ": its .IDX offset is negative (killed), but the message is not");
        }
      }
    }
  }
}

// Each .IDX record against the message header it points at.
void checkIdxRecords(const BaseSummary& summary, const std::vector<MessageRecord>& messages, Findings& f) {
  // The keys are header blocks, so a record that points into the text of a message finds nothing.
  // The pointers stay valid because messages is not changed here.
  std::map<std::int32_t, const MessageRecord*> byBlock;
  for (const MessageRecord& m : messages) byBlock[m.block] = &m;
  for (std::size_t i = 0; i < summary.idx.size(); ++i) {
    std::int64_t n = static_cast<std::int64_t>(summary.low) + static_cast<std::int64_t>(i);
    const IdxRecord& r = summary.idx[i];
    // Slots run upwards, so the first one above high means the rest are above it too: 4 records
    // for messages 1 to 3 leave 4 - 3 = 1.
    if (n > summary.high) {
      std::size_t beyond = summary.idx.size() - i;
      f.warning("the .IDX holds " + std::to_string(beyond) + " record" + (beyond == 1 ? "" : "s") +
                " beyond the high message number " + std::to_string(summary.high));
      break;
    }
    // An empty slot is normal where numbers are missing. If the message does exist,
    // checkEntriesOfMessages has reported it.
    if (r.offset == 0) continue;
    std::string where = ".IDX record of message " + std::to_string(n) + " (offset " +
                        std::to_string(r.offset) + ")";
    std::int64_t magnitude = r.offset < 0 ? -static_cast<std::int64_t>(r.offset) : r.offset;
    if (magnitude % kBlockSize != 0) {
      f.problem(where + ": not at a block boundary");
      continue;
    }
    auto it = byBlock.find(static_cast<std::int32_t>(blockOfOffset(r.offset)));
    if (it == byBlock.end()) {
      f.problem(where + ": no message header at that offset");
      continue;
    }
    const MessageRecord& m = *it->second;
    // Stops here because comparing the fields with another message's header would only add
    // findings that follow from this one.
    if (m.number != n) {
      f.problem(where + ": points at message " + std::to_string(m.number));
      continue;
    }
    const auto* header = reinterpret_cast<const std::uint8_t*>(m.rawHeader.data());
    // Builds the record this header should have, so the fields compare in their stored form,
    // padding included.
    IdxRecord expected = idxRecordOfMessage(header, m.block);
    if (r.number != n) f.problem(where + ": holds the number " + std::to_string(r.number));
    if (std::memcmp(r.receiver, expected.receiver, sizeof r.receiver) != 0) {
      f.problem(where + ": the receiver is not the message header's");
    }
    if (std::memcmp(r.sender, expected.sender, sizeof r.sender) != 0) {
      f.problem(where + ": the sender is not the message header's");
    }
    if (r.status != expected.status) f.problem(where + ": the status byte is not the message header's");
    if (r.date != expected.date) {
      // Eight characters of a date such as 04-05-24 and the terminating zero.
      char stored[9], header8[9];
      idxHeaderDateOfDay(r.date, stored);
      idxHeaderDateOfDay(expected.date, header8);
      f.problem(where + ": day " + std::to_string(r.date) + " (" + stored + ") is not the header's date " +
                printable(m.date) + " (day " + std::to_string(expected.date) + ")");
    }
  }
}

// Where both indexes exist they name the same block for every number.
void checkBothAgree(const BaseSummary& summary, Findings& f) {
  if (summary.ndxPresent && summary.idxPresent) {
    for (std::int64_t n = summary.low; n <= summary.high; ++n) {
      std::int32_t entry = ndxEntry(summary, n);
      const IdxRecord* r = idxRecordOf(summary, n);
      std::int32_t offset = r ? r->offset : 0;
      // Turns the block into the signed offset the .IDX should hold: entry 4 gives (4 - 1) * 128 =
      // 384, entry -4 gives -384.
      std::int64_t fromNdx = entry == 0 ? 0 : (entry < 0 ? -1 : 1) *
                                                  ((entry < 0 ? -static_cast<std::int64_t>(entry) : entry) - 1) *
                                                  kBlockSize;
      // An entry of 1 also computes to offset 0, which means an empty record; the test for a
      // nonzero offset keeps the two from counting as equal.
      bool agree = entry == 0 ? offset == 0 : offset != 0 && fromNdx == offset;
      if (!agree) {
        f.problem("message " + std::to_string(n) + ": the .NDX entry (block " + std::to_string(entry) +
                  ") and the .IDX record (offset " + std::to_string(offset) + ") disagree");
      }
      // A damaged header can make low..high run for long; one pass over
      // the longer index is the most there is to compare.
      if (n - summary.low >= static_cast<std::int64_t>(std::max(summary.index.size(), summary.idx.size()))) break;
    }
  }
}

}  // namespace

std::vector<CheckFinding> checkIndexes(const BaseSummary& summary,
                                       const std::vector<MessageRecord>& messages) {
  Findings f;
  // One index is enough for a base. With neither, the passes below would have nothing to compare.
  if (!summary.ndxPresent && !summary.idxPresent) {
    f.problem("no index: neither the .NDX nor the .IDX file exists");
    return f.list;
  }
  // Three records and half of a fourth make 224 bytes, for example. The check goes on with the
  // records that were read.
  if (summary.idxPresent && summary.idxLength % idx_record::kSize != 0) {
    f.problem("the .IDX is not a whole number of 64-byte records (" + std::to_string(summary.idxLength) +
              " bytes)");
  }
  checkEntriesOfMessages(summary, messages, f);
  checkIdxRecords(summary, messages, f);
  checkBothAgree(summary, f);
  return f.list;
}

}  // namespace velmora
