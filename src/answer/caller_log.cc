#include "answer/caller_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "answer/body_limit.h"
#include "answer/header_index.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "core/failure.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/kept_file.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

// Logs are read in blocks of whole records, not a system call per record.
constexpr std::size_t kBlockRecords = 1024;
constexpr std::size_t kBlockSize = kBlockRecords * kCallerRecordSize;

// The records a capture's first read takes: its share of the body's room.
constexpr std::uint32_t kFirstTakeRecords = 128;
static_assert(kFirstTakeRecords <= kBlockRecords);

// The match count of one log: 0 outside a capture, 1 inside, 2 for the
// header that closes it.
struct Capture {
  int matchCount = 0;
};

// What a log read adds to and looks for: the body, the sender whose
// captures it takes, the ceiling of the records and the clean-up's setting;
// and what it works with, the reader's: its header index, its block of
// records and its record buffer (of kCallerRecordBufferSize bytes).
struct Take {
  MessageText& text;
  StatusScreen& screen;
  const char* sender;
  std::uint16_t ceiling;
  std::uint16_t limit;  // records are taken while the body holds fewer bytes
  bool alterLowAscii;
  HeaderIndex& index;
  char* block;
  char* record;
};

// Copies one record into the record buffer, zero-terminated; the bytes of a
// short last record that are not there read as zero.
void loadRecord(const Take& take, const char* bytes, std::size_t length) {
  std::memcpy(take.record, bytes, length);
  std::memset(take.record + length, 0, kCallerRecordSize + 1 - length);
}

// Takes the record in the record buffer into the body.
void takeRecord(const Take& take) {
  if (take.text.length >= take.limit) return;
  cleanLine(take.record, take.alterLowAscii, kCallerRecordBufferSize);
  appendBounded(take.text, take.record, take.ceiling);
}

// One record of a full read: gathers a header into the index, then does
// what the scan does with every record.
Status scanRecord(const Take& take, int log, std::uint32_t number, const char* bytes,
                  std::size_t length, Capture* capture) {
  bool header = isEntryHeader(bytes, length);
  bool starred = bytes[0] == '*';
  const char* name = nullptr;
  std::size_t nameLength = header ? entryHeaderName(bytes, length, &name) : 0;
  if (header) take.index.addLogHeader(log, number, starred, name, nameLength);

  if (starred && capture->matchCount == 0) return Status();
  if (header) {
    if (take.screen.logLineShown()) {
      loadRecord(take, bytes, length);
      VELMORA_TRY(take.screen.showLogLine(take.record));
    }
    if (nameBeginsWithSender(name, nameLength, take.sender)) ++capture->matchCount;
  }
  if (capture->matchCount != 0 && take.text.length < take.limit) {
    loadRecord(take, bytes, length);
    takeRecord(take);
  }
  if (capture->matchCount > 1) capture->matchCount = 0;
  return Status();
}

// Reads the whole log, takes the sender's captures, and keeps its headers
// for the next records when the log did not change while it was read. A
// read that fails is the failure of code 12: the entries behind it would be
// missing from a message that looks complete.
Status readWholeLog(const Take& take, int log, const char* path, FileHandle file,
                    const FileStamp* stamp) {
  take.index.beginLogIndex(log);
  Capture capture;
  std::uint32_t number = 0;
  std::int64_t bytesRead = 0;
  std::size_t carried = 0;  // the start of a record the last block cut off
  for (;;) {
    long n = readFile(file, take.block + carried, kBlockSize - carried);
    if (n < 0) {
      take.index.finishLogIndex(log, FileStamp{}, number, false);
      return Failure{kExitCallerLog, path};
    }
    if (n == 0) break;
    bytesRead += n;
    std::size_t available = carried + static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; at + kCallerRecordSize <= available; at += kCallerRecordSize) {
      Status scanned = scanRecord(take, log, number++, take.block + at, kCallerRecordSize, &capture);
      if (!scanned.ok()) {
        take.index.finishLogIndex(log, FileStamp{}, number, false);
        return scanned;
      }
    }
    carried = available - at;
    std::memmove(take.block, take.block + at, carried);
  }
  if (carried > 0) {
    Status scanned = scanRecord(take, log, number++, take.block, carried, &capture);
    if (!scanned.ok()) {
      take.index.finishLogIndex(log, FileStamp{}, number, false);
      return scanned;
    }
  }

  FileStamp after;
  bool complete = stamp != nullptr && bytesRead == stamp->length &&
                  readFileStamp(file, &after) && sameFileStamp(*stamp, after);
  take.index.finishLogIndex(log, complete ? *stamp : FileStamp{}, number, complete);
  return Status();
}

