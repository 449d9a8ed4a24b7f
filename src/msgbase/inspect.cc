#include "msgbase/inspect.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>

#include "msgbase/format.h"
#include "msgbase/mbf.h"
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

  return true;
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
  if (!summary.walkProblem.empty()) {
    // What a posting stopped in the middle of its write leaves: the next
    // number, last in the file, cut at a block boundary.
    bool cutShort = summary.cutShortNumber != 0 && summary.fileLength % kBlockSize == 0 &&
                    static_cast<std::int64_t>(summary.cutShortNumber) ==
                        static_cast<std::int64_t>(summary.high) + 1;
    if (cutShort) {
      warning(summary.walkProblem + " (a posting interrupted in the middle of its write)");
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
      // A posting that appended its message but never rewrote the header
      // leaves exactly this: the next number, last in the file, complete.
      bool interrupted = i + 1 == messages.size() &&
                         static_cast<std::int64_t>(m.number) == static_cast<std::int64_t>(summary.high) + 1 &&
                         summary.walkProblem.empty();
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
  return findings;
}

std::string formatListLine(const MessageRecord& m) {
  char number[32];
  std::snprintf(number, sizeof number, "%7d %7d  ", m.number, m.block);
  std::string line = number;
  line += padded(m.date, 8) + " " + padded(m.time, 5) + "  ";
  line += padded(m.receiver, 25) + "  " + padded(m.sender, 25) + "  " + padded(m.subject, 25);
  line += "  [";
  line += (static_cast<unsigned char>(m.status) < 0x20) ? '.' : m.status;
  line += "]";
  line += m.receiverOnly() ? " private" : " public";
  if (m.echo) line += " echo";
  if (m.killed) line += " killed";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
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
