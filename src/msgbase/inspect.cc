#include "msgbase/inspect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "msgbase/writer.h"
#include "platform/charset.h"
#include "platform/files.h"

namespace velmora {

namespace {

// A text field without its trailing blanks and zero bytes; a zero byte
// inside ends it, as the board pads some fields with zeros.
std::string fieldText(const std::uint8_t* field, int width) {
  int end = 0;
  while (end < width && field[end] != 0) ++end;
  while (end > 0 && field[end - 1] == ' ') --end;
  return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end));
}

// Control bytes would garble a terminal; show them as dots.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  return out;
}

std::string padded(const std::string& text, std::size_t width) {
  std::string out = printable(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Reads path + ".IDX", when it exists, into `summary`.
bool readIdx(const std::string& path, BaseSummary* summary, std::string* error) {
  std::string idxPath = path + kIdxSuffix;
  FileHandle file = openReadOnly(idxPath.c_str());
  if (file == kNoFile) return true;
  summary->idxPresent = true;
  summary->idxLength = fileLength(file);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(summary->idxLength > 0 ? summary->idxLength : 0));
  long got = bytes.empty() ? 0 : readAt(file, 0, bytes.data(), bytes.size());
  closeFile(file);
  if (got < 0) {
    *error = idxPath + ": " + systemErrorText(errno);
    return false;
  }
  for (long i = 0; i + idx_record::kSize <= got; i += idx_record::kSize) {
    summary->idx.push_back(decodeIdxRecord(bytes.data() + i));
  }
  return true;
}

}  // namespace

namespace {

// The block of the header that cuts `m` (at its own block) short: the
// index entry of m's number, announced, points inside m's blocks at a
// header of that same number. 0 when there is none.
std::int32_t nextHeaderInside(FileHandle base, const BaseSummary& summary, const MessageRecord& m,
                              std::int64_t wholeBlocks) {
  std::int64_t slot = static_cast<std::int64_t>(m.number) - summary.low;
  if (m.number > summary.high || slot < 0 || slot >= static_cast<std::int64_t>(summary.index.size())) {
    return 0;
  }
  std::int64_t target = summary.index[static_cast<std::size_t>(slot)];
  if (target <= m.block || target >= m.block + m.blockCount || target > wholeBlocks) return 0;
  std::uint8_t header[kBlockSize];
  if (readAt(base, (target - 1) * kBlockSize, header, kBlockSize) != kBlockSize) return 0;
  if (mbfToLong(header + message_header::kNumber) != m.number) return 0;
  if (header[message_header::kActiveFlag] != message_header::kActive &&
      header[message_header::kActiveFlag] != message_header::kKilled) {
    return 0;
  }
  return static_cast<std::int32_t>(target);
}

// The block the index entry of message n names: the .IDX's where the base
// has one, else the .NDX's; 0 for none.
std::int64_t indexedBlock(const BaseSummary& summary, std::int64_t n) {
  std::int64_t slot = n - summary.low;
  if (slot < 0) return 0;
  if (summary.idxPresent) {
    if (slot >= static_cast<std::int64_t>(summary.idx.size())) return 0;
    std::int32_t offset = summary.idx[static_cast<std::size_t>(slot)].offset;
    return offset > 0 && offset % kBlockSize == 0 ? offset / kBlockSize + 1 : 0;
  }
  if (slot >= static_cast<std::int64_t>(summary.index.size())) return 0;
  return summary.index[static_cast<std::size_t>(slot)];
}

// Whether the file holds nothing but zero bytes from `at` to `end`.
bool zerosToTheEnd(FileHandle base, std::int64_t at, std::int64_t end) {
  std::uint8_t piece[4096];
  while (at < end) {
    std::int64_t want = std::min<std::int64_t>(end - at, sizeof piece);
    if (readAt(base, at, piece, static_cast<std::size_t>(want)) != want) return false;
    for (std::int64_t i = 0; i < want; ++i) {
      if (piece[i] != 0) return false;
    }
    at += want;
  }
  return true;
}

}  // namespace

