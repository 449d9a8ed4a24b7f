#include "msgbase/writer.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "front/exit.h"
#include "front/run_settings.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "msgbase/receipt.h"
#include "platform/files.h"
#include "platform/user_break.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

/// Lock attempts after the first before the writer gives up.
constexpr int kLockRetries = 30;

/// The longest base path the writer remembers, terminator included.
constexpr std::size_t kBasePathSize = 80;

/// Room for the index path: a base path, ".NDX" and the terminator.
constexpr std::size_t kIndexPathSize = 4096;

// The writer's state for the whole run.
FileHandle baseFile = kNoFile;
FileHandle indexFile = kNoFile;
char rememberedPath[kBasePathSize] = "";
bool rememberedPathComplete = true;
std::uint8_t baseHeader[base_header::kSize];
// One buffer for the message header and its text blocks, so the append is a
// single write: a run stopped between two writes would leave a header
// without its text.
std::uint8_t appendBuffer[message_header::kSize + kTextBufferSize];

void (*retryObserver)(int) = nullptr;

// A dry run writes nothing, so the base's header does not move on: the
// messages and blocks it has planned on the open base since the files were
// opened number the next one.
std::int32_t plannedMessages = 0;
std::int64_t plannedBlocks = 0;

// The base as this writer's last posting left it: its high message number
// and its length. A base found just so again ends with that message, and no
// interrupted posting can lie behind it; the look for one is left out.
std::int64_t postedHigh = -1;
std::int64_t postedLength = -1;

void closeBoth() {
  closeFile(baseFile);
  closeFile(indexFile);
  baseFile = kNoFile;
  indexFile = kNoFile;
  plannedMessages = 0;
  plannedBlocks = 0;
  postedHigh = -1;
  postedLength = -1;
}

bool samePath(const char* path) {
  return rememberedPathComplete && std::strcmp(path, rememberedPath) == 0;
}

void rememberPath(const char* path) {
  std::size_t length = path ? std::strlen(path) : 0;
  // A longer path is not kept; it then never compares equal, and every call
  // opens the files afresh, which is slower but right.
  rememberedPathComplete = length < kBasePathSize;
  std::size_t kept = rememberedPathComplete ? length : 0;
  std::memcpy(rememberedPath, path ? path : "", kept);
  rememberedPath[kept] = '\0';
}

void unlockBase() {
  // Also called under fast insert, where nothing is locked; a refusal then
  // means nothing.
  unlockRange(baseFile, base_header::kLockOffset, base_header::kLockLength);
}

// Ends the run on a failed write with the system's text. A write that fell
// short without an error number can only have run out of room.
[[noreturn]] void endOnWriteFailure(int errorNumber, bool locked) {
  if (locked) unlockBase();
  endRun(kExitDosError, systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC));
}

void openBoth(const char* basePath) {
  char indexPath[kIndexPathSize];
  std::size_t length = std::strlen(basePath);
  if (length + sizeof kIndexSuffix > sizeof indexPath) endRun(kExitMessageBase, basePath);
  std::memcpy(indexPath, basePath, length);
  std::memcpy(indexPath + length, kIndexSuffix, sizeof kIndexSuffix);
  if (!pathExists(basePath) || !pathExists(indexPath)) endRun(kExitListFile, basePath);
  // A dry run opens both as a posting run does, so that it meets the same
  // refusals; it never writes through them.
  baseFile = openReadWrite(basePath);
  indexFile = openReadWrite(indexPath);
  if (baseFile == kNoFile || indexFile == kNoFile) {
    // Present but not to be opened (a directory, no rights, no handles):
    // reported as the base that cannot be reached.
    closeBoth();
    rememberPath(nullptr);
    endRun(kExitMessageBase, basePath);
  }
}

void lockBase(const char* basePath) {
  for (int attempt = 1;; ++attempt) {
    if (lockRange(baseFile, base_header::kLockOffset, base_header::kLockLength)) return;
    // Any refusal counts as the base being in use.
    if (attempt > kLockRetries) endRun(kExitMessageBase, basePath);
    if (userBreakRequested()) endRun(kExitUserAbort);
    showLockNotice(attempt);
    if (retryObserver) retryObserver(attempt);
  }
}

