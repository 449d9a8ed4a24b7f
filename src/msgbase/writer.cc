#include "msgbase/writer.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "front/exit.h"
#include "front/identity.h"
#include "front/run_settings.h"
#include "msgbase/base_lock.h"
#include "msgbase/format.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "msgbase/receipt.h"
#include "platform/cp437_case.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/status_screen.h"

namespace velmora {

namespace {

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
Journal* journal = nullptr;
char journalFailure[kMaxReceiptPath + 200];

[[noreturn]] void endOnJournal(int code, const char* reason) {
  std::snprintf(journalFailure, sizeof journalFailure, "VELMORA_JOURNAL=%s%s%s",
                journal->path().c_str(), reason ? ": " : "", reason ? reason : "");
  endRun(code, journalFailure);
}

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
  // A receipt line appended to the base or its index would damage it; the
  // two are known to be one file only now that both are open.
  if (receiptIsFile(baseFile) || receiptIsFile(indexFile)) {
    closeBoth();
    rememberPath(nullptr);
    endReceiptRefused();
  }
  if (journal && (journal->isFile(baseFile) || journal->isFile(indexFile))) {
    closeBoth();
    rememberPath(nullptr);
    endOnJournal(kExitFile, nullptr);
  }
}

// A run that draws no screen (cron, a batch log) says once per wait why
// it waits; on a drawn screen the lock notice says it.
void noteLockRetry(int retry) {
  if (retry == 1 && !screenIsDrawn()) std::fprintf(stderr, "%s: %s\n", kProgramName, kLockWaitText);
  if (retryObserver) retryObserver(retry);
}

void lockBase(const char* basePath) {
  if (lockBaseWithRetries(baseFile, noteLockRetry)) return;
  // A stop signal cuts the wait short; nothing of this message is written.
  if (stopRequested()) endRun(kExitUserAbort);
  endRun(kExitMessageBase, basePath);
}

// The header that the index entry of message `n` points at, read into
// `header`: its offset when the entry names a block inside the file whose
// header carries number n; -1 for anything else (no entry, an index too
// short, a zero entry, a killed message's negative entry, a block outside
// the file, a header of another number).
std::int64_t indexedHeaderAt(std::int64_t n, std::int64_t low, std::int64_t length,
                             std::uint8_t header[message_header::kSize]) {
  if (n < low) return -1;
  std::uint8_t entry[kIndexEntrySize];
  if (readAt(indexFile, (n - low) * kIndexEntrySize, entry, sizeof entry) != kIndexEntrySize) return -1;
  std::int64_t at = (static_cast<std::int64_t>(mbfToLong(entry)) - 1) * kBlockSize;
  if (at < kBlockSize || at >= length) return -1;
  if (readAt(baseFile, at, header, message_header::kSize) != message_header::kSize) return -1;
  if (mbfToLong(header + message_header::kNumber) != n) return -1;
  return at;
}

// Where the message whose header lies at `at` ends, by its block count.
std::int64_t messageEnd(std::int64_t at, const std::uint8_t header[message_header::kSize]) {
  return at + static_cast<std::int64_t>(header[message_header::kBlockCount]) * kBlockSize;
}

// Where a posting that was stopped between its append and its header
// rewrite left its message: behind the last announced message (which ends
// at `announcedEnd`) the file holds exactly one more message, numbered
// high + 1, complete or cut short at a block boundary by the kill. Its
// offset, or -1 when the file ends in anything else.
std::int64_t interruptedPostingAt(std::int64_t announcedEnd, std::int64_t length, std::int64_t high) {
  if (announcedEnd >= length) return -1;
  std::uint8_t block[message_header::kSize];
  if (readAt(baseFile, announcedEnd, block, sizeof block) != message_header::kSize) return -1;
  if (mbfToLong(block + message_header::kNumber) != high + 1 ||
      block[message_header::kActiveFlag] != message_header::kActive ||
      block[message_header::kBlockCount] < 2 || messageEnd(announcedEnd, block) < length) {
    return -1;
  }
  return announcedEnd;
}

[[noreturn]] void endOnBadHeader() {
  unlockBase();
  endRun(kExitMessageBase, "Bad Messagebase Header");
}

}  // namespace