MessageRecord decodeMessageHeader(const std::uint8_t header[128], std::int32_t block) {
  using namespace message_header;
  MessageRecord m;
  m.block = block;
  m.status = static_cast<char>(header[kStatus]);
  m.number = mbfToLong(header + kNumber);
  m.reference = mbfToLong(header + kReference);
  m.blockCount = header[kBlockCount];
  m.date = fieldText(header + kDate, kDateLength);
  m.time = fieldText(header + kTime, kTimeLength);
  m.receiver = fieldText(header + kReceiver, kNameLength);
  m.replyDate = mbfToLong(header + kReplyDate);
  m.replyTime = fieldText(header + kReplyTime, kReplyTimeLength);
  std::uint8_t flag = header[kReplyFlag];
  m.replyFlag = (flag == ' ') ? 0 : static_cast<char>(flag);
  m.sender = fieldText(header + kSender, kNameLength);
  m.subject = fieldText(header + kSubject, kNameLength);
  m.password = fieldText(header + kPassword, kPasswordLength);
  m.active = header[kActiveFlag] == kActive;
  m.killed = header[kActiveFlag] == kKilled;
  m.echo = header[kEchoFlag] == kEcho;
  m.rawHeader.assign(reinterpret_cast<const char*>(header), kSize);
  return m;
}

bool readMessageBase(const std::string& path, BaseSummary* summary,
                     std::vector<MessageRecord>* messages, std::string* error) {
  *summary = BaseSummary();
  messages->clear();
  FileHandle base = openReadOnly(path.c_str());
  if (base == kNoFile) {
    *error = path + ": " + systemErrorText(errno);
    return false;
  }
  summary->fileLength = fileLength(base);
  std::uint8_t header[kBlockSize];
  if (summary->fileLength < kBlockSize || readAt(base, 0, header, kBlockSize) != kBlockSize) {
    closeFile(base);
    *error = path + ": shorter than its 128-byte header";
    return false;
  }
  summary->header.assign(reinterpret_cast<const char*>(header), kBlockSize);
  summary->high = mbfToLong(header + base_header::kHigh);
  summary->low = mbfToLong(header + base_header::kLow);
  summary->active = mbfToLong(header + base_header::kActive);

  std::string indexPath = path + kIndexSuffix;
  FileHandle index = openReadOnly(indexPath.c_str());
  if (index != kNoFile) {
    summary->ndxPresent = true;
    summary->indexLength = fileLength(index);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(summary->indexLength > 0 ? summary->indexLength : 0));
    long got = bytes.empty() ? 0 : readAt(index, 0, bytes.data(), bytes.size());
    closeFile(index);
    if (got < 0) {
      *error = indexPath + ": " + systemErrorText(errno);
      closeFile(base);
      return false;
    }
    for (long i = 0; i + kIndexEntrySize <= got; i += kIndexEntrySize) {
      summary->index.push_back(mbfToLong(bytes.data() + i));
    }
  }
  // The walk: every message is a header block and its text blocks.
  std::int64_t wholeBlocks = summary->fileLength / kBlockSize;
  std::int64_t block = 2;
  while (block <= wholeBlocks) {
    std::uint8_t messageHeader[kBlockSize];
    std::int64_t at = (block - 1) * kBlockSize;
    if (readAt(base, at, messageHeader, kBlockSize) != kBlockSize) {
      summary->walkProblem = "block " + std::to_string(block) + ": read failed";
      break;
    }
    MessageRecord m = decodeMessageHeader(messageHeader, static_cast<std::int32_t>(block));
    if (m.blockCount == 0) {
      summary->walkProblem = "block " + std::to_string(block) + ": a block count of 0";
      summary->zeroTail = zerosToTheEnd(base, at, summary->fileLength);
      break;
    }
    // A posting stopped in the middle of its write, with another writer's
    // message of the same number appended behind it: the index entry of its
    // number points at a header inside its blocks. It ends there.
    m.cutShortAt = nextHeaderInside(base, *summary, m, wholeBlocks);
    std::int64_t walked = m.cutShortAt != 0 ? m.cutShortAt - block : m.blockCount;
    if (block - 1 + walked > wholeBlocks) {
      summary->walkProblem = "block " + std::to_string(block) + ": message " +
                             std::to_string(m.number) + " of " + std::to_string(m.blockCount) +
                             " blocks runs past the end of the file";
      summary->cutShortNumber = m.number;
      break;
    }
    std::size_t textBytes = static_cast<std::size_t>(walked - 1) * kBlockSize;
    m.storedText.resize(textBytes);
    if (textBytes && readAt(base, at + kBlockSize, m.storedText.data(), textBytes) !=
                         static_cast<long>(textBytes)) {
      summary->walkProblem = "block " + std::to_string(block) + ": read failed";
      break;
    }
    std::size_t end = m.storedText.size();
    while (end > 0 && m.storedText[end - 1] == ' ') --end;
    m.text = m.storedText.substr(0, end);
    messages->push_back(std::move(m));
    block += walked;
  }
  if (summary->walkProblem.empty() && summary->fileLength % kBlockSize != 0) {
    summary->walkProblem = "the file ends in a partial block of " +
                           std::to_string(summary->fileLength % kBlockSize) + " bytes";
  }
  closeFile(base);

  return readIdx(path, summary, error);
}

