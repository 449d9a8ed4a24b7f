#include "msgbase/inspect.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "msgbase/format.h"
#include "msgbase/inspect_parts.h"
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

// Reads path + the format's suffix, when it exists, into `summary`: its
// length, and its whole entries as the rollback of a recorded commit leaves
// them. False, with `error`, when it cannot be read.
bool readIndex(const std::string& path, const IndexFormat& format, BaseSummary* summary, std::string* error) {
  std::string indexPath = path + format.suffix;
  FileHandle file = openReadOnly(indexPath.c_str());
  if (file == kNoFile) return true;
  std::int64_t length = fileLength(file);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length > 0 ? length : 0));
  OsResult<long> got = bytes.empty() ? OsResult<long>(0) : readAt(file, 0, bytes.data(), bytes.size());
  closeFile(file);
  if (got < 0) {
    *error = indexPath + ": " + got.text();
    return false;
  }
  bytes.resize(static_cast<std::size_t>(got));
  if (summary->rolledBack) {
    const RecordedCommit& record = summary->record;
    RecordedIndexView recorded = recordedIndex(record, format.kind);
    rollIndexBack(&bytes, recorded.length, recorded.savedAt, *recorded.saved);
    length = static_cast<std::int64_t>(bytes.size());
  }
  bytes.resize(bytes.size() / format.entrySize * format.entrySize);
  bool ndx = format.kind == IndexKind::kNdx;
  (ndx ? summary->ndxPresent : summary->idxPresent) = true;
  (ndx ? summary->indexLength : summary->idxLength) = length;
  for (std::size_t i = 0; i < bytes.size(); i += format.entrySize) {
    if (ndx) {
      summary->index.push_back(mbfToLong(bytes.data() + i));
    } else {
      summary->idx.push_back(decodeIdxRecord(bytes.data() + i));
    }
  }
  summary->entries[static_cast<std::size_t>(format.kind)] = std::move(bytes);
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

// Whether the record that `m`'s blocks, ending at `end` in the file, end
// inside runs on whole in the bytes behind them, before `fileEnd`: its
// colon and its line end where they belong.
bool recordRunsOn(FileHandle base, std::int64_t end, std::int64_t fileEnd, const MessageRecord& m) {
  using namespace extended_header;
  std::size_t have = m.storedText.size() - m.extendedRead.bytes;
  if (have >= kSize) return false;
  std::uint8_t record[kSize];
  std::memcpy(record, m.storedText.data() + m.extendedRead.bytes, have);
  long want = static_cast<long>(kSize - have);
  if (end + want > fileEnd) return false;
  if (readAt(base, end, record + have, kSize - have) != want) return false;
  return record[kColon] == ':' && (record[kEnd] == kLineEnd || record[kEnd] == kDoubleByteLineEnd);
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

std::int64_t indexedBlock(const BaseSummary& summary, std::int64_t n) {
  std::int64_t slot = n - summary.low;
  if (slot < 0) return 0;
  for (IndexKind kind : kFollowOrder) {
    const IndexFormat& format = indexFormat(kind);
    bool present = kind == IndexKind::kNdx ? summary.ndxPresent : summary.idxPresent;
    if (!present) continue;
    const std::vector<std::uint8_t>& entries = summary.entries[static_cast<std::size_t>(kind)];
    std::size_t at = static_cast<std::size_t>(slot) * format.entrySize;
    if (at + format.entrySize > entries.size()) return 0;
    return format.blockOf(entries.data() + at);
  }
  return 0;
}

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
  m.extendedStatus = header[extended_header::kStatusByte];
  m.rawHeader.assign(reinterpret_cast<const char*>(header), kSize);
  return m;
}

