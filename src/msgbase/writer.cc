#include "msgbase/writer.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/exit.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "msgbase/receipt.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmora {

namespace {

Failure baseFailure(const char* text) { return Failure{kExitMessageBase, text}; }

}  // namespace

BaseWriter::BaseWriter(WriterOptions options) : options_(std::move(options)) {}

BaseWriter::~BaseWriter() { close(); }

void BaseWriter::close() {
  closeFile(baseFile_);
  indexes_.close();
  baseFile_ = kNoFile;
  plannedMessages_ = 0;
  plannedBlocks_ = 0;
  postedHigh_ = -1;
  postedLength_ = -1;
  path_.clear();
}

Status BaseWriter::open(const char* basePath) {
  // After a stop signal nothing more is posted.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  // The files stay open for as long as the same base path is given.
  if (baseFile_ != kNoFile && path_ == basePath) return Status();
  close();
  if (!pathExists(basePath)) return Failure{kExitListFile, basePath};
  // Each index that exists beside the base; neither is code 2 as a missing
  // base is.
  VELMORA_TRY(indexes_.open(basePath));
  // A dry run opens the files as a posting run does, so that it meets the
  // same refusals; it never writes through them.
  baseFile_ = openReadWrite(basePath);
  if (baseFile_ == kNoFile) {
    // Present but not to be opened (a directory, no rights, no handles):
    // reported as the base that cannot be reached.
    close();
    return baseFailure(basePath);
  }
  // A receipt or journal line appended to the base would damage it; the
  // files are known to be one only now that the base is open.
  if (receiptIsFile(baseFile_)) {
    close();
    return receiptRefused();
  }
  Journal* journal = options_.journal;
  if (journal && (journal->isFile(baseFile_) ||
                  indexes_.anyIs([journal](FileHandle f) { return journal->isFile(f); }))) {
    close();
    return journalFailure(kExitFile, nullptr);
  }
  path_ = basePath;
  return Status();
}

void BaseWriter::unlock() {
  // Also called under fast insert, where nothing is locked; a refusal then
  // means nothing.
  unlockRange(baseFile_, base_header::kLockOffset, base_header::kLockLength);
}

// A failed write, with the system's text. A write that fell short without
// an error number can only have run out of room.
Failure BaseWriter::writeFailure(int errorNumber, bool locked) {
  if (locked) unlock();
  return Failure{kExitDosError, systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC)};
}

Status BaseWriter::lock() {
  Result<bool> locked = lockBaseWithRetries(baseFile_, options_.lockNotice);
  VELMORA_TRY(locked);
  if (locked.value()) return Status();
  // A stop signal cuts the wait short; nothing of this message is written.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  return baseFailure(path_.c_str());
}

// The header that the index entry of message `n` points at, read into
// `header`: its offset when the entry names a block inside the file whose
// header carries number n; -1 for anything else (no entry, an index too
// short, a zero entry, a killed message's negative entry, a block outside
// the file, a header of another number). The entry is the .IDX's where the
// base has one: a 15.x board keeps it, and may have stopped keeping the
// .NDX up to date.
std::int64_t BaseWriter::indexedHeaderAt(std::int64_t n, std::int64_t low, std::int64_t length,
                                         std::uint8_t header[message_header::kSize]) {
  std::int64_t at = (indexes_.blockOf(n, low) - 1) * kBlockSize;
  if (at < kBlockSize || at >= length) return -1;
  if (readAt(baseFile_, at, header, message_header::kSize) != message_header::kSize) return -1;
  if (mbfToLong(header + message_header::kNumber) != n) return -1;
  return at;
}

namespace {

// Where the message whose header lies at `at` ends, by its block count.
std::int64_t messageEnd(std::int64_t at, const std::uint8_t header[message_header::kSize]) {
  return at + static_cast<std::int64_t>(header[message_header::kBlockCount]) * kBlockSize;
}

}  // namespace

// Where a posting that was stopped between its append and its header
// rewrite left its message: behind the last announced message (which ends
// at `announcedEnd`) the file holds exactly one more message, numbered
// high + 1, complete or cut short at a block boundary by the kill. Its
// offset, or -1 when the file ends in anything else.
std::int64_t BaseWriter::interruptedPostingAt(std::int64_t announcedEnd, std::int64_t length,
                                              std::int64_t high) {
  if (announcedEnd >= length) return -1;
  std::uint8_t block[message_header::kSize];
  if (readAt(baseFile_, announcedEnd, block, sizeof block) != message_header::kSize) return -1;
  if (mbfToLong(block + message_header::kNumber) != high + 1 ||
      block[message_header::kActiveFlag] != message_header::kActive ||
      block[message_header::kBlockCount] < 2 || messageEnd(announcedEnd, block) < length) {
    return -1;
  }
  return announcedEnd;
}