std::vector<CheckFinding> checkMessageBase(const BaseSummary& summary,
                                           const std::vector<MessageRecord>& messages) {
  std::vector<CheckFinding> findings;
  auto problem = [&](const std::string& text) { findings.push_back({false, text}); };
  auto warning = [&](const std::string& text) { findings.push_back({true, text}); };

  if (summary.fileLength % kBlockSize != 0) {
    problem("the base is not a whole number of 128-byte blocks (" +
            std::to_string(summary.fileLength) + " bytes)");
  }
  if (summary.indexLength % kIndexEntrySize != 0) {
    problem("the index is not a whole number of 4-byte entries (" +
            std::to_string(summary.indexLength) + " bytes)");
  }
  // What a commit stopped before its header rewrite leaves behind the last
  // announced message: the messages numbered high + 1, high + 2, ... last in
  // the file, no more than one commit appends. Its last message may be cut
  // at a block boundary by a kill in the middle of its write, and after a
  // power failure the blocks that never reached the disk read as zeros to
  // the end of the file.
  std::size_t leftoverFrom = messages.size();
  while (leftoverFrom > 0) {
    const MessageRecord& m = messages[leftoverFrom - 1];
    if (m.number <= summary.high || !m.active || m.blockCount < 2 || m.cutShortAt != 0) break;
    --leftoverFrom;
  }
  for (std::size_t i = leftoverFrom; i < messages.size(); ++i) {
    if (static_cast<std::int64_t>(messages[i].number) !=
        static_cast<std::int64_t>(summary.high) + 1 + static_cast<std::int64_t>(i - leftoverFrom)) {
      leftoverFrom = i + 1;
    }
  }
  std::int64_t leftoverCount = static_cast<std::int64_t>(messages.size() - leftoverFrom);
  // A commit writes its index entries before its append: several messages
  // count as its leftover only when the entry of each points at it.
  if (leftoverCount > 1) {
    for (std::size_t i = leftoverFrom; i < messages.size(); ++i) {
      if (indexedBlock(summary, messages[i].number) != messages[i].block) {
        leftoverFrom = messages.size();
        leftoverCount = 0;
        break;
      }
    }
  }
  std::int64_t leftoverStart = leftoverCount > 0 ? (static_cast<std::int64_t>(messages[leftoverFrom].block) - 1) * kBlockSize
                               : messages.empty() ? kBlockSize
                                                  : (static_cast<std::int64_t>(messages.back().block) - 1 +
                                                     messages.back().blockCount) * kBlockSize;
  bool oneCommit = leftoverCount + 1 <= static_cast<std::int64_t>(kMaxCommitMessages) &&
                   summary.fileLength - leftoverStart <= static_cast<std::int64_t>(kMaxCommitBytes);
  // The walk's end: the file's end, a last message of the next number cut
  // short, or zeros to the end.
  bool cutShort = summary.cutShortNumber != 0 && summary.fileLength % kBlockSize == 0 &&
                  static_cast<std::int64_t>(summary.cutShortNumber) ==
                      static_cast<std::int64_t>(summary.high) + 1 + leftoverCount;
  bool endsAsLeftover = oneCommit && (summary.walkProblem.empty() || cutShort || summary.zeroTail);
  if (!summary.walkProblem.empty()) {
    if (endsAsLeftover && cutShort) {
      warning(summary.walkProblem + " (a posting interrupted in the middle of its write)");
    } else if (endsAsLeftover && summary.zeroTail) {
      warning(summary.walkProblem + " and zeros to the end of the file (a posting interrupted before its blocks reached the disk)");
    } else {
      problem(summary.walkProblem);
    }
  }

  std::map<std::int32_t, const MessageRecord*> byBlock;
  for (const MessageRecord& m : messages) byBlock[m.block] = &m;
  // Every block some index entry reaches (killed messages keep theirs as a
  // negative entry), and the message each announced number's entry reaches.
  std::map<std::int64_t, bool> reached;
  std::map<std::int32_t, std::int32_t> reachedBlockOf;
  for (std::int64_t n = summary.low; n <= summary.high; ++n) {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= static_cast<std::int64_t>(summary.index.size())) break;
    std::int32_t entry = summary.index[static_cast<std::size_t>(slot)];
    if (entry == 0) continue;
    std::int64_t target = entry < 0 ? -static_cast<std::int64_t>(entry) : entry;
    reached[target] = true;
    if (target <= INT32_MAX) reachedBlockOf[static_cast<std::int32_t>(n)] = static_cast<std::int32_t>(target);
  }
  // A posting stopped before its header rewrite (or in the middle of its
  // write), after which another writer that honours the lock posted the
  // same number behind it: no index entry reaches it, and the entry of its
  // number reaches the message of that number that follows it. Nothing is
  // lost and the index is right.
  auto leftBehind = [&](const MessageRecord& m) -> const MessageRecord* {
    if (!m.active || m.number > summary.high || reached.count(m.block)) return nullptr;
    auto entry = reachedBlockOf.find(m.number);
    if (entry == reachedBlockOf.end() || entry->second <= m.block) return nullptr;
    if (m.cutShortAt != 0 ? m.cutShortAt != entry->second : m.blockCount < 2) return nullptr;
    auto next = byBlock.find(entry->second);
    if (next == byBlock.end() || next->second->number != m.number) return nullptr;
    return next->second;
  };

  std::map<std::int32_t, int> seen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const MessageRecord& m = messages[i];
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    if (const MessageRecord* next = leftBehind(m)) {
      std::string reaches = "not reachable from the index, which reaches message " +
                            std::to_string(next->number) + " at block " + std::to_string(next->block);
      if (m.cutShortAt != 0) {
        warning(where + ": " + std::to_string(m.cutShortAt - m.block) + " of its " +
                std::to_string(m.blockCount) + " blocks, " + reaches +
                " (a posting interrupted in the middle of its write)");
      } else {
        warning(where + ": " + reaches + " (a posting interrupted before the header rewrite)");
      }
      continue;
    }
    if (m.cutShortAt != 0) {
      problem(where + ": its blocks overlap message " + std::to_string(m.number) + " at block " +
              std::to_string(m.cutShortAt));
    }
    if (!m.active && !m.killed) problem(where + ": not an active message header");
    if (m.blockCount < 2) problem(where + ": a block count of " + std::to_string(m.blockCount));
    if (++seen[m.number] == 2) problem("message " + std::to_string(m.number) + " occurs twice");
    if (m.number > summary.high) {
      // A commit that appended its messages but never rewrote the header
      // leaves exactly this: the next numbers, last in the file.
      bool interrupted = i >= leftoverFrom && endsAsLeftover;
      if (interrupted) {
        warning(where + ": numbered above the header's high number " + std::to_string(summary.high) +
                " (a posting interrupted before the header rewrite)");
      } else {
        problem(where + ": numbered above the header's high number " + std::to_string(summary.high));
      }
    }
  }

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
      problem(where + ": no message header at that block");
    } else if (it->second->number != n) {
      problem(where + ": points at message " + std::to_string(it->second->number));
    }
  }
  for (CheckFinding& f : checkIndexes(summary, messages)) findings.push_back(std::move(f));
  return findings;
}