// Where a posting that was stopped between its append and its header
// rewrite left its message: behind the last announced message (the one the
// index entry of `high` points at, or the BaseHeader when nothing is
// announced) the file holds exactly one more message, numbered high + 1,
// complete or cut short at a block boundary by the kill. Its offset, or -1
// when the file ends in anything else.
std::int64_t interruptedPostingAt(std::int64_t length, std::int64_t high, std::int64_t low) {
  std::int64_t end = kBlockSize;
  std::uint8_t block[message_header::kSize];
  if (high != 0) {
    if (high < low) return -1;
    std::uint8_t entry[kIndexEntrySize];
    if (readAt(indexFile, (high - low) * kIndexEntrySize, entry, sizeof entry) != kIndexEntrySize) return -1;
    std::int64_t at = (static_cast<std::int64_t>(mbfToLong(entry)) - 1) * kBlockSize;
    if (at < kBlockSize || at >= length) return -1;
    if (readAt(baseFile, at, block, sizeof block) != message_header::kSize) return -1;
    if (mbfToLong(block + message_header::kNumber) != high) return -1;
    end = at + static_cast<std::int64_t>(block[message_header::kBlockCount]) * kBlockSize;
  }
  if (end >= length) return -1;
  if (readAt(baseFile, end, block, sizeof block) != message_header::kSize) return -1;
  int blocks = block[message_header::kBlockCount];
  if (mbfToLong(block + message_header::kNumber) != high + 1 ||
      block[message_header::kActiveFlag] != message_header::kActive || blocks < 2 ||
      end + static_cast<std::int64_t>(blocks) * kBlockSize < length) {
    return -1;
  }
  return end;
}

}  // namespace

void setLockRetryObserverForTesting(void (*observer)(int retry)) { retryObserver = observer; }