namespace {

// The whole messages numbered above high, which their index entries lead
// to, that start at a block from `from` on, into summary's indexedBehind,
// firstBehind, firstBehindBlock and lastBehind; whether there is one.
bool wholeIndexedFrom(FileHandle base, BaseSummary* summary, std::int64_t from) {
  summary->stoppedAt = from - kBlockSize;
  for (std::int64_t at = from; at + kBlockSize <= summary->fileLength; at += kBlockSize) {
    std::uint8_t header[kBlockSize];
    if (readAt(base, at, header, kBlockSize) != kBlockSize) break;
    MessageRecord m = decodeMessageHeader(header, static_cast<std::int32_t>(at / kBlockSize + 1));
    if ((m.active || m.killed) && m.blockCount >= 2 && m.number > summary->high &&
        at + static_cast<std::int64_t>(m.blockCount) * kBlockSize <= summary->fileLength &&
        std::abs(indexedBlock(*summary, m.number)) == m.block) {
      if (summary->indexedBehind++ == 0) {
        summary->firstBehind = m.number;
        summary->firstBehindBlock = m.block;
      }
      summary->lastBehind = m.number;
      at += static_cast<std::int64_t>(m.blockCount - 1) * kBlockSize;
    }
  }
  return summary->indexedBehind > 0;
}

// The walk: every message is a header block and its text blocks, from
// block 2 to the end of the file (or to where the base reads as rolled
// back), into `messages`; what ended it early in `summary`.
void walkMessages(FileHandle base, const std::map<std::int64_t, std::int64_t>& announcedAt, BaseSummary* summary,
                  std::vector<MessageRecord>* messages) {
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
      summary->wholeIndexedBehind = wholeIndexedFrom(base, summary, at + kBlockSize);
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
      summary->wholeIndexedBehind = wholeIndexedFrom(base, summary, at + kBlockSize);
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
    readExtendedHeaders(&m);
    if (m.extendedRead.truncated && m.cutShortAt == 0) {
      m.extendedRunsOn = recordRunsOn(base, at + kBlockSize + static_cast<std::int64_t>(textBytes),
                                       summary->fileLength, m);
    }
    messages->push_back(std::move(m));
    block += walked;
  }
  if (summary->walkProblem.empty() && summary->fileLength % kBlockSize != 0) {
    summary->walkProblem = "the file ends in a partial block of " +
                           std::to_string(summary->fileLength % kBlockSize) + " bytes";
  }
}

}  // namespace

bool readMessageBase(const std::string& path, BaseSummary* summary,
                     std::vector<MessageRecord>* messages, std::string* error) {
  *summary = BaseSummary();
  messages->clear();
  OsResult<FileHandle> opened = openReadOnly(path.c_str());
  FileHandle base = opened;
  if (base == kNoFile) {
    *error = path + ": " + opened.text();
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

  for (const IndexFormat& format : kIndexFormats) {
    if (!readIndex(path, format, summary, error)) {
      closeFile(base);
      return false;
    }
  }
  // The blocks the entries of the announced numbers name, each with its
  // number.
  std::map<std::int64_t, std::int64_t> announcedAt;
  std::int64_t slots = static_cast<std::int64_t>(std::max(summary->index.size(), summary->idx.size()));
  for (std::int64_t n = summary->low; n <= summary->high && n - summary->low < slots; ++n) {
    std::int64_t target = indexedBlock(*summary, n);
    if (target > 1) announcedAt.emplace(target, n);
  }
  walkMessages(base, announcedAt, summary, messages);
  closeFile(base);
  return true;
}

namespace inspect_parts {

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
  bool endsAsTail = summary.walkProblem.empty() ||
                    ((t.cutShort || summary.zeroBlock) && !summary.wholeIndexedBehind);
  // The writer looks for a tail only behind the message that the index
  // entry of high leads to, a header numbered high, killed or not (behind
  // the base header for high 0), and leaves the base alone without one: a
  // walk stopped in front of the last announced message (an announced
  // message gone to zeros) is damage, never a tail to cut.
  std::int64_t announcedEnd = summary.high == 0 ? kBlockSize : -1;
  if (summary.high != 0) {
    std::int64_t highBlock = std::abs(indexedBlock(summary, summary.high));
    for (const MessageRecord& m : messages) {
      if (m.block == highBlock && m.number == summary.high) {
        announcedEnd = (highBlock - 1 + m.blockCount) * kBlockSize;
        break;
      }
    }
  }
  bool behindHigh = t.start == announcedEnd;
  t.endsAsLeftover = oneCommit && endsAsTail && behindHigh;
  t.wholeBehind = t.count > 0 && endsAsTail && behindHigh;
  return t;
}

}  // namespace inspect_parts

TailFinding findTail(const BaseSummary& summary, const std::vector<MessageRecord>& messages) {
  inspect_parts::TailShape t = inspect_parts::shapeOfTail(summary, messages);
  TailFinding f;
  if (t.wholeBehind) {
    f.wholeMessages = static_cast<int>(t.count);
    f.firstNumber = messages[t.from].number;
    f.lastNumber = messages.back().number;
    for (std::size_t i = t.from; i < messages.size(); ++i) f.activeMessages += messages[i].active ? 1 : 0;
    std::set<std::int32_t> active;
    for (const MessageRecord& m : messages) {
      if (m.active && m.number >= summary.low && m.number <= f.lastNumber) active.insert(m.number);
    }
    f.activeAnnounced = static_cast<std::int64_t>(active.size());
    return f;
  }
  if (t.endsAsLeftover && t.start < summary.fileLength) f.cutAt = t.start;
  // A stop behind the last announced message: its entry leads in front of
  // the stop, or there is none.
  std::int64_t highBlock = summary.high >= summary.low ? std::abs(indexedBlock(summary, summary.high)) : 0;
  if (summary.wholeIndexedBehind && !summary.walkProblem.empty() && (highBlock - 1) * kBlockSize < summary.stoppedAt) {
    f.refusedAt = summary.stoppedAt;
  }
  return f;
}

}  // namespace velmora