std::vector<CheckFinding> checkIndexes(const BaseSummary& summary,
                                       const std::vector<MessageRecord>& messages) {
  std::vector<CheckFinding> findings;
  auto problem = [&](const std::string& text) { findings.push_back({false, text}); };
  auto warning = [&](const std::string& text) { findings.push_back({true, text}); };
  if (!summary.ndxPresent && !summary.idxPresent) {
    problem("no index: neither the .NDX nor the .IDX file exists");
    return findings;
  }
  std::map<std::int32_t, const MessageRecord*> byBlock;
  for (const MessageRecord& m : messages) byBlock[m.block] = &m;

  // The entries of number n, 0 where an index has none.
  auto ndxEntry = [&](std::int64_t n) -> std::int32_t {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= static_cast<std::int64_t>(summary.index.size())) return 0;
    return summary.index[static_cast<std::size_t>(slot)];
  };
  auto idxRecord = [&](std::int64_t n) -> const IdxRecord* {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= static_cast<std::int64_t>(summary.idx.size())) return nullptr;
    return &summary.idx[static_cast<std::size_t>(slot)];
  };
  auto blockOfOffset = [](std::int32_t offset) -> std::int64_t {
    std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
    return magnitude / kBlockSize + 1;
  };

  if (summary.idxPresent && summary.idxLength % idx_record::kSize != 0) {
    problem("the .IDX is not a whole number of 64-byte records (" + std::to_string(summary.idxLength) +
            " bytes)");
  }

  // Every message from low to high has its entry in each index, with the
  // sign its active flag gives.
  for (const MessageRecord& m : messages) {
    if (m.number < summary.low || m.number > summary.high) continue;
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    if (summary.ndxPresent) {
      std::int32_t entry = ndxEntry(m.number);
      if (entry == 0) {
        problem(where + ": no .NDX entry");
      } else if ((entry < 0) != m.killed && (entry == m.block || entry == -m.block)) {
        warning(where + (m.killed ? ": killed, but its .NDX entry is positive"
                                  : ": its .NDX entry is negative (killed), but the message is not"));
      }
    }
    if (summary.idxPresent) {
      const IdxRecord* r = idxRecord(m.number);
      if (!r || r->offset == 0) {
        problem(where + ": no .IDX record");
      } else if ((r->offset < 0) != m.killed && blockOfOffset(r->offset) == m.block) {
        warning(where + (m.killed ? ": killed, but its .IDX offset is positive"
                                  : ": its .IDX offset is negative (killed), but the message is not"));
      }
    }
  }

  // Each .IDX record against the message header it points at.
  for (std::size_t i = 0; i < summary.idx.size(); ++i) {
    std::int64_t n = static_cast<std::int64_t>(summary.low) + static_cast<std::int64_t>(i);
    const IdxRecord& r = summary.idx[i];
    if (n > summary.high) {
      std::size_t beyond = summary.idx.size() - i;
      warning("the .IDX holds " + std::to_string(beyond) + " record" + (beyond == 1 ? "" : "s") +
              " beyond the high message number " + std::to_string(summary.high));
      break;
    }
    if (r.offset == 0) continue;
    std::string where = ".IDX record of message " + std::to_string(n) + " (offset " +
                        std::to_string(r.offset) + ")";
    std::int64_t magnitude = r.offset < 0 ? -static_cast<std::int64_t>(r.offset) : r.offset;
    if (magnitude % kBlockSize != 0) {
      problem(where + ": not at a block boundary");
      continue;
    }
    auto it = byBlock.find(static_cast<std::int32_t>(blockOfOffset(r.offset)));
    if (it == byBlock.end()) {
      problem(where + ": no message header at that offset");
      continue;
    }
    const MessageRecord& m = *it->second;
    if (m.number != n) {
      problem(where + ": points at message " + std::to_string(m.number));
      continue;
    }
    const auto* header = reinterpret_cast<const std::uint8_t*>(m.rawHeader.data());
    IdxRecord expected = idxRecordOfMessage(header, m.block);
    if (r.number != n) problem(where + ": holds the number " + std::to_string(r.number));
    if (std::memcmp(r.receiver, expected.receiver, sizeof r.receiver) != 0) {
      problem(where + ": the receiver is not the message header's");
    }
    if (std::memcmp(r.sender, expected.sender, sizeof r.sender) != 0) {
      problem(where + ": the sender is not the message header's");
    }
    if (r.status != expected.status) problem(where + ": the status byte is not the message header's");
    if (r.date != expected.date) {
      char stored[9], header8[9];
      idxHeaderDateOfDay(r.date, stored);
      idxHeaderDateOfDay(expected.date, header8);
      problem(where + ": day " + std::to_string(r.date) + " (" + stored + ") is not the header's date " +
              printable(m.date) + " (day " + std::to_string(expected.date) + ")");
    }
  }

  // Where both indexes exist they name the same block for every number.
  if (summary.ndxPresent && summary.idxPresent) {
    for (std::int64_t n = summary.low; n <= summary.high; ++n) {
      std::int32_t entry = ndxEntry(n);
      const IdxRecord* r = idxRecord(n);
      std::int32_t offset = r ? r->offset : 0;
      std::int64_t fromNdx = entry == 0 ? 0 : (entry < 0 ? -1 : 1) *
                                                  ((entry < 0 ? -static_cast<std::int64_t>(entry) : entry) - 1) *
                                                  kBlockSize;
      bool agree = entry == 0 ? offset == 0 : offset != 0 && fromNdx == offset;
      if (!agree) {
        problem("message " + std::to_string(n) + ": the .NDX entry (block " + std::to_string(entry) +
                ") and the .IDX record (offset " + std::to_string(offset) + ") disagree");
      }
      // A damaged header can make low..high run for long; one pass over
      // the longer index is the most there is to compare.
      if (n - summary.low >= static_cast<std::int64_t>(std::max(summary.index.size(), summary.idx.size()))) break;
    }
  }
  return findings;
}

