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

// The bytes of an index as the rollback of a recorded commit leaves them:
// the saved bytes back in place, cut to the recorded length (-1: the commit
// found no such index, and it stays as it is).
void rollIndexBack(std::vector<std::uint8_t>* bytes, std::int64_t length, std::int64_t at,
                   const std::string& saved) {
  if (length < 0) return;
  std::size_t end = static_cast<std::size_t>(at) + saved.size();
  if (!saved.empty() && bytes->size() < end) bytes->resize(end, 0);
  if (!saved.empty()) std::memcpy(bytes->data() + at, saved.data(), saved.size());
  if (bytes->size() > static_cast<std::size_t>(length)) bytes->resize(static_cast<std::size_t>(length));
}

// Reads path + ".IDX", when it exists, into `summary`.
bool readIdx(const std::string& path, BaseSummary* summary, std::string* error) {
  std::string idxPath = path + kIdxSuffix;
  FileHandle file = openReadOnly(idxPath.c_str());
  if (file == kNoFile) return true;
  summary->idxPresent = true;
  summary->idxLength = fileLength(file);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(summary->idxLength > 0 ? summary->idxLength : 0));
  long got = bytes.empty() ? 0 : readAt(file, 0, bytes.data(), bytes.size()).value();
  closeFile(file);
  if (got < 0) {
    *error = idxPath + ": " + systemErrorText(errno);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(got));
  if (summary->rolledBack) {
    rollIndexBack(&bytes, summary->record.idxLength, summary->record.idxSavedAt, summary->record.idxSaved);
    summary->idxLength = static_cast<std::int64_t>(bytes.size());
    got = static_cast<long>(bytes.size());
  }
  for (long i = 0; i + idx_record::kSize <= got; i += idx_record::kSize) {
    summary->idx.push_back(decodeIdxRecord(bytes.data() + i));
  }
  return true;
}

}  // namespace