// Takes records first to last (inclusive) of an indexed log.
Status takeRange(const Take& take, const char* path, FileHandle file, const LogIndex& index,
                 std::uint32_t first, std::uint32_t last) {
  std::int64_t length = index.stamp.length;
  std::uint32_t number = first;
  // The body is full after a hundred or so records: the first read takes
  // about that many, and each further one twice as many, up to a block.
  std::uint32_t chunk = kFirstTakeRecords;
  while (number <= last && take.text.length < take.limit) {
    std::uint32_t records = last - number + 1;
    if (records > chunk) records = chunk;
    if (chunk < kBlockRecords) chunk *= 2;
    std::int64_t offset = static_cast<std::int64_t>(number) * kCallerRecordSize;
    std::int64_t wanted = static_cast<std::int64_t>(records) * kCallerRecordSize;
    if (offset + wanted > length) wanted = length - offset;
    if (wanted <= 0) return Status();
    long n = readAt(file, offset, take.block, static_cast<std::size_t>(wanted));
    if (n < 0) return Failure{kExitCallerLog, path};
    if (n == 0) return Status();
    for (std::size_t at = 0; at < static_cast<std::size_t>(n) && take.text.length < take.limit;
         at += kCallerRecordSize) {
      std::size_t size = static_cast<std::size_t>(n) - at;
      if (size > kCallerRecordSize) size = kCallerRecordSize;
      loadRecord(take, take.block + at, size);
      takeRecord(take);
    }
    if (static_cast<std::int64_t>(n) < wanted) return Status();  // the log shrank under us
    number += records;
  }
  return Status();
}

// The same result as reading the whole log, from its header index: the
// captures follow from the headers that name the sender, and only their
// records are read. Of the headers, the one a full read would show last is
// shown; the window holds one line, so it ends showing the same. Only the
// sender's own headers are visited: between two of them the match count
// stands still, so which header a full read shows there follows from the
// count and the stretch's last plain (not starred) header.
Status readIndexedLog(const Take& take, const char* path, FileHandle file, const LogIndex& index) {
  const HeaderEntry* entries = take.index.logIndexEntries(index);
  const std::uint32_t* matches = nullptr;
  std::uint32_t matchCount = take.index.findSenderEntries(index, take.sender, &matches);
  Capture capture;
  std::uint32_t opened = 0;
  std::int64_t lastShown = -1;
  std::uint32_t stretchStart = 0;  // the first entry not looked at yet
  // Entries stretchStart to end - 1 name someone else.
  auto passStretch = [&](std::uint32_t end) {
    if (end <= stretchStart) return;
    if (capture.matchCount != 0) {
      lastShown = entries[end - 1].record;
      return;
    }
    std::uint32_t plain = take.index.lastPlainEntry(index, end - 1);
    if (plain != kNoEntry && plain >= stretchStart) lastShown = entries[plain].record;
  };
  for (std::uint32_t m = 0; m < matchCount; ++m) {
    std::uint32_t at = matches[m];
    passStretch(at);
    stretchStart = at + 1;
    const HeaderEntry& entry = entries[at];
    if (entry.starred && capture.matchCount == 0) continue;
    lastShown = entry.record;
    if (capture.matchCount == 0) {
      capture.matchCount = 1;
      opened = entry.record;
    } else {
      VELMORA_TRY(takeRange(take, path, file, index, opened, entry.record));
      capture.matchCount = 0;
    }
  }
  passStretch(index.count);
  if (capture.matchCount != 0) {
    VELMORA_TRY(takeRange(take, path, file, index, opened, index.recordCount - 1));
  }
  // Without a screen the line is shown to no one, and not read.
  if (lastShown >= 0 && take.screen.logLineShown()) {
    std::int64_t offset = lastShown * static_cast<std::int64_t>(kCallerRecordSize);
    long n = readAt(file, offset, take.block, kCallerRecordSize);
    if (n < 0) return Failure{kExitCallerLog, path};
    if (n > 0) {
      loadRecord(take, take.block, static_cast<std::size_t>(n));
      VELMORA_TRY(take.screen.showLogLine(take.record));
    }
  }
  return Status();
}

}  // namespace