namespace {

// The list's columns: 79 characters in all, so a line never wraps on an
// 80-column screen.
constexpr std::size_t kListTo = 15, kListFrom = 15, kListSubject = 21;

std::string column(const std::string& text, std::size_t width) {
  return padded(text.substr(0, width), width);
}

void trimEnd(std::string* line) {
  while (!line->empty() && line->back() == ' ') line->pop_back();
}

}  // namespace

std::string formatListHeading() {
  std::string line = "NUMBER " + column("DATE", 8) + " " + column("TIME", 5) + " " + column("TO", kListTo) +
                     " " + column("FROM", kListFrom) + " " + column("SUBJECT", kListSubject) + " FLG";
  return line + "\n";
}

std::string formatListLine(const MessageRecord& m) {
  char number[16];
  std::snprintf(number, sizeof number, "%6d ", m.number);
  std::string line = number;
  line += column(m.date, 8) + " " + column(m.time, 5) + " ";
  line += column(m.receiver, kListTo) + " " + column(m.sender, kListFrom) + " " +
          column(m.subject, kListSubject) + " ";
  line += (static_cast<unsigned char>(m.status) < 0x20 || m.status == 0x7F) ? '.' : m.status;
  line += m.echo ? 'E' : ' ';
  line += m.killed ? 'K' : ' ';
  trimEnd(&line);
  return line + "\n";
}