std::int32_t postMessage(char* receiver, char* sender, const char* subject, const char* date,
                         const char* time, bool fastInsert, const char* basePath, char* text,
                         std::uint16_t textLength, bool receiverOnly, bool echo) {
  // 1. Files: both stay open for as long as the same base path is given.
  if (!basePath || !samePath(basePath)) {
    closeBoth();
    rememberPath(basePath);
  }
  if (!basePath) return 0;
  if (baseFile == kNoFile) openBoth(basePath);

  // The fill goes behind the text inside the caller's buffer of 63 blocks;
  // a longer text would not fit there nor in the append buffer.
  if (textLength > kMaxTextLength) endRun(kExitUnknown);

  // 2. The header, with the names upper-cased in the caller's strings too.
  upperCaseName(receiver);
  upperCaseName(sender);
  std::uint8_t* header = appendBuffer;
  buildMessageHeader(header, receiver, sender, subject, date, time, receiverOnly, echo);

  // 3. The text fill and the block count.
  int fill = textFill(textLength);
  std::memset(text + textLength, ' ', static_cast<std::size_t>(fill));
  int blockCount = blockCountFor(textLength);
  header[message_header::kBlockCount] = static_cast<std::uint8_t>(blockCount);
  std::size_t textBytes = static_cast<std::size_t>(blockCount - 1) * kBlockSize;
  std::memcpy(appendBuffer + message_header::kSize, text, textBytes);

  // 4. The lock on bytes 16-21, held until the BaseHeader is rewritten. A
  // dry run takes none: it changes nothing that another writer could meet.
  bool dryRun = runSettings.dryRun;
  bool locked = !fastInsert && !dryRun;
  if (locked) lockBase(basePath);

  // The length is taken under the lock: what other writers appended counts.
  // A base that is not whole blocks would get an index entry that misses its
  // header; nothing is written to one.
  // Found by a seek: a stat would make every later write update the inode.
  // Under fast insert no other program writes the base; one whose header
  // still announces this writer's last message as the last is as long as
  // that posting left it, and the seek is left out.
  std::int64_t length = -1;
  if (locked || postedLength < 0) {
    length = seekToEnd(baseFile);
    if (length < kBlockSize || length % kBlockSize != 0) {
      unlockBase();
      endRun(kExitMessageBase, basePath);
    }
  }

  // 5. The BaseHeader, read afresh for every message.
  if (readAt(baseFile, 0, baseHeader, sizeof baseHeader) != static_cast<long>(sizeof baseHeader)) {
    unlockBase();
    endRun(kExitMessageBase, basePath);
  }
  if (length < 0) {
    bool asPosted = mbfToLong(baseHeader + base_header::kHigh) == postedHigh;
    length = asPosted ? postedLength : seekToEnd(baseFile);
    if (length < kBlockSize || length % kBlockSize != 0) {
      unlockBase();
      endRun(kExitMessageBase, basePath);
    }
  }

  // 6. and 7. Numbering and the two header checks.
  std::int64_t number = static_cast<std::int64_t>(mbfToLong(baseHeader + base_header::kHigh)) + 1;
  if (dryRun) number += plannedMessages;
  if (number < 0 || number > kMaxMessageNumber) {
    unlockBase();
    endRun(kExitMessageBase, "Message Number questionable");
  }
  std::int64_t low = mbfToLong(baseHeader + base_header::kLow);
  // A negative low number comes from no board: it would put the index entry
  // up to 2 GiB into the index file (written out in full where the disk has
  // no sparse files). It, and an offset the index cannot hold in 32 bits,
  // mean a damaged header.
  std::int64_t indexOffset = (number - low) * kIndexEntrySize;
  if (low > number || low < 0 || indexOffset > INT32_MAX) {
    unlockBase();
    endRun(kExitMessageBase, "Bad Messagebase Header");
  }
  longToMbf(static_cast<std::int32_t>(number), header + message_header::kNumber);

  // A posting stopped after its append and before its header rewrite left
  // its message behind the last announced one, where no reader looks. The
  // new message takes its place, so no number is ever in the file twice.
  // A dry run plans its messages where the posting run would put them, and
  // removes nothing.
  std::int64_t high = number - 1 - (dryRun ? plannedMessages : 0);
  bool asLeft = high == postedHigh && length == postedLength;
  std::int64_t interrupted = asLeft ? -1 : interruptedPostingAt(length, high, low);
  if (interrupted > 0) {
    if (!dryRun) {
      errno = 0;
      if (!truncateFile(baseFile, interrupted)) endOnWriteFailure(errno, locked);
    }
    length = interrupted;
  }

  // 8. The index entry: the block the header lands in, one 4-byte write.
  std::int64_t block = length / kBlockSize + 1;
  if (dryRun) block += plannedBlocks;
  if (block > kMaxBlockNumber) {
    // The index could not record it exactly.
    unlockBase();
    endRun(kExitMessageBase, basePath);
  }
  if (dryRun) {
    ++plannedMessages;
    plannedBlocks += blockCount;
    writePlanLine(basePath, header, static_cast<std::int32_t>(block), textLength);
    errno = 0;
    return static_cast<std::int32_t>(number);
  }
  std::uint8_t entry[kIndexEntrySize];
  longToMbf(static_cast<std::int32_t>(block), entry);
  errno = 0;
  if (writeAt(indexFile, indexOffset, entry, sizeof entry) != static_cast<long>(sizeof entry)) {
    endOnWriteFailure(errno, locked);
  }

  // 9. The append: header and text in one write. A short one is cut back,
  // so the base stays whole blocks and the header never meets a torn message.
  std::size_t total = message_header::kSize + textBytes;
  errno = 0;
  if (writeAt(baseFile, length, appendBuffer, total) != static_cast<long>(total)) {
    int failure = errno;
    truncateFile(baseFile, length);
    endOnWriteFailure(failure, locked);
  }

  // 10. The BaseHeader announces the message only now.
  std::int64_t active = static_cast<std::int64_t>(mbfToLong(baseHeader + base_header::kActive)) + 1;
  if (active > INT32_MAX) active = INT32_MAX;
  longToMbf(static_cast<std::int32_t>(number), baseHeader + base_header::kHigh);
  longToMbf(static_cast<std::int32_t>(active), baseHeader + base_header::kActive);
  errno = 0;
  if (writeAt(baseFile, 0, baseHeader, sizeof baseHeader) != static_cast<long>(sizeof baseHeader)) {
    // Without the header the message is not there for anyone: take it back.
    int failure = errno;
    truncateFile(baseFile, length);
    endOnWriteFailure(failure, locked);
  }
  postedHigh = number;
  postedLength = length + static_cast<std::int64_t>(total);

  // 11. Unlock, then write both files out to the disk: an index entry lost
  // in a power failure would hide a message that the header announces.
  bool committed = true;
  int commitFailure = 0;
  if (locked) {
    unlockBase();
    errno = 0;
    committed = commitFile(baseFile) && commitFile(indexFile);
    commitFailure = errno;
  }
  // The message is in the base for every reader now, so it has its receipt
  // line even when the commit failed.
  writeReceipt(basePath, header, static_cast<std::int32_t>(block), textLength);
  if (!committed) endOnWriteFailure(commitFailure, false);
  if (userBreakRequested()) endRun(kExitUserAbort);

  // 12. A clean error number for whatever follows.
  errno = 0;
  return static_cast<std::int32_t>(number);
}

}  // namespace velmora
