#include "msgbase/writer.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/exit.h"
#include "msgbase/attachment.h"
#include "msgbase/base_lock.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "msgbase/message_header.h"
#include "msgbase/posting_watch.h"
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
  dropAttachments(0, queuedCount_);
  closeFile(baseFile_);
  indexes_.close();
  record_.close();
  baseFile_ = kNoFile;
  plannedMessages_ = 0;
  plannedBlocks_ = 0;
  postedHigh_ = -1;
  postedLength_ = -1;
  queuedCount_ = 0;
  queuedBytes_ = 0;
  path_.clear();
}

Status BaseWriter::open(const char* basePath) {
  // After a stop signal nothing more is posted.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  // The files stay open for as long as the same base path is given.
  if (baseFile_ != kNoFile && path_ == basePath) return Status();
  // What is queued belongs to the base open now.
  VELMORA_TRY(commit());
  close();
  if (!pathExists(basePath)) return Failure{options_.missingBaseCode, basePath, systemErrorText(ENOENT)};
  // Each index that exists beside the base; neither is code 2 as a missing
  // base is.
  VELMORA_TRY(indexes_.open(basePath, options_.receipt));
  // A dry run opens the files as a posting run does, so that it meets the
  // same refusals; it never writes through them.
  bool inUse = false;
  Result<OsResult<FileHandle>> opened = openBaseWithRetries(basePath, options_.lockNotice, &inUse);
  if (!opened.ok()) {
    close();
    return opened.failure();
  }
  baseFile_ = opened.value();
  if (baseFile_ == kNoFile) {
    int failure = opened.value().error();
    close();
    if (stopRequested()) return Failure{kExitUserAbort, ""};
    // Held open by a program that denies writing through every retry: the
    // cause says so, for the run's log.
    if (inUse) return withCause(baseFailure(basePath), "in use by another program, which denies writing");
    // Present but not to be opened (a directory, no rights, no handles):
    // reported as the base that cannot be reached.
    return withCause(baseFailure(basePath), systemErrorText(failure));
  }
  // An index that is the base itself, or one file under both index names
  // (a link in place of an index), would take index entries into the
  // base's header and blocks, or one index's into the other's records.
  if (indexes_.anyIs([this](FileHandle index) { return isSameFile(index, baseFile_); }) ||
      indexes_.bothAreOneFile()) {
    close();
    return baseFailure(basePath);
  }
  // A receipt or journal line appended to the base would damage it; the
  // files are known to be one only now that the base is open.
  if (options_.receipt && options_.receipt->isFile(baseFile_)) {
    close();
    return options_.receipt->refused();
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

// A failed write, with the system's text (wroteAll gives a write that fell
// short without a reason the reason of running out of room).
Failure BaseWriter::writeFailure(const OsStatus& failed) { return Failure{kExitDosError, failed.text()}; }

Status BaseWriter::lock(HeldBaseLock& held) {
  Result<bool> locked = held.take(baseFile_, options_.lockNotice);
  VELMORA_TRY(locked);
  if (locked.value()) return Status();
  // A stop signal cuts the wait short; nothing of this message is written.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  return withCause(baseFailure(path_.c_str()), "locked by another program");
}

// The header that the index entry of message `n` points at, read into
// `header`: its offset when the entry names a block inside the file whose
// header carries number n; -1 for anything else (no entry, an index too
// short, a zero entry, a killed message's negative entry, a block outside
// the file, a header of another number); with `killedToo` a killed
// message's negative entry leads to its header as well. The entry is the
// .IDX's where the base has one: a 15.x board keeps it, and may have stopped
// keeping the .NDX up to date.
std::int64_t BaseWriter::indexedHeaderAt(std::int64_t n, std::int64_t low, std::int64_t length,
                                         std::uint8_t header[message_header::kSize], bool killedToo) {
  std::int64_t at = (indexes_.blockOf(n, low, killedToo) - 1) * kBlockSize;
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

// Whether the index slots agree with the header's low number. A low number
// raised or lowered by damage moves every slot, and the new entries would
// overwrite another message's. Where the base has an .IDX, its records carry
// their messages' numbers (a killed message's too): the record in the slot
// of the high number carries that number, and the slot the first new
// message is about to fill holds no other message's. A .NDX alone carries
// no numbers, and the board keeps it up to date: the entry in the high
// number's slot, where it names a block inside the file (a killed message's
// too), must lead to a header of that number, and the entry in the slot to
// fill must not lead to a whole message numbered up to high: one the header
// announces has a slot of its own, and one below low cannot stand in a slot
// above high (a board that raises low rewrites its index). A zero entry,
// one beyond the file, or one that leads to a message above high (a
// stopped posting's) proves nothing, unless the message is of another
// number and the slot beside it leads to the message numbered beside that
// one: then the slots run in step with the messages, only shifted against
// the header's low, and the new entry would overwrite the one entry that
// leads to a whole message. The entry in low's slot, where it leads to a
// whole message, must lead to the one numbered low. Nothing is asked of the
// high number or of low when no message lies at or above low (high 0 of an
// empty base, or below low).
bool BaseWriter::indexSlotsMatch(std::int64_t high, std::int64_t low, std::int64_t first, std::int64_t length) {
  bool highInSlots = high >= low && high > 0;
  if (!indexes_.carriesNumbers()) {
    if (highInSlots) {
      std::uint8_t header[message_header::kSize];
      std::int64_t at = (indexes_.blockOf(high, low, true) - 1) * kBlockSize;
      if (at >= kBlockSize && at < length && indexedHeaderAt(high, low, length, header, true) != at) return false;
      // Low's slot likewise, where it leads to a whole message: a low set
      // down by damage leaves high's slot empty, and only the first
      // slots, each leading to the message numbered above its own, show it.
      std::int64_t first = wholeMessageInSlot(low, low, length);
      if (first >= 0 && first != low) return false;
    }
  } else if (highInSlots && indexes_.idxNumberAt(high, low) != high) {
    return false;
  }
  return slotFreeFor(first, high, low, length, -1);
}

// Whether the index slot of message `n` may take its entry: it holds no
// other message's. An .IDX record carries its number: one of another
// number is another message's. A .NDX entry is another message's when it
// leads to a whole message of another number (before `cutFrom`, where a
// stopped commit's tail begins, when that is not -1) numbered up to high,
// or above high with the slot beside it leading, in step, to the message
// numbered beside that one. Every message of a commit is asked, not only
// the first: damage that hides the first slot's evidence (an entry that
// leads nowhere) must not let the second one overwrite a message's entry.
bool BaseWriter::slotFreeFor(std::int64_t n, std::int64_t high, std::int64_t low, std::int64_t length,
                             std::int64_t cutFrom) {
  if (indexes_.carriesNumbers()) {
    std::int64_t filling = indexes_.idxNumberAt(n, low);
    return filling <= 0 || filling == n;
  }
  std::int64_t at = -1;
  std::int64_t number = wholeMessageInSlot(n, low, length, &at);
  if (number < 0 || number == n || (cutFrom > 0 && at >= cutFrom)) return true;
  if (number <= high) return false;
  std::int64_t shift = number - n;
  return wholeMessageInSlot(n - 1, low, length) != n - 1 + shift &&
         wholeMessageInSlot(n + 1, low, length) != n + 1 + shift;
}

// The number of the whole message (active or killed, its blocks inside
// the file) that the .NDX slot of message `n` leads to, or -1 for none;
// its offset in `*offset` when given.
std::int64_t BaseWriter::wholeMessageInSlot(std::int64_t n, std::int64_t low, std::int64_t length,
                                            std::int64_t* offset) {
  std::uint8_t header[message_header::kSize];
  std::int64_t at = (indexes_.blockOf(n, low, true) - 1) * kBlockSize;
  if (at < kBlockSize || at >= length || readAt(baseFile_, at, header, sizeof header) != message_header::kSize) {
    return -1;
  }
  bool message = (header[message_header::kActiveFlag] == message_header::kActive ||
                  header[message_header::kActiveFlag] == message_header::kKilled) &&
                 header[message_header::kBlockCount] >= 2 && messageEnd(at, header) <= length;
  if (!message) return -1;
  if (offset) *offset = at;
  return mbfToLong(header + message_header::kNumber);
}

namespace {

bool allZero(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

// Where a commit that was stopped between its append and its header rewrite
// left its messages: behind the last announced message (which ends at
// `announcedEnd`) the file holds no more than one commit appends, numbered
// high + 1, high + 2, ... in order, the last one complete or cut short at a
// block boundary by the kill. A commit writes its index entries before its
// append, so a tail of several complete messages counts only when the index
// entry of each points at it: a header set back by damage behind messages that the
// index does not lead to is not taken for one. After a power failure the
// blocks that never reached the disk read as zeros: from a whole block of
// zeros on, the rest of the tail is taken as that commit's too (neither this
// writer nor the board ever writes such a block). The tail's offset, or -1
// when the file ends in anything else; `complete` receives how many whole
// messages it holds. Complete messages, each with its index entry pointing
// at it, look on disk just like the messages a header set back by damage
// stops announcing: only the commit record tells the two apart, and
// without one they are never cut.
// Whether a whole message numbered above `high`, whose index entry points
// at it, starts at any block from `from` to the end of the file: one a
// damaged header in front of it (a block count run past the end, a block of
// zeros) would otherwise take into the cut of a stopped commit's tail.
bool BaseWriter::wholeIndexedMessageFrom(std::int64_t from, std::int64_t length, std::int64_t high,
                                         std::int64_t low) {
  for (std::int64_t at = from; at + kBlockSize <= length; at += kBlockSize) {
    std::uint8_t block[message_header::kSize];
    if (readAt(baseFile_, at, block, sizeof block) != message_header::kSize) return true;
    std::int64_t number = mbfToLong(block + message_header::kNumber);
    bool header = (block[message_header::kActiveFlag] == message_header::kActive ||
                   block[message_header::kActiveFlag] == message_header::kKilled) &&
                  block[message_header::kBlockCount] >= 2 && number > high;
    if (header && messageEnd(at, block) <= length && indexes_.blockOf(number, low, true) == at / kBlockSize + 1) {
      return true;
    }
  }
  return false;
}

std::int64_t BaseWriter::leftoverAt(std::int64_t announcedEnd, std::int64_t length, std::int64_t high,
                                    std::int64_t low, int* complete) {
  *complete = 0;
  if (announcedEnd >= length || !fitsOneCommit(0, length - announcedEnd)) return -1;
  std::int64_t at = announcedEnd;
  std::int64_t next = high + 1;
  int whole = 0;
  bool indexed = true;
  while (at < length) {
    std::uint8_t block[message_header::kSize];
    if (readAt(baseFile_, at, block, sizeof block) != message_header::kSize) return -1;
    if (allZero(block, sizeof block)) {
      // What follows the zeros is cut with them, unless a whole message
      // its index leads to stands there.
      if (wholeIndexedMessageFrom(at + kBlockSize, length, high, low)) ++whole;
      break;
    }
    if (!fitsOneCommit(next - high, 0) ||
        mbfToLong(block + message_header::kNumber) != next ||
        block[message_header::kActiveFlag] != message_header::kActive ||
        block[message_header::kBlockCount] < 2) {
      return -1;
    }
    std::int64_t end = messageEnd(at, block);
    if (end <= length) {
      ++whole;
      if (indexes_.blockOf(next, low) != at / kBlockSize + 1) indexed = false;
    } else if (wholeIndexedMessageFrom(at + kBlockSize, length, high, low)) {
      // A block count that runs past the end over whole messages is damage,
      // not a message the kill cut short: they are not cut.
      ++whole;
      break;
    }
    at = end;
    ++next;
  }
  if (whole > 0 && !indexed) return -1;
  *complete = whole;
  return announcedEnd;
}

// The commit record beside the open base, read under the lock: a commit in
// progress whose high number is still `high` is rolled back (base and
// indexes written out to the disk after it when the commit is locked) and
// its offset, the base's length before it, goes to `rolledBackTo`; one of
// another high number, after whose stop the header was rewritten or the
// board posted, is only marked clean. A dry run changes nothing: the
// offset tells it where its messages would go. A record file that is the
// base or one of its indexes is refused.
Status BaseWriter::rollBackStopped(std::int64_t high, bool locked, std::int64_t* rolledBackTo) {
  *rolledBackTo = -1;
  RecordedCommit stopped;
  Result<bool> found = record_.findInProgress(path_.c_str(), &stopped);
  VELMORA_TRY(found);
  if (record_.is(baseFile_) || indexes_.anyIs([this](FileHandle f) { return record_.is(f); })) {
    return baseFailure(path_.c_str());
  }
  // Nor may the receipt or the journal be the record: their lines and the
  // record would spoil each other.
  FileHandle recordFile = record_.handle();
  if (recordFile != kNoFile && options_.receipt && options_.receipt->isFile(recordFile)) {
    return options_.receipt->refused();
  }
  if (recordFile != kNoFile && options_.journal && options_.journal->isFile(recordFile)) {
    return journalFailure(kExitFile, nullptr);
  }
  if (!found.value()) return Status();
  // A stopped commit only ever made the base longer: a base shorter than its
  // record's length is another one (made anew beside an old record).
  if (stopped.highBefore != high || seekToEnd(baseFile_) < stopped.baseLength) {
    if (!options_.dryRun) record_.markClean();
    return Status();
  }
  *rolledBackTo = stopped.baseLength;
  if (options_.dryRun) return Status();
  OsStatus rolledBack = rollBackCommit(baseFile_, indexes_, stopped, locked);
  if (!rolledBack.ok()) return writeFailure(rolledBack);
  record_.markClean();
  *rolledBackTo = seekToEnd(baseFile_);
  return Status();
}

Failure BaseWriter::journalFailure(int code, const char* reason) {
  std::string text = "VELMORA_JOURNAL=" + options_.journal->path();
  if (reason) text = text + ": " + reason;
  return Failure{code, text};
}

// A commit that fails after its record was written: base and indexes are
// taken back as the record says (written out to the disk when locked), and
// only then is the record marked clean; a take-back that fails leaves it in
// progress for the next writer.
void BaseWriter::rollBack(bool locked) {
  if (rollBackCommit(baseFile_, indexes_, recorded_, locked).ok()) record_.markClean();
}

// The same for a step that failed for `failed`: the failure is that first
// one's, whatever the take-back met.
Failure BaseWriter::takeBack(const OsStatus& failed, bool locked) {
  rollBack(locked);
  return writeFailure(failed);
}

bool BaseWriter::headerNumbersAreCounts() const {
  return mbfIsCount(baseHeader_ + base_header::kHigh) && mbfIsCount(baseHeader_ + base_header::kLow) &&
         mbfIsCount(baseHeader_ + base_header::kActive);
}

// Whether the base holds the message a journal line names: its number
// announced by the header as it is now, a header of that number at the
// line's block, and the message stored there the same as the line's digest
// (a line without one: the header active or killed); and whether that
// message is the one with `names` (its sender and subject as stored: two
// input files of the same content and last-write time share a key).
bool BaseWriter::holdsMessage(const JournalLineFacts& line, const MessageNames& names) {
  using namespace message_header;
  std::uint8_t base[base_header::kSize];
  if (readAt(baseFile_, 0, base, sizeof base) != static_cast<long>(sizeof base)) return false;
  if (line.number < 1 || line.number > mbfToLong(base + base_header::kHigh)) return false;
  if (line.block < 2 || line.block > kMaxBlockNumber) return false;
  std::int64_t at = (line.block - 1) * kBlockSize;
  std::uint8_t message[kBlockSize * (kMaxTextBlocks + 1)];
  if (readAt(baseFile_, at, message, kSize) != kSize) return false;
  if (mbfToLong(message + kNumber) != line.number) return false;
  int blocks = message[kBlockCount];
  bool counted = blocks >= 2 && blocks <= kMaxTextBlocks + 1;
  long size = counted ? static_cast<long>(blocks) * kBlockSize : kSize;
  long got = kSize;
  if (line.stored.empty()) {
    if (message[kActiveFlag] != kActive && message[kActiveFlag] != kKilled) return false;
    // The records are read where they are there; the line asks no more.
    if (counted) got = readAt(baseFile_, at, message, static_cast<std::size_t>(size));
    if (got < kSize) return false;
  } else {
    if (!counted) return false;
    if (readAt(baseFile_, at, message, static_cast<std::size_t>(size)) != size) return false;
    char stored[kDigestHexSize];
    storedDigest(message, static_cast<std::size_t>(size), stored);
    if (line.stored != stored) return false;
    got = size;
  }
  StoredRecords records{message + kSize, static_cast<std::size_t>(got - kSize)};
  return sameMessageNames(messageNamesOf(message, records), names);
}

// Leaves out of the first `count` queued messages those that another run
// sharing the journal posted since they were queued, moving the others
// together in the commit buffer; the number left.
std::size_t BaseWriter::leaveOutJournaled(std::size_t count) {
  Journal* journal = options_.journal;
  std::size_t kept = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Queued& message = queued_[i];
    std::size_t size = static_cast<std::size_t>(message.blockCount) * kBlockSize;
    // Its names are read only for a line of its key.
    const std::uint8_t* header = commitBuffer_.get() + message.at;
    auto holds = [this, header, &message](const JournalLineFacts& line) {
      StoredRecords records{header + message_header::kSize, message.recordBytes};
      return holdsMessage(line, messageNamesOf(header, records));
    };
    if (journal->covers(message.key, holds, message.source.file)) {
      if (i + 1 == count) lastSkipped_ = true;
      if (options_.watch) options_.watch->leftOut(message.source);
      // The run that posted it stored its own copy of the file.
      dropAttachments(i, i + 1);
      continue;
    }
    if (message.at != bytes) std::memmove(commitBuffer_.get() + bytes, commitBuffer_.get() + message.at, size);
    message.at = bytes;
    bytes += size;
    if (kept != i) queued_[kept] = std::move(message);
    ++kept;
  }
  return kept;
}

Failure BaseWriter::badHeader() {
  return baseFailure("Bad Messagebase Header");
}

Status BaseWriter::queue(const Message& message) {
  // After a stop signal nothing more is handed over; what was is posted.
  if (stopRequested()) {
    VELMORA_TRY(commit());
    return Failure{kExitUserAbort, ""};
  }
  if (baseFile_ == kNoFile) return baseFailure(path_.c_str());
  std::uint16_t textLength = message.text.length;
  // The extended header records stand first in the text blocks, a file
  // attached adding its ATTACH record behind them, and the fill goes behind
  // the text inside the message's 63 text blocks; a longer text would not
  // fit there.
  ExtendedHeaders records;
  if (message.extended) records = *message.extended;
  std::size_t attachRoom = message.attach ? kAttachRoom : 0;
  if (records.length > kMaxExtendedBytes || records.length + attachRoom + textLength > kMaxTextLength ||
      (message.attach && records.length + kAttachRoom > kMaxExtendedBytes)) {
    return Failure{kExitUnknown, ""};
  }
  int blockCount = blockCountFor(static_cast<int>(records.length + attachRoom + textLength));
  std::size_t total = static_cast<std::size_t>(blockCount) * kBlockSize;
  if (queuedCount_ == kMaxCommitMessages || queuedBytes_ + total > kMaxCommitBytes) VELMORA_TRY(commit());
  makeRoom();

  // The header, with the names upper-cased into it; the text follows once
  // the journal has had its say, and the number comes at the commit.
  std::uint8_t* header = commitBuffer_.get() + queuedBytes_;
  buildMessageHeader(header, message.receiver, message.sender, message.subject, message.date,
                     message.time, message.receiverOnly, message.echo);
  header[message_header::kBlockCount] = static_cast<std::uint8_t>(blockCount);

  // A message the journal knows as committed to this base, and that the
  // base holds, is left out: its file is not attached again.
  Journal* journal = options_.journal;
  std::string key;
  if (journal) {
    const StoredRecords stored{records.bytes, records.length};
    const MessageNames names = messageNamesOf(header, stored);
    Result<Journal::Verdict> verdict = journal->check(
        path_.c_str(), message.source, header,
        [this, &names](const JournalLineFacts& line) { return holdsMessage(line, names); }, &key, stored);
    VELMORA_TRY(verdict);
    if (verdict.value() == Journal::Verdict::kSkip) {
      lastSkipped_ = true;
      if (options_.watch) options_.watch->skipped(message.source);
      return Status();
    }
  }
  MessageSource source = message.source;
  if (message.attach) VELMORA_TRY(storeAttachment(message, records, source));

  // The records, then the text with its fill.
  std::uint8_t* text = header + message_header::kSize;
  if (records.length > 0) {
    std::memcpy(text, records.bytes, records.length);
    header[extended_header::kStatusByte] = records.status;
  }
  std::uint8_t* body = text + records.length;
  if (textLength > 0) std::memcpy(body, message.text.bytes, textLength);
  // Whatever the input, the text is never taken for an extended header.
  blankExtendedHeaderMark(body, textLength);
  std::size_t used = records.length + textLength;
  std::memset(text + used, ' ', static_cast<std::size_t>(textFill(static_cast<int>(used))));
  lastSkipped_ = false;
  queued_[queuedCount_++] = Queued{queuedBytes_, textLength, records.length, blockCount, source, std::move(key)};
  queuedBytes_ += total;
  if (options_.watch) options_.watch->queued(source);
  if (queuedCount_ == kMaxCommitMessages) return commit();
  return Status();
}

// The file a message's ATTACH line names, copied into the attachment folder
// before the message is queued (a dry run only finds the name it would
// take), and its record. Refused (code 5, nothing queued) where no folder
// is known.
Status BaseWriter::storeAttachment(const Message& message, ExtendedHeaders& records, MessageSource& source) {
  std::string line = std::string(message.source.file) + ": ATTACH: " + message.attach;
  if (!options_.attachments || !options_.attachments->known()) {
    return Failure{kExitFile, line + ": no attachment folder (VELMORA_ATTACH_DIR, or the conference's in CNAMES.ADD)"};
  }
  Result<StoredAttachment> stored =
      options_.attachments->store(message.attach, message.source.file, options_.dryRun, &plannedAttachments_);
  VELMORA_TRY(stored);
  const StoredAttachment& attached = stored.value();
  if (options_.dryRun) plannedAttachments_.emplace_back(attached.stored);
  std::string recordText = attachRecordText(attached.original, attached.size, attached.stored);
  if (!records.add(kAttachFunction, recordText.c_str(), kExtendedAttach)) {
    // The room was checked before the copy; a copy no record names goes.
    if (!options_.dryRun) (void)options_.attachments->remove(attached.stored);
    return Failure{kExitUnknown, ""};
  }
  static_assert(sizeof source.attachment == kDosNameSize);
  std::memcpy(source.attachment, attached.stored, kDosNameSize);
  return Status();
}

void BaseWriter::dropAttachments(std::size_t from, std::size_t to) {
  if (!options_.attachments || options_.dryRun || !queued_) return;
  for (std::size_t i = from; i < to; ++i) {
    char* stored = queued_[i].source.attachment;
    if (stored[0]) (void)options_.attachments->remove(stored);
    stored[0] = '\0';
  }
}

// The commit buffer is taken whole with the first message: a block that
// large comes straight from the system as pages that cost nothing until
// they are written, so the run's memory grows with what it queues and no
// queued byte is ever copied. The queue's entries, which are built when
// taken, double from 64.
void BaseWriter::makeRoom() {
  if (!commitBuffer_) {
    commitBuffer_.reset(new std::uint8_t[kMaxCommitBytes]);
  }
  if (queuedCount_ == queuedRoom_) {
    std::size_t room = queuedRoom_ ? queuedRoom_ * 2 : 64;
    if (room > kMaxCommitMessages) room = kMaxCommitMessages;
    std::unique_ptr<Queued[]> grown(new Queued[room]);
    for (std::size_t i = 0; i < queuedCount_; ++i) grown[i] = queued_[i];
    queued_ = std::move(grown);
    // The index entries are filled at the commit, from the queue.
    entries_.reset(new IndexEntry[room]);
    queuedRoom_ = room;
  }
}

Status BaseWriter::flush() { return commit(); }

// The records of the i-th message of the commit, right behind its header.
StoredRecords BaseWriter::recordsOf(std::size_t i) const {
  return StoredRecords{entries_[i].header + message_header::kSize, queued_[i].recordBytes};
}

void BaseWriter::endFile(const char* file) {
  if (options_.watch) options_.watch->fileEnded(file);
}

void BaseWriter::tellCommitted(std::size_t accepted, std::int64_t first) {
  if (!options_.watch) return;
  for (std::size_t i = 0; i < accepted; ++i) {
    options_.watch->committed(queued_[i].source, static_cast<std::int32_t>(first + static_cast<std::int64_t>(i)));
  }
}

Result<std::int32_t> BaseWriter::post(const Message& message) {
  VELMORA_TRY(queue(message));
  VELMORA_TRY(commit());
  // Left out at the queue or, posted meanwhile by a run sharing the
  // journal, at the commit.
  return lastSkipped_ ? 0 : lastNumber_;
}

namespace {

// Drops the journal lines a commit did not write, whichever way it ends.
struct JournalLinesDropper {
  Journal* journal;
  ~JournalLinesDropper() {
    if (journal) journal->dropRecorded();
  }
};

}  // namespace

// What one commit works out phase by phase, and the lock it holds: an
// early return from any phase releases it.
struct BaseWriter::Commit {
  std::size_t count = 0;  ///< the queued messages it takes
  bool dryRun = false;
  HeldBaseLock lock;
  std::int64_t length = -1;  ///< the base's length
  std::int64_t high = 0, low = 0;
  std::int64_t first = 0, last = 0;  ///< the numbers of its first and last message
  std::int64_t rolledBackTo = -1;    ///< where a stopped commit's rollback left the base
  std::int64_t leftover = -1;        ///< where a stopped commit's tail begins, cut for these
  std::int64_t lastAnnouncedAt = -1;
  std::int64_t appendAt = 0;
  bool asLeft = false;  ///< the base as this writer's last commit left it
  std::size_t accepted = 0;  ///< the messages the header took
  std::size_t total = 0;     ///< their bytes
  Status refused;            ///< why the header took no more
  OsStatus announced;        ///< the header rewrite's flush: ok once it is on the disk
  /// The messages, from the first, whose stored attachments stay: those
  /// the commit record names (its rollback removes them), then those
  /// posted. The files of all behind them are removed when the commit ends.
  std::size_t attachmentsKept = 0;
  bool locked() const { return lock.held(); }
};

Status BaseWriter::commit() {
  // The queue is taken whatever becomes of the commit: a failure ends the
  // run, and nothing of it is posted twice.
  Commit c;
  c.count = queuedCount_;
  queuedCount_ = 0;
  queuedBytes_ = 0;
  if (c.count == 0) return Status();
  // The journal's lines of the queued messages wait for the commit; those
  // it does not post are dropped with it.
  JournalLinesDropper dropper{options_.journal};
  // The files stored for messages this commit does not post go with it.
  struct AttachmentsDropper {
    BaseWriter* writer;
    const Commit* commit;
    ~AttachmentsDropper() { writer->dropAttachments(commit->attachmentsKept, commit->count); }
  } attachmentsDropper{this, &c};
  if (baseFile_ == kNoFile) return baseFailure(path_.c_str());

  // The lock on bytes 16-21, held until the BaseHeader is rewritten and on
  // the disk. A dry run takes none: it changes nothing that another writer
  // could meet.
  c.dryRun = options_.dryRun;
  if (!options_.fastInsert && !c.dryRun) VELMORA_TRY(lock(c.lock));
  VELMORA_TRY(readHeader(c));
  VELMORA_TRY(leaveOutGained(c));
  if (c.count == 0) return Status();
  VELMORA_TRY(checkHeader(c));
  VELMORA_TRY(findAppendOffset(c));
  VELMORA_TRY(numberMessages(c));
  if (c.dryRun) return planMessages(c);
  VELMORA_TRY(recordCommit(c));
  VELMORA_TRY(writeIndexEntries(c));
  VELMORA_TRY(appendMessages(c));
  VELMORA_TRY(flushAppended(c));
  VELMORA_TRY(writeJournalLines(c));
  VELMORA_TRY(announce(c));
  return report(c);
}

// The base's length and its BaseHeader, read afresh for every commit.
Status BaseWriter::readHeader(Commit& c) {
  const char* basePath = path_.c_str();
  // The length is taken under the lock: what other writers appended counts.
  // A base that is not whole blocks would get index entries that miss their
  // headers; nothing is written to one.
  // Found by a seek: a stat would make every later write update the inode.
  // Under fast insert no other program writes the base; one whose header
  // still announces this writer's last message as the last is as long as
  // that commit left it, and the seek is left out.
  // (A partial block that a stopped commit's record explains is its torn
  // append: checked once the record has been looked at, below.)
  if (c.locked() || postedLength_ < 0) {
    c.length = seekToEnd(baseFile_);
    if (c.length < kBlockSize) return withCause(baseFailure(basePath), "not whole blocks of 128 bytes");
  }
  if (readAt(baseFile_, 0, baseHeader_, sizeof baseHeader_) != static_cast<long>(sizeof baseHeader_)) {
    return withCause(baseFailure(basePath), "its header cannot be read");
  }
  c.high = mbfToLong(baseHeader_ + base_header::kHigh);
  if (c.length < 0) {
    c.length = c.high == postedHigh_ ? postedLength_ : seekToEnd(baseFile_).value();
    if (c.length < kBlockSize) return baseFailure(basePath);
  }
  return Status();
}

// Skips what the journal gained: a run sharing the journal may have posted
// some of these messages since they were queued; its lines were written
// before its header rewrite, so under the lock they are there.
Status BaseWriter::leaveOutGained(Commit& c) {
  Journal* journal = options_.journal;
  if (!journal) return Status();
  Status gained = journal->readGained();
  if (!gained.ok()) return journalFailure(kExitDosError, gained.failure().text.c_str());
  c.count = leaveOutJournaled(c.count);
  return Status();
}

// The first number, and the checks of the header it comes from.
Status BaseWriter::checkHeader(Commit& c) {
  c.first = c.high + 1 + (c.dryRun ? plannedMessages_ : 0);
  if (c.first < 0 || c.first > kMaxMessageNumber) return baseFailure("Message Number questionable");
  // High, low and the active count are whole numbers, none negative, in
  // every header a board writes; a fraction (0.5 reads as 0) would number
  // the new message as one the base holds already.
  if (!headerNumbersAreCounts()) return badHeader();
  c.low = mbfToLong(baseHeader_ + base_header::kLow);
  // A low number above the new one leaves the new message no index slot. A
  // negative low number comes from no board: it would put the index entry
  // up to 2 GiB into the index file (written out in full where the disk has
  // no sparse files). It, and an offset the index cannot hold in 32 bits,
  // mean a damaged header.
  if (c.low > c.first || c.low < 0 || (c.first - c.low) * kIndexEntrySize > INT32_MAX) return badHeader();
  if (!indexSlotsMatch(c.high, c.low, c.first, c.length)) return badHeader();
  return Status();
}

// Where the new messages go: behind the base, behind what a stopped
// commit's rollback left, or over a stopped commit's torn tail.
Status BaseWriter::findAppendOffset(Commit& c) {
  // A commit stopped before it was marked clean, whose record still holds
  // the header's high number, is taken back first, exactly as its record
  // says; a dry run plans where the posting run would put its messages.
  VELMORA_TRY(rollBackStopped(c.high, c.locked(), &c.rolledBackTo));
  if (c.rolledBackTo > 0 && !c.dryRun) {
    c.length = c.rolledBackTo;
    postedHigh_ = -1;
    postedLength_ = -1;
  }
  if ((c.dryRun && c.rolledBackTo > 0 ? c.rolledBackTo : c.length) % kBlockSize != 0) {
    return baseFailure(path_.c_str());
  }

  // A commit stopped after its append and before its header rewrite, with
  // no record to roll it back (its record lost, or a -z run), left its
  // messages behind the last announced one, where no reader looks. A tail
  // that is no whole message (cut inside its blocks, zeros) is cut and the
  // new messages take its place, so no number is ever in the file twice;
  // whole messages are refused (below). A dry run plans its messages where the posting run would put them, and
  // removes nothing. A base just as this writer's last commit left it ends
  // with that commit's last message, and the look is left out.
  // The look also meets a header set back by damage: the index entry of the
  // last announced message pointing at a message of that number that runs
  // past the end of the file (the file was cut inside it). Posting there
  // would put the new messages inside that one's blocks. A killed last
  // message is looked behind as an active one: its blocks are the board's.
  c.asLeft = c.high == postedHigh_ && c.length == postedLength_;
  c.leftover = c.dryRun && c.rolledBackTo > 0 ? c.rolledBackTo : -1;
  if (!c.asLeft && c.leftover < 0) {
    std::int64_t announcedEnd = -1;
    if (c.high == 0) {
      announcedEnd = kBlockSize;
    } else {
      std::uint8_t found[message_header::kSize];
      c.lastAnnouncedAt = indexedHeaderAt(c.high, c.low, c.length, found, true);
      if (c.lastAnnouncedAt > 0) {
        announcedEnd = messageEnd(c.lastAnnouncedAt, found);
        if (announcedEnd > c.length) return badHeader();
      }
    }
    int complete = 0;
    if (announcedEnd > 0) c.leftover = leftoverAt(announcedEnd, c.length, c.high, c.low, &complete);
    // Whole messages behind the announced end and no record of a commit
    // that left them: the header may have been set back over them. They
    // are never cut; `velmora-base repair` shows what the sysop can do.
    if (c.leftover > 0 && complete > 0) return badHeader();
  }
  c.appendAt = c.leftover > 0 ? c.leftover : c.length;
  return Status();
}

// The refusal of message `number`, about to take block `block`, or none.
// A header whose high number was set back: the index slot a new message
// is about to take already points at a whole message of that very number,
// which the new entry would make unreachable. Only the stopped commit
// found before may be replaced. Anything less certain (zero or killed
// entries, an index shorter than high, an entry pointing at a message of
// another number, as an old index a board no longer keeps up to date
// leaves) is no proof of damage, and the posting goes on. Nor is a slot
// that points before the last announced message: a commit stopped before
// its header rewrite left its messages there, and another writer then
// posted behind them; a set-back header's messages lie behind the last
// one it announces.
Status BaseWriter::refusalOf(const Commit& c, std::int64_t number, std::int64_t block) {
  if (number > kMaxMessageNumber) return baseFailure("Message Number questionable");
  if ((number - c.low) * kIndexEntrySize > INT32_MAX) return baseFailure("Bad Messagebase Header");
  // A base just as this writer's last commit left it holds no message
  // above its high number: the look is left out.
  // A killed message of that number is one too: its blocks are the
  // board's, and undelete brings it back.
  std::uint8_t found[message_header::kSize];
  std::int64_t taken = c.asLeft ? -1 : indexedHeaderAt(number, c.low, c.length, found, true);
  if (taken > 0 && !(c.leftover > 0 && taken >= c.leftover) && !(taken < c.lastAnnouncedAt) &&
      found[message_header::kBlockCount] >= 2 &&
      messageEnd(taken, found) <= c.length &&
      (found[message_header::kActiveFlag] == message_header::kActive ||
       found[message_header::kActiveFlag] == message_header::kKilled)) {
    return baseFailure("Bad Messagebase Header");
  }
  if (!c.asLeft && !slotFreeFor(number, c.high, c.low, c.length, c.leftover)) {
    return baseFailure("Bad Messagebase Header");
  }
  // The index could not record a block beyond 2^24 - 1 exactly.
  if (block > kMaxBlockNumber) return baseFailure(path_.c_str());
  return Status();
}

// Each message in order: its number, its index slot and its block. The
// first one the header refuses ends the commit there; those before it are
// posted.
Status BaseWriter::numberMessages(Commit& c) {
  std::int64_t block = c.appendAt / kBlockSize + 1 + (c.dryRun ? plannedBlocks_ : 0);
  // The slots of the whole commit in one read of the index, not one read
  // (or two) a message; nothing writes the index before the last is asked.
  if (!c.asLeft) indexes_.holdSlots(c.low, c.first, c.count);
  for (; c.accepted < c.count; ++c.accepted) {
    std::int64_t number = c.first + static_cast<std::int64_t>(c.accepted);
    c.refused = refusalOf(c, number, block);
    if (!c.refused.ok()) break;
    std::uint8_t* header = commitBuffer_.get() + queued_[c.accepted].at;
    longToMbf(static_cast<std::int32_t>(number), header + message_header::kNumber);
    entries_[c.accepted] = IndexEntry{static_cast<std::int32_t>(block), header};
    block += queued_[c.accepted].blockCount;
  }
  indexes_.dropSlots();
  if (c.accepted == 0) return c.refused;
  const Queued& end = queued_[c.accepted - 1];
  c.total = c.accepted < c.count ? queued_[c.accepted].at
                                 : end.at + static_cast<std::size_t>(end.blockCount) * kBlockSize;
  c.last = c.first + static_cast<std::int64_t>(c.accepted) - 1;
  return Status();
}

// A dry run's commit: a plan line for each message, and the header left as
// it is.
Status BaseWriter::planMessages(Commit& c) {
  for (std::size_t i = 0; i < c.accepted; ++i) {
    VELMORA_TRY(writePlanLine(path_.c_str(), entries_[i].header, entries_[i].block, queued_[i].textLength,
                              queued_[i].source, recordsOf(i)));
  }
  plannedMessages_ += static_cast<std::int32_t>(c.accepted);
  plannedBlocks_ += static_cast<std::int64_t>(c.total / kBlockSize);
  lastNumber_ = static_cast<std::int32_t>(c.last);
  tellCommitted(c.accepted, c.first);
  return c.refused;
}

// The commit record, before anything of the commit is written: the
// header's high number, the lengths the commit starts from (behind a cut
// tail), and the index slots it is about to overwrite or zero. A locked
// commit has it on the disk before the first index write.
Status BaseWriter::recordCommit(Commit& c) {
  recorded_ = RecordedCommit{};
  recorded_.highBefore = static_cast<std::int32_t>(c.high);
  recorded_.baseLength = c.appendAt;
  std::int64_t staleFrom = c.asLeft ? 0 : c.appendAt / kBlockSize + 1;
  OsStatus saved = indexes_.save(c.low, c.first, c.accepted, staleFrom, &recorded_);
  if (!saved.ok()) return writeFailure(saved);
  // The files stored for these messages: a rollback removes them.
  for (std::size_t i = 0; options_.attachments && i < c.accepted; ++i) {
    if (queued_[i].source.attachment[0]) recorded_.attachments.emplace_back(queued_[i].source.attachment);
  }
  if (!recorded_.attachments.empty()) recorded_.attachFolder = options_.attachments->folder();
  VELMORA_TRY(record_.write(path_.c_str(), recorded_, c.locked()));
  c.attachmentsKept = c.accepted;
  return Status();
}

// A stopped commit's torn tail cut, then the index entries, one write into
// each index the base has.
Status BaseWriter::writeIndexEntries(Commit& c) {
  if (c.leftover > 0) {
    OsStatus cut = truncateFile(baseFile_, c.leftover);
    if (!cut.ok()) return takeBack(cut, c.locked());
    c.length = c.leftover;
  }
  Status indexed = indexes_.writeEntries(c.low, c.first, {entries_.get(), c.accepted});
  if (!indexed.ok()) {
    rollBack(c.locked());
    return indexed.failure();
  }
  // The entries a stopped commit wrote above the new high, for messages
  // that these replace, go with them.
  if (c.asLeft) return Status();
  OsStatus zeroed = indexes_.zeroStaleAbove(c.low, c.last, c.length / kBlockSize + 1);
  if (!zeroed.ok()) return takeBack(zeroed, c.locked());
  return Status();
}

// The append: every message's header and text in one write. A short one
// is cut back, so the base stays whole blocks and the header never meets
// a torn message.
Status BaseWriter::appendMessages(Commit& c) {
  OsStatus appended = wroteAll(writeAt(baseFile_, c.length, commitBuffer_.get(), c.total), c.total);
  if (!appended.ok()) return takeBack(appended, c.locked());
  return Status();
}

// The ordered commit: the appended blocks and the index entries reach the
// disk before the header that announces them is rewritten, and the header
// before the unlock. A power failure then leaves either the old header,
// with an unannounced leftover behind it that the next commit replaces,
// or the new one with everything it announces on disk.
Status BaseWriter::flushAppended(Commit& c) {
  if (!c.locked()) return Status();
  OsStatus flushed = commitFileData(baseFile_);
  if (flushed.ok()) flushed = indexes_.flush();
  if (!flushed.ok()) return takeBack(flushed, true);
  return Status();
}

// Base and indexes are on the disk: what follows announces them. The
// journal lines are written and flushed after the messages and their index
// entries and before the header that announces them: a committed message
// always has its line, and a line of a message the header never announced
// proves nothing. A journal that cannot take them takes the messages back,
// as the commit record says.
Status BaseWriter::writeJournalLines(Commit& c) {
  Journal* journal = options_.journal;
  if (!journal) return Status();
  for (std::size_t i = 0; i < c.accepted; ++i) {
    if (queued_[i].key.empty()) continue;
    char stored[kDigestHexSize];
    storedDigest(entries_[i].header, static_cast<std::size_t>(queued_[i].blockCount) * kBlockSize, stored);
    journal->take(queued_[i].key, path_.c_str(), entries_[i].header, entries_[i].block, queued_[i].textLength,
                  queued_[i].source, stored, recordsOf(i));
  }
  Status recorded = journal->writeRecorded();
  if (recorded.ok()) return Status();
  rollBack(c.locked());
  c.lock.release();
  if (recorded.failure().code == kExitUserAbort) return recorded.failure();
  return journalFailure(kExitDosError, recorded.failure().text.c_str());
}

// Only now does the BaseHeader announce the messages; the header reaches
// the disk before the unlock and before the messages are reported as
// posted.
Status BaseWriter::announce(Commit& c) {
  // A damaged active count (2^31 or more) stays at the largest count rather
  // than wrapping round to a negative one.
  std::int64_t active = static_cast<std::int64_t>(mbfToLong(baseHeader_ + base_header::kActive)) +
                        static_cast<std::int64_t>(c.accepted);
  if (active > INT32_MAX) active = INT32_MAX;
  longToMbf(static_cast<std::int32_t>(c.last), baseHeader_ + base_header::kHigh);
  longToMbf(static_cast<std::int32_t>(active), baseHeader_ + base_header::kActive);
  OsStatus rewritten = wroteAll(writeAt(baseFile_, 0, baseHeader_, sizeof baseHeader_), sizeof baseHeader_);
  if (!rewritten.ok()) {
    // Without the header the messages are not there for anyone: take them
    // back.
    return takeBack(rewritten, c.locked());
  }
  postedHigh_ = c.last;
  postedLength_ = c.length + static_cast<std::int64_t>(c.total);
  lastNumber_ = static_cast<std::int32_t>(c.last);
  if (c.locked()) c.announced = commitFileData(baseFile_);
  // The header that announces the commit is on the disk: its record no
  // longer counts, marked clean or not.
  if (c.announced.ok()) record_.markClean();
  c.lock.release();
  return Status();
}

// The messages are in the base for every reader now, so they have their
// receipt lines even when the header's flush failed.
Status BaseWriter::report(Commit& c) {
  for (std::size_t i = 0; options_.receipt && i < c.accepted; ++i) {
    VELMORA_TRY(options_.receipt->write(path_.c_str(), entries_[i].header, entries_[i].block,
                                        queued_[i].textLength, queued_[i].source, recordsOf(i)));
  }
  if (!c.announced.ok()) return writeFailure(c.announced);
  // Committed, with their receipt and journal lines: the run may now set
  // aside a file whose last message this was.
  tellCommitted(c.accepted, c.first);
  if (!c.refused.ok()) return c.refused;
  // A stop signal that came while these messages were written lets them
  // complete, and then ends the run.
  if (stopRequested()) return Failure{kExitUserAbort, ""};
  return Status();
}

}  // namespace velmora