namespace {

// A JSON string of code page 437 bytes, in UTF-8.
void putJsonString(std::string* out, const std::string& bytes, bool utf8AsIs) {
  *out += '"';
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '"' || byte == '\\') {
      *out += '\\';
      *out += static_cast<char>(byte);
    } else if (byte == '\n') {
      *out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      *out += escape;
    } else if (byte >= 0x80) {
      // A path keeps its UTF-8 characters; every other byte is code page 437.
      std::size_t need = utf8AsIs ? utf8SequenceLength(byte) : 0;
      if (need > 0 && i + need <= bytes.size() &&
          isUtf8Character(reinterpret_cast<const unsigned char*>(bytes.data() + i), need)) {
        out->append(bytes, i, need);
        i += need;
        continue;
      }
      *out += codePage437ToUtf8(byte);
    } else {
      *out += static_cast<char>(byte);
    }
    ++i;
  }
  *out += '"';
}

}  // namespace

std::string formatJsonLine(const std::string& basePath, const MessageRecord& m, bool withText) {
  std::string out = "{\"base\":";
  putJsonString(&out, basePath, true);
  auto field = [&](const char* name, const std::string& value) {
    out += ",\"";
    out += name;
    out += "\":";
    putJsonString(&out, value, false);
  };
  auto number = [&](const char* name, long value) {
    out += ",\"";
    out += name;
    out += "\":" + std::to_string(value);
  };
  auto flag = [&](const char* name, bool value) {
    out += ",\"";
    out += name;
    out += value ? "\":true" : "\":false";
  };
  number("number", m.number);
  number("block", m.block);
  field("receiver", m.receiver);
  field("sender", m.sender);
  field("subject", m.subject);
  field("date", m.date);
  field("time", m.time);
  flag("receiverOnly", m.receiverOnly());
  flag("echo", m.echo);
  field("status", std::string(1, m.status));
  flag("killed", m.killed);
  number("reference", m.reference);
  number("bytes", static_cast<long>(m.text.size()));
  if (withText) {
    std::string text = m.text;
    for (char& c : text) {
      if (c == static_cast<char>(0xE3)) c = '\n';
    }
    field("text", text);
  }
  return out + "}\n";
}