Failure BaseWriter::journalFailure(int code, const char* reason) {
  std::string text = "VELMORA_JOURNAL=" + options_.journal->path();
  if (reason) text = text + ": " + reason;
  return Failure{code, text};
}

Failure BaseWriter::badHeader() {
  unlock();
  return baseFailure("Bad Messagebase Header");
}

Result<std::int32_t> BaseWriter::post(const Message& message) {
  const char* basePath = path_.c_str();
  // After a stop signal nothing more is posted.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  if (baseFile_ == kNoFile) return baseFailure(basePath);
  std::uint16_t textLength = message.text.length;
  // The fill goes behind the text inside the append buffer of 63 blocks; a
  // longer text would not fit there.
  if (textLength > kMaxTextLength) return Failure{kExitUnknown, ""};

  // The header, with the names upper-cased into it.
  std::uint8_t* header = appendBuffer_;
  buildMessageHeader(header, message.receiver, message.sender, message.subject, message.date,
                     message.time, message.receiverOnly, message.echo);

  // The text, its fill and the block count.
  int fill = textFill(textLength);
  int blockCount = blockCountFor(textLength);
  header[message_header::kBlockCount] = static_cast<std::uint8_t>(blockCount);
  std::size_t textBytes = static_cast<std::size_t>(blockCount - 1) * kBlockSize;
  std::uint8_t* text = appendBuffer_ + message_header::kSize;
  if (textLength > 0) std::memcpy(text, message.text.bytes, textLength);
  std::memset(text + textLength, ' ', static_cast<std::size_t>(fill));

  // A message the journal knows as committed to this base is left out.
  Journal* journal = options_.journal;
  if (journal) {
    Journal::Verdict verdict = journal->check(basePath, message.source, header);
    if (verdict == Journal::Verdict::kSkip) return 0;
    if (verdict == Journal::Verdict::kFailed) return Failure{kExitFile, journal->failureText()};
  }

  // The lock on bytes 16-21, held until the BaseHeader is rewritten. A
  // dry run takes none: it changes nothing that another writer could meet.
  bool dryRun = options_.dryRun;
  bool locked = !options_.fastInsert && !dryRun;
  if (locked) VELMORA_TRY(lock());

  // The length is taken under the lock: what other writers appended counts.
  // A base that is not whole blocks would get an index entry that misses its
  // header; nothing is written to one.
  // Found by a seek: a stat would make every later write update the inode.
  // Under fast insert no other program writes the base; one whose header
  // still announces this writer's last message as the last is as long as
  // that posting left it, and the seek is left out.
  std::int64_t length = -1;
  if (locked || postedLength_ < 0) {
    length = seekToEnd(baseFile_);
    if (length < kBlockSize || length % kBlockSize != 0) {
      unlock();
      return baseFailure(basePath);
    }
  }

  // The BaseHeader, read afresh for every message.
  if (readAt(baseFile_, 0, baseHeader_, sizeof baseHeader_) != static_cast<long>(sizeof baseHeader_)) {
    unlock();
    return baseFailure(basePath);
  }
  if (length < 0) {
    bool asPosted = mbfToLong(baseHeader_ + base_header::kHigh) == postedHigh_;
    length = asPosted ? postedLength_ : seekToEnd(baseFile_);
    if (length < kBlockSize || length % kBlockSize != 0) {
      unlock();
      return baseFailure(basePath);
    }
  }

  // The number, and the two checks of the header it comes from.
  std::int64_t number = static_cast<std::int64_t>(mbfToLong(baseHeader_ + base_header::kHigh)) + 1;
  if (dryRun) number += plannedMessages_;
  if (number < 0 || number > kMaxMessageNumber) {
    unlock();
    return baseFailure("Message Number questionable");
  }
  std::int64_t low = mbfToLong(baseHeader_ + base_header::kLow);
  // A low number above the new one leaves the new message no index slot. A
  // negative low number comes from no board: it would put the index entry
  // up to 2 GiB into the index file (written out in full where the disk has
  // no sparse files). It, and an offset the index cannot hold in 32 bits,
  // mean a damaged header.
  std::int64_t indexOffset = (number - low) * kIndexEntrySize;
  if (low > number || low < 0 || indexOffset > INT32_MAX) return badHeader();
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
  std::int64_t high = number - 1 - (dryRun ? plannedMessages_ : 0);
  bool asLeft = high == postedHigh_ && length == postedLength_;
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
        if (announcedEnd > length) return badHeader();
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
    return badHeader();
  }
  if (interrupted > 0) {
    if (!dryRun) {
      errno = 0;
      if (!truncateFile(baseFile_, interrupted)) return writeFailure(errno, locked);
    }
    length = interrupted;
  }

  // The index entries: the block the header lands in, one write into each
  // index the base has.
  std::int64_t block = length / kBlockSize + 1;
  if (dryRun) block += plannedBlocks_;
  if (block > kMaxBlockNumber) {
    // The index could not record it exactly.
    unlock();
    return baseFailure(basePath);
  }
  if (dryRun) {
    ++plannedMessages_;
    plannedBlocks_ += blockCount;
    VELMORA_TRY(writePlanLine(basePath, header, static_cast<std::int32_t>(block), textLength,
                              message.source));
    errno = 0;
    return static_cast<std::int32_t>(number);
  }
  IndexEntry entry{static_cast<std::int32_t>(block), header};
  Status indexed = indexes_.writeEntries(low, number, {&entry, 1});
  if (!indexed.ok()) {
    if (locked) unlock();
    return indexed.failure();
  }

  // The append: header and text in one write. A short one is cut back, so
  // the base stays whole blocks and the header never meets a torn message.
  std::size_t total = message_header::kSize + textBytes;
  errno = 0;
  if (writeAt(baseFile_, length, appendBuffer_, total) != static_cast<long>(total)) {
    int failure = errno;
    truncateFile(baseFile_, length);
    indexes_.cutBack();
    return writeFailure(failure, locked);
  }

  // Only now does the BaseHeader announce the message. A damaged active
  // count (2^31 or more) stays at the largest count rather than wrapping
  // round to a negative one.
  std::int64_t active = static_cast<std::int64_t>(mbfToLong(baseHeader_ + base_header::kActive)) + 1;
  if (active > INT32_MAX) active = INT32_MAX;
  longToMbf(static_cast<std::int32_t>(number), baseHeader_ + base_header::kHigh);
  longToMbf(static_cast<std::int32_t>(active), baseHeader_ + base_header::kActive);
  errno = 0;
  if (writeAt(baseFile_, 0, baseHeader_, sizeof baseHeader_) != static_cast<long>(sizeof baseHeader_)) {
    // Without the header the message is not there for anyone: take it back.
    int failure = errno;
    truncateFile(baseFile_, length);
    indexes_.cutBack();
    return writeFailure(failure, locked);
  }
  postedHigh_ = number;
  postedLength_ = length + static_cast<std::int64_t>(total);

  // Unlock, then write the base and its indexes out to the disk: an index
  // entry lost in a power failure would hide a message that the header
  // announces.
  bool committed = true;
  int commitFailure = 0;
  if (locked) {
    unlock();
    errno = 0;
    committed = commitFile(baseFile_) && indexes_.flush();
    commitFailure = errno;
  }
  // The message is in the base for every reader now, so it has its receipt
  // line even when the commit failed.
  VELMORA_TRY(writeReceipt(basePath, header, static_cast<std::int32_t>(block), textLength,
                           message.source));
  if (!committed) return writeFailure(commitFailure, false);
  // The journal names only what the disk holds: under fast insert, which
  // commits nothing, the base and its indexes are written out first.
  if (journal) {
    errno = 0;
    if (!locked && !(commitFile(baseFile_) && indexes_.flush())) {
      return writeFailure(errno, false);
    }
    if (!journal->record(basePath, header, static_cast<std::int32_t>(block), textLength,
                         message.source)) {
      return journalFailure(kExitDosError, journal->failureText().c_str());
    }
  }
  // A stop signal that came while this message was written lets it
  // complete, and then ends the run.
  if (stopRequested()) return Failure{kExitUserAbort, ""};

  // A clean error number for whatever follows.
  errno = 0;
  return static_cast<std::int32_t>(number);
}

}  // namespace velmora