bool isEntryHeader(const char* record, std::size_t length) {
  if (length > kCallerRecordSize) length = kCallerRecordSize;
  return length > kHeaderColonOffset && record[kHeaderDashOffset] == '-' &&
         record[kHeaderColonOffset] == ':';
}

std::size_t entryHeaderName(const char* record, std::size_t length, const char** name) {
  if (length > kCallerRecordSize) length = kCallerRecordSize;
  *name = nullptr;
  std::size_t at = kHeaderNameOffset;
  while (at < length && static_cast<unsigned char>(record[at]) < 0x41) ++at;
  if (at >= length) return 0;
  *name = record + at;
  std::size_t end = at;
  while (end < length && record[end] != '\0') ++end;
  return end - at;
}

bool nameBeginsWithSender(const char* name, std::size_t nameLength, const char* sender) {
  std::size_t senderLength = std::strlen(sender);
  if (senderLength == 0 || name == nullptr || nameLength < senderLength) return false;
  return std::memcmp(name, sender, senderLength) == 0;
}

CallerLogs::CallerLogs() : block_(new char[kBlockSize]) {}
CallerLogs::~CallerLogs() = default;

Status CallerLogs::append(MessageText& text, StatusScreen& screen, const FileList& logs,
                          const char* sender, std::uint16_t ceiling, bool alterLowAscii,
                          std::uint16_t records) {
  // The message's extended header records stand in front of its text: the
  // records are taken that much less far.
  if (records > kCallerTakeLimit) records = kCallerTakeLimit;
  Take take{text,          screen, sender,        ceiling, static_cast<std::uint16_t>(kCallerTakeLimit - records),
            alterLowAscii, index_, block_.get(), record_};
  char separator[kSeparatorAsterisks + 2];
  std::memset(separator, '*', kSeparatorAsterisks);
  separator[kSeparatorAsterisks] = LineEnd;
  separator[kSeparatorAsterisks + 1] = '\0';
  appendBounded(text, separator, kBodyCeiling - records);

  for (int log = 0; log < logs.fileCount; ++log) {
    const char* path = logs.entries[log];
    screen.showFileName(path);
    FileStamp stamp;
    // The kept handle of the log if what `path` names is still the file it
    // was opened on, with its stamp; else the log opened afresh. Opened
    // first and only then, when that fails, looked for: a log that opens
    // exists, and the two look-ups of the path are saved.
    KeptFile* keptLog = log < kKeptLogs ? &kept_[log] : nullptr;
    FileHandle file = keptLog ? keptLog->take(path, KeptFile::Check::kPath, &stamp)
                              : openReadOnlyStamped(path, &stamp);
    bool kept = keptLog && keptLog->holds(file);
    if (file == kNoFile && !pathExists(path)) return Failure{kExitCallerLog, path, systemErrorText(ENOENT)};
    // A log that exists but cannot be opened adds nothing.
    if (file == kNoFile) continue;
    bool stamped = stamp.length >= 0;
    const LogIndex* index = stamped ? index_.findLogIndex(log, stamp) : nullptr;
    Status read;
    if (index) {
      read = readIndexedLog(take, path, file, *index);
    } else {
      // A full read goes from the start; a kept handle stands where the
      // last one ended.
      if (kept && !seekTo(file, 0)) {
        keptLog->close();
        continue;
      }
      ++fullReads_;
      read = readWholeLog(take, log, path, file, stamped ? &stamp : nullptr);
    }
    if (!read.ok()) {
      if (keptLog) {
        keptLog->drop(file);
      } else {
        closeFile(file);
      }
      return read;
    }
    if (keptLog) {
      keptLog->settle(file, path, stamp, false);
    } else {
      closeFile(file);
    }
  }
  return Status();
}

}  // namespace velmora