std::string formatMessage(const MessageRecord& m) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "Message:   %d (block %d, %d blocks)\n", m.number, m.block,
                m.blockCount);
  out += line;
  out += "Status:    [" + printable(std::string(1, m.status)) + "]" +
         (m.receiverOnly() ? " private" : " public") + (m.killed ? " killed" : "") +
         (!m.active && !m.killed ? " not active" : "") + "\n";
  out += "Date:      " + printable(m.date) + " " + printable(m.time) + "\n";
  out += "To:        " + printable(m.receiver) + "\n";
  out += "From:      " + printable(m.sender) + "\n";
  out += "Subject:   " + printable(m.subject) + "\n";
  out += std::string("Echo:      ") + (m.echo ? "yes" : "no") + "\n";
  if (m.reference != 0) out += "Reply to:  " + std::to_string(m.reference) + "\n";
  if (m.replyDate != 0 || !m.replyTime.empty() || m.replyFlag != 0) {
    out += "Replied:   " + std::to_string(m.replyDate) + " " + printable(m.replyTime);
    if (m.replyFlag) out += " " + printable(std::string(1, m.replyFlag));
    out += "\n";
  }
  if (!m.password.empty()) out += "Password:  " + printable(m.password) + "\n";
  out += "\n";
  std::string body;
  for (char c : m.text) {
    if (c == static_cast<char>(0xE3)) {
      body += '\n';
    } else {
      body += c;
    }
  }
  if (!body.empty() && body.back() != '\n') body += '\n';
  return out + body;
}

}  // namespace velmora