void setLockRetryObserverForTesting(void (*observer)(int retry)) { retryObserver = observer; }

void setJournal(Journal* kept) { journal = kept; }

std::int32_t postMessage(char* receiver, char* sender, const char* subject, const char* date,
                         const char* time, bool fastInsert, const char* basePath, char* text,
                         std::uint16_t textLength, bool receiverOnly, bool echo) {
  // Both files stay open for as long as the same base path is given; another
  // path, or the closing call (no path), closes them.
  if (!basePath || !samePath(basePath)) {
    closeBoth();
    rememberPath(basePath);
  }
  if (!basePath) return 0;
  // After a stop signal nothing more is posted.
  if (stopRequested()) endRun(kExitUserAbort);
  if (baseFile == kNoFile) openBoth(basePath);

  // The fill goes behind the text inside the caller's buffer of 63 blocks;
  // a longer text would not fit there nor in the append buffer.
  if (textLength > kMaxTextLength) endRun(kExitUnknown);

  // The message header is built before the lock is taken, so the lock is
  // held only for the base's own reads and writes. The names are
  // upper-cased in the caller's strings too.
  upperCaseName(receiver);
  upperCaseName(sender);
  // UTF-8 text brings accented names; their letters with a capital in the
  // code page are upper-cased too.
  if (runSettings.utf8Text) {
    upperCaseCodePage437Name(receiver);
    upperCaseCodePage437Name(sender);
  }
  std::uint8_t* header = appendBuffer;
  buildMessageHeader(header, receiver, sender, subject, date, time, receiverOnly, echo);

  // The text gets its fill of spaces up to a whole block, and the header
  // the block count of header and text.
  int fill = textFill(textLength);
  std::memset(text + textLength, ' ', static_cast<std::size_t>(fill));
  int blockCount = blockCountFor(textLength);
  header[message_header::kBlockCount] = static_cast<std::uint8_t>(blockCount);
  std::size_t textBytes = static_cast<std::size_t>(blockCount - 1) * kBlockSize;
  std::memcpy(appendBuffer + message_header::kSize, text, textBytes);

  // A message the journal knows as committed to this base is left out.
  if (journal) {
    Journal::Verdict verdict = journal->check(basePath, messageSource, header);
    if (verdict == Journal::Verdict::kSkip) return 0;
    if (verdict == Journal::Verdict::kFailed) endRun(kExitFile, journal->failureText().c_str());
  }

  // The lock on bytes 16-21 is held from before the BaseHeader is read until
  // it is rewritten, so no other writer numbers or appends in between. A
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

  // The BaseHeader is read afresh for every message: other programs may
  // have posted since the last one.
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

  // The new message takes the high number plus one (in a dry run, plus the
  // messages planned before it); a number past 999,999 cannot be stored.
  std::int64_t number = static_cast<std::int64_t>(mbfToLong(baseHeader + base_header::kHigh)) + 1;
  if (dryRun) number += plannedMessages;
  if (number < 0 || number > kMaxMessageNumber) {
    unlockBase();
    endRun(kExitMessageBase, "Message Number questionable");
  }
  std::int64_t low = mbfToLong(baseHeader + base_header::kLow);
  // A low number above the new one leaves the new message no index slot. A
  // negative low number comes from no board: it would put the index entry
  // up to 2 GiB into the index file (written out in full where the disk has
  // no sparse files). It, and an offset the index cannot hold in 32 bits,
  // mean a damaged header.
  std::int64_t indexOffset = (number - low) * kIndexEntrySize;
  if (low > number || low < 0 || indexOffset > INT32_MAX) endOnBadHeader();
  longToMbf(static_cast<std::int32_t>(number), header + message_header::kNumber);

  // A posting stopped after its append and before its header rewrite left
  // its message behind the last announced one, where no reader looks. The
  // new message takes its place, so no number is ever in the file twice.
  // A dry run plans its messages where the posting run would put them, and
  // removes nothing. A base just as this writer's last posting left it ends
  // with that message, and the look is left out.
  // The look also meets a header set back by damage: the index entry of the
  // last announced message pointing at a message of that number that runs
  // past the end of the file (the file was cut inside it). Posting there
  // would put the new message inside that one's blocks.
  std::int64_t high = number - 1 - (dryRun ? plannedMessages : 0);
  bool asLeft = high == postedHigh && length == postedLength;
  std::int64_t interrupted = -1;
  std::uint8_t found[message_header::kSize];
  if (!asLeft) {
    std::int64_t announcedEnd = -1;
    if (high == 0) {
      announcedEnd = kBlockSize;
    } else {
      std::int64_t last = indexedHeaderAt(high, low, length, found);
      if (last > 0) {
        announcedEnd = messageEnd(last, found);
        if (announcedEnd > length) endOnBadHeader();
      }
    }
    if (announcedEnd > 0) interrupted = interruptedPostingAt(announcedEnd, length, high);
  }

  // A header whose high number was set back: the index slot the new message
  // is about to take already points at a whole message of that very number,
  // which the new entry would make unreachable. Only the stopped posting
  // found above may be replaced. Anything less certain (zero or killed
  // entries, an index shorter than high, an entry pointing at a message of
  // another number, as an old index a board no longer keeps up to date
  // leaves) is no proof of damage, and the posting goes on.
  std::int64_t taken = indexedHeaderAt(number, low, length, found);
  if (taken > 0 && taken != interrupted && found[message_header::kBlockCount] >= 2 &&
      messageEnd(taken, found) <= length &&
      (found[message_header::kActiveFlag] == message_header::kActive ||
       found[message_header::kActiveFlag] == message_header::kKilled)) {
    endOnBadHeader();
  }

  if (interrupted > 0) {
    if (!dryRun) {
      errno = 0;
      if (!truncateFile(baseFile, interrupted)) endOnWriteFailure(errno, locked);
    }
    length = interrupted;
  }

  // The index entry holds the block the header lands in, written with one
  // 4-byte write before the message: a reader never finds an announced
  // message without its entry.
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

  // Header and text go to the end of the base in one write. A short one is
  // cut back, so the base stays whole blocks and the header never meets a
  // torn message.
  std::size_t total = message_header::kSize + textBytes;
  errno = 0;
  if (writeAt(baseFile, length, appendBuffer, total) != static_cast<long>(total)) {
    int failure = errno;
    truncateFile(baseFile, length);
    endOnWriteFailure(failure, locked);
  }

  // Only now does the BaseHeader announce the message. A damaged active
  // count (2^31 or more) stays at the largest count rather than wrapping
  // round to a negative one.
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

  // Unlock, then write both files out to the disk: an index entry lost in a
  // power failure would hide a message that the header announces. Under
  // fast insert there is neither.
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
  // The journal names only what the disk holds: under fast insert, which
  // commits nothing, both files are written out first.
  if (journal) {
    errno = 0;
    if (!locked && !(commitFile(baseFile) && commitFile(indexFile))) endOnWriteFailure(errno, false);
    if (!journal->record(basePath, header, static_cast<std::int32_t>(block), textLength)) {
      endOnJournal(kExitDosError, journal->failureText().c_str());
    }
  }
  // A stop signal that came while this message was written lets it
  // complete, and then ends the run.
  if (stopRequested()) endRun(kExitUserAbort);

  // What follows starts with a clean error number.
  errno = 0;
  return static_cast<std::int32_t>(number);
}

}  // namespace velmora