namespace {

// The block of the header that cuts `m` (at its own block) short: the
// index entry of an announced number points inside m's blocks at a header
// of that same number, m's own or a lower one. A posting stopped in the
// middle of its write leaves its last message cut there when another writer
// posts behind it; the message that writer posted is numbered like the
// first of the stopped commit, so the number may be below m's. 0 when there
// is none.
// `announcedAt` maps each block an announced number's entry names to that
// number.
std::int32_t nextHeaderInside(FileHandle base, const std::map<std::int64_t, std::int64_t>& announcedAt,
                              const MessageRecord& m, std::int64_t wholeBlocks) {
  for (auto it = announcedAt.upper_bound(m.block);
       it != announcedAt.end() && it->first < m.block + m.blockCount && it->first <= wholeBlocks; ++it) {
    if (it->second > m.number) continue;
    std::uint8_t header[kBlockSize];
    if (readAt(base, (it->first - 1) * kBlockSize, header, kBlockSize) != kBlockSize) return 0;
    if (mbfToLong(header + message_header::kNumber) != it->second) continue;
    if (header[message_header::kActiveFlag] != message_header::kActive &&
        header[message_header::kActiveFlag] != message_header::kKilled) {
      continue;
    }
    return static_cast<std::int32_t>(it->first);
  }
  return 0;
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
  // A commit stopped before its header rewrite, recorded with the header's
  // high number: the base is read as the next posting leaves it once it has
  // rolled the commit back.
  summary->fileLengthOnDisk = summary->fileLength;
  summary->recordState = readCommitRecord(path.c_str(), &summary->record);
  summary->rolledBack = summary->recordState == RecordState::kInProgress &&
                        summary->record.highBefore == summary->high &&
                        summary->record.baseLength <= summary->fileLength;
  if (summary->rolledBack) summary->fileLength = summary->record.baseLength;

  std::string indexPath = path + kIndexSuffix;
  FileHandle index = openReadOnly(indexPath.c_str());
  if (index != kNoFile) {
    summary->ndxPresent = true;
    summary->indexLength = fileLength(index);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(summary->indexLength > 0 ? summary->indexLength : 0));
    long got = bytes.empty() ? 0 : readAt(index, 0, bytes.data(), bytes.size()).value();
    closeFile(index);
    if (got < 0) {
      *error = indexPath + ": " + systemErrorText(errno);
      closeFile(base);
      return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    if (summary->rolledBack) {
      rollIndexBack(&bytes, summary->record.ndxLength, summary->record.ndxSavedAt, summary->record.ndxSaved);
      summary->indexLength = static_cast<std::int64_t>(bytes.size());
      got = static_cast<long>(bytes.size());
    }
    for (long i = 0; i + kIndexEntrySize <= got; i += kIndexEntrySize) {
      summary->index.push_back(mbfToLong(bytes.data() + i));
    }
  }
  if (!readIdx(path, summary, error)) {
    closeFile(base);
    return false;
  }
  // The blocks the entries of the announced numbers name, each with its
  // number.
  std::map<std::int64_t, std::int64_t> announcedAt;
  std::int64_t slots = static_cast<std::int64_t>(std::max(summary->index.size(), summary->idx.size()));
  for (std::int64_t n = summary->low; n <= summary->high && n - summary->low < slots; ++n) {
    std::int64_t target = indexedBlock(*summary, n);
    if (target > 1) announcedAt.emplace(target, n);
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
      summary->zeroBlock = zerosToTheEnd(base, at, at + kBlockSize);
      break;
    }
    // A posting stopped in the middle of its write, with another writer's
    // message of the same number appended behind it: the index entry of its
    // number points at a header inside its blocks. It ends there.
    m.cutShortAt = nextHeaderInside(base, announcedAt, m, wholeBlocks);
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
  return true;
}

namespace {

// What a commit stopped before its header rewrite leaves behind the last
// announced message, as the writer looks for it: the messages numbered
// high + 1, high + 2, ... last in the file, no more than one commit
// appends (fitsOneCommit, the writer's bound). Its last message may be cut
// at a block boundary by a kill in the middle of its write, and after a
// power failure the blocks that never reached the disk read as zeros: from
// a whole block of zeros on, the rest of the file counts as the tail.
struct TailShape {
  std::size_t from = 0;      ///< the first message of the tail in `messages`
  std::int64_t count = 0;    ///< whole messages in it
  std::int64_t start = 0;    ///< its offset in the file
  bool cutShort = false;     ///< the walk ended in a cut message of the next number
  bool endsAsLeftover = false;  ///< within one commit: what the next posting may cut
  /// Whole messages numbered on from high, each indexed, last in the file
  /// (an incomplete tail may follow), of any number: what the next posting
  /// refuses without a record.
  bool wholeBehind = false;
};

TailShape shapeOfTail(const BaseSummary& summary, const std::vector<MessageRecord>& messages) {
  TailShape t;
  t.from = messages.size();
  while (t.from > 0) {
    const MessageRecord& m = messages[t.from - 1];
    if (m.number <= summary.high || !m.active || m.blockCount < 2 || m.cutShortAt != 0) break;
    --t.from;
  }
  for (std::size_t i = t.from; i < messages.size(); ++i) {
    if (static_cast<std::int64_t>(messages[i].number) !=
        static_cast<std::int64_t>(summary.high) + 1 + static_cast<std::int64_t>(i - t.from)) {
      t.from = i + 1;
    }
  }
  t.count = static_cast<std::int64_t>(messages.size() - t.from);
  // A commit writes its index entries before its append: whole messages
  // count as its leftover only when the entry of each points at it.
  for (std::size_t i = t.from; i < messages.size(); ++i) {
    if (indexedBlock(summary, messages[i].number) != messages[i].block) {
      t.from = messages.size();
      t.count = 0;
      break;
    }
  }
  t.start = t.count > 0 ? (static_cast<std::int64_t>(messages[t.from].block) - 1) * kBlockSize
            : messages.empty() ? kBlockSize
                               : (static_cast<std::int64_t>(messages.back().block) - 1 +
                                  messages.back().blockCount) * kBlockSize;
  // The walk's end: the file's end, a last message of the next number cut
  // short, or a block of zeros.
  t.cutShort = summary.cutShortNumber != 0 && summary.fileLength % kBlockSize == 0 &&
               static_cast<std::int64_t>(summary.cutShortNumber) ==
                   static_cast<std::int64_t>(summary.high) + 1 + t.count;
  bool oneCommit = fitsOneCommit(t.count + (t.cutShort ? 1 : 0), summary.fileLength - t.start);
  bool endsAsTail = summary.walkProblem.empty() || t.cutShort || summary.zeroBlock;
  t.endsAsLeftover = oneCommit && endsAsTail;
  t.wholeBehind = t.count > 0 && endsAsTail;
  return t;
}

}  // namespace

TailFinding findTail(const BaseSummary& summary, const std::vector<MessageRecord>& messages) {
  TailShape t = shapeOfTail(summary, messages);
  TailFinding f;
  if (t.wholeBehind) {
    f.wholeMessages = static_cast<int>(t.count);
    f.firstNumber = messages[t.from].number;
    f.lastNumber = messages.back().number;
    for (std::size_t i = t.from; i < messages.size(); ++i) f.activeMessages += messages[i].active ? 1 : 0;
    return f;
  }
  if (t.endsAsLeftover && t.start < summary.fileLength) f.cutAt = t.start;
  return f;
}

std::vector<CheckFinding> checkMessageBase(const BaseSummary& summary,
                                           const std::vector<MessageRecord>& messages) {
  std::vector<CheckFinding> findings;
  auto problem = [&](const std::string& text) { findings.push_back({false, text}); };
  auto warning = [&](const std::string& text) { findings.push_back({true, text}); };

  // The commit record: a stopped commit the next posting takes back first
  // (what follows checks the base as it leaves it), one that the header
  // has moved past, one that is not whole.
  if (summary.rolledBack) {
    warning("the commit record holds a commit stopped before its header rewrite (a posting interrupted "
            "before the header rewrite): the next posting rolls it back, the base from " +
            std::to_string(summary.fileLengthOnDisk) + " to " + std::to_string(summary.fileLength) +
            " bytes and its index entries as they were");
  } else if (summary.recordState == RecordState::kInProgress) {
    warning("the commit record holds a commit of high number " + std::to_string(summary.record.highBefore) +
            ", which the header has moved past (a posting interrupted after its header rewrite, or the board "
            "posted since): the next posting marks it clean and rolls nothing back");
  } else if (summary.recordState == RecordState::kDamaged) {
    warning("the commit record is not whole (a posting interrupted while it wrote the record, before "
            "anything else): the next posting writes over it");
  }

  if (summary.fileLength % kBlockSize != 0) {
    problem("the base is not a whole number of 128-byte blocks (" +
            std::to_string(summary.fileLength) + " bytes)");
  }
  if (summary.indexLength % kIndexEntrySize != 0) {
    problem("the index is not a whole number of 4-byte entries (" +
            std::to_string(summary.indexLength) + " bytes)");
  }
  TailShape tail = shapeOfTail(summary, messages);
  std::size_t leftoverFrom = tail.from;
  bool endsAsLeftover = tail.endsAsLeftover;
  // Whole messages behind the announced end that no record explains: the
  // writer refuses the base rather than cut them.
  bool refusedTail = tail.wholeBehind;
  if (refusedTail) {
    std::int32_t first = messages[tail.from].number, last = messages.back().number;
    problem(std::string(tail.count == 1 ? "message " + std::to_string(first)
                                        : "messages " + std::to_string(first) + " to " + std::to_string(last)) +
            (tail.count == 1 ? " lies" : " lie") + " whole behind the header's high number " + std::to_string(summary.high) +
            ", each with its index entry, and no commit record explains them (a header set back over them, "
            "or a posting stopped before its header rewrite that kept no record): the next posting refuses "
            "the base; velmora-base repair shows what it can do");
  }
  if (!summary.walkProblem.empty()) {
    std::string cut = " bytes, where the announced messages end";
    if (endsAsLeftover && !refusedTail && tail.cutShort) {
      warning(summary.walkProblem + " (a posting interrupted in the middle of its write): the next posting cuts "
              "the base back to " + std::to_string(tail.start) + cut);
    } else if (endsAsLeftover && !refusedTail && summary.zeroBlock) {
      warning(summary.walkProblem + (summary.zeroTail ? " and zeros to the end of the file" : ", a block of zeros") +
              " (a posting interrupted before its blocks reached the disk): the next posting cuts the base back "
              "to " + std::to_string(tail.start) + cut);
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
  // The entries are the .IDX's where the base has one, as the writer
  // follows them: a 15.x board may keep no .NDX, or one it no longer
  // keeps up to date.
  std::int64_t slots = static_cast<std::int64_t>(summary.idxPresent ? summary.idx.size() : summary.index.size());
  for (std::int64_t n = summary.low; n <= summary.high; ++n) {
    std::int64_t slot = n - summary.low;
    if (slot < 0 || slot >= slots) break;
    std::int64_t target = 0;
    if (summary.idxPresent) {
      std::int64_t offset = summary.idx[static_cast<std::size_t>(slot)].offset;
      if (offset < 0) offset = -offset;
      if (offset == 0 || offset % kBlockSize != 0) continue;
      target = offset / kBlockSize + 1;
    } else {
      std::int32_t entry = summary.index[static_cast<std::size_t>(slot)];
      if (entry == 0) continue;
      target = entry < 0 ? -static_cast<std::int64_t>(entry) : entry;
    }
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
    auto entry = reachedBlockOf.find(after.number);
    if (entry == reachedBlockOf.end() || entry->second != after.block || reached.count(messages[j - 1].block)) {
      continue;
    }
    std::size_t i = j;
    while (i > 0) {
      const MessageRecord& m = messages[i - 1];
      bool lastOfRun = i == j;
      if (!m.active || m.blockCount < 2 || reached.count(m.block) || (!lastOfRun && m.cutShortAt != 0) ||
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

  std::map<std::int32_t, int> seen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const MessageRecord& m = messages[i];
    std::string where = "message " + std::to_string(m.number) + " at block " + std::to_string(m.block);
    if (buried[i] && !leftBehind(m)) {
      std::string reaches = "not reachable from the index, numbered like the announced messages that follow it";
      if (m.cutShortAt != 0) {
        warning(where + ": " + std::to_string(m.cutShortAt - m.block) + " of its " +
                std::to_string(m.blockCount) + " blocks, " + reaches +
                " (a posting interrupted in the middle of its write)");
      } else {
        warning(where + ": blocks " + std::to_string(m.block) + " to " +
                std::to_string(m.block + m.blockCount - 1) + ", " + reaches +
                " (a posting interrupted before the header rewrite)");
      }
      continue;
    }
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
      auto inside = byBlock.find(m.cutShortAt);
      problem(where + ": its blocks overlap message " +
              std::to_string(inside != byBlock.end() ? inside->second->number : m.number) + " at block " +
              std::to_string(m.cutShortAt));
    }
    if (!m.active && !m.killed) problem(where + ": not an active message header");
    if (m.blockCount < 2) problem(where + ": a block count of " + std::to_string(m.blockCount));
    if (++seen[m.number] == 2) problem("message " + std::to_string(m.number) + " occurs twice");
    if (m.number > summary.high) {
      // Whole messages behind the announced end, last in the file: the
      // error above names them.
      if (i >= leftoverFrom && refusedTail) continue;
      problem(where + ": numbered above the header's high number " + std::to_string(summary.high));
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
  bool walkedAll = summary.walkProblem.empty() || (endsAsLeftover && !refusedTail);
  bool otherErrors = std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return !f.warning; });
  if (walkedAll && !otherErrors && active != summary.active) {
    problem("the header's active count " + std::to_string(summary.active) + " is not the " +
            std::to_string(active) + " active message" + (active == 1 ? "" : "s") + " numbered " +
            std::to_string(summary.low) + " to " + std::to_string(summary.high));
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
      // A killed message whose entry stays positive is still listed by the
      // board, and counted; an entry made negative for a message still
      // active only hides it.
      if (entry == 0) {
        problem(where + ": no .NDX entry");
      } else if (m.killed && entry == m.block) {
        problem(where + ": killed, but its .NDX entry is positive");
      } else if (!m.killed && entry == -m.block) {
        warning(where + ": its .NDX entry is negative (killed), but the message is not");
      }
    }
    if (summary.idxPresent) {
      const IdxRecord* r = idxRecord(m.number);
      if (!r || r->offset == 0) {
        problem(where + ": no .IDX record");
      } else if ((r->offset < 0) != m.killed && blockOfOffset(r->offset) == m.block) {
        if (m.killed) {
          problem(where + ": killed, but its .IDX offset is positive");
        } else {
          warning(where + ": its .IDX offset is negative (killed), but the message is not");
        }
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
