#include "msgbase/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/exit.h"
#include "msgbase/format.h"
#include "platform/file_stamp.h"
#include "platform/process.h"

namespace velmora {

namespace {

constexpr char kKeyField[] = "\"key\":\"";
constexpr char kStoredField[] = "\"stored\":\"";
constexpr std::size_t kKeyLength = 2 * kDigestSize;
/// How much of a line a lookup reads first; a longer line is read again
/// whole, up to kMaxJournalLine.
constexpr std::size_t kLineGuess = 4096;
/// The pause between two tries of the journal's lock.
constexpr unsigned kLockPauseMilliseconds = 10;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The 64 hex digits of a field at `at` in `line` closed by a quote, or ""
// when they are not there.
std::string_view hexField(std::string_view line, std::size_t at) {
  if (line.size() < at + kKeyLength + 1 || line[at + kKeyLength] != '"') return {};
  for (std::size_t i = at; i < at + kKeyLength; ++i) {
    if (!isHexDigit(line[i])) return {};
  }
  return line.substr(at, kKeyLength);
}

// The key of one journal line, or "" for a line that holds none (a line
// cut short by a crash during its write counts when its key is whole: the
// key is its last field).
std::string_view keyOfLine(std::string_view line) {
  std::size_t at = line.rfind(kKeyField);
  if (at == std::string_view::npos) return {};
  return hexField(line, at + sizeof kKeyField - 1);
}

// The first 64 bits of a key, the index of its lines.
std::uint64_t keyPrefix(std::string_view key) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 16 && i < key.size(); ++i) {
    char c = key[i];
    value = value << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  // 0 marks an empty slot of the key table.
  return value == 0 ? 1 : value;
}

// The whole number after `name` in `line` (the first occurrence: the
// receipt's own fields come before any text), or -1.
std::int64_t numberField(std::string_view line, const char* name) {
  std::size_t at = line.find(name);
  if (at == std::string_view::npos) return -1;
  at += std::strlen(name);
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 12) {
    value = value * 10 + (line[at] - '0');
    ++at;
    ++digits;
  }
  return digits > 0 ? value : -1;
}

OsStatus writeAll(FileHandle file, const char* bytes, std::size_t count) {
  OsResult<long> written = appendToFile(file, bytes, count);
  if (written.value() == static_cast<long>(count)) return OsStatus();
  // A write that made no progress and gave no reason: the disk is full.
  return OsStatus::failed(written.ok() ? ENOSPC : written.error());
}

// A failure of the journal: the system's reason as its text.
Failure journalError(int errorNumber) { return Failure{kExitDosError, systemErrorText(errorNumber)}; }

}  // namespace

void storedDigest(const std::uint8_t* bytes, std::size_t size, char hex[kDigestHexSize]) {
  using namespace message_header;
  std::uint8_t message[kBlockSize * (kMaxTextBlocks + 1)];
  if (size > sizeof message) size = sizeof message;
  std::memcpy(message, bytes, size);
  if (size >= static_cast<std::size_t>(kSize)) {
    message[kStatus] = 0;
    std::memset(message + kReply, 0, kReplyLength);
    message[kActiveFlag] = 0;
    std::memset(message + kZeros, 0, static_cast<std::size_t>(kSize - kZeros));
  }
  digestToHex(digestOf(message, size), hex);
}

namespace {

// A value cut at `size` bytes (a fixed field, or a whole value cut to one),
// its trailing blanks off.
std::string trimmedValue(const char* value, std::size_t size) {
  std::size_t length = 0;
  while (length < size && value[length] != '\0') ++length;
  while (length > 0 && value[length - 1] == ' ') --length;
  return std::string(value, length);
}

// One value of two messages: see sameMessageNames.
bool sameValue(const std::string& field, bool hasWhole, const std::string& whole, const std::string& otherField,
               bool otherHasWhole, const std::string& otherWhole) {
  if (hasWhole && otherHasWhole) return whole == otherWhole;
  if (!hasWhole && !otherHasWhole) return field == otherField;
  const std::string& kept = hasWhole ? otherField : field;
  const std::string& full = hasWhole ? whole : otherWhole;
  return kept == trimmedValue(full.c_str(), kFixedFieldLength);
}

}  // namespace

MessageNames messageNamesOf(const std::uint8_t* header, StoredRecords records) {
  using namespace message_header;
  MessageNames names;
  names.sender = trimmedValue(reinterpret_cast<const char*>(header + kSender), kNameLength);
  names.subject = trimmedValue(reinterpret_cast<const char*>(header + kSubject), kNameLength);
  WholeValues whole = wholeValuesOf(records);
  names.hasWholeSender = whole.hasSender;
  names.wholeSender = trimmedValue(whole.sender.c_str(), whole.sender.size());
  names.hasWholeSubject = whole.hasSubject;
  names.wholeSubject = trimmedValue(whole.subject.c_str(), whole.subject.size());
  return names;
}

bool sameMessageNames(const MessageNames& a, const MessageNames& b) {
  return sameValue(a.sender, a.hasWholeSender, a.wholeSender, b.sender, b.hasWholeSender, b.wholeSender) &&
         sameValue(a.subject, a.hasWholeSubject, a.wholeSubject, b.subject, b.hasWholeSubject, b.wholeSubject);
}

Journal::~Journal() { closeFile(file_); }

Status Journal::open(const char* path, bool readOnly) {
  path_ = path;
  readOnly_ = readOnly;
  VELMORA_TRY(openFile());
  opened_ = true;
  return Status();
}

// Opens the journal file and reads it; a read-only journal that is not
// there yet has no lines.
Status Journal::openFile() {
  closeFile(file_);
  lines_.clear();
  readOffset_ = 0;
  tailIndexed_ = -1;
  // Appending keeps the lines of runs that share the file whole: each line
  // is one write at the file's end.
  OsResult<FileHandle> opened = readOnly_ ? openHostReadOnly(path_.c_str()) : openForReadAndAppend(path_.c_str());
  file_ = opened.value();
  if (file_ == kNoFile) {
    if (readOnly_ && opened.error() == ENOENT) return Status();
    table_.close();
    tableCovered_ = 0;
    return journalError(opened.error());
  }
  tableCovered_ = table_.open(path_ + kJournalKeysSuffix, file_);
  readOffset_ = tableCovered_;
  VELMORA_TRY(readLines());
  refreshTable();
  return Status();
}

// A journal that has grown by kKeyTableStep behind its key table gets the
// table made anew, when no other run holds the journal's lock (it is only a
// cache: a failure leaves the lines to be read from the journal).
void Journal::refreshTable() {
  if (readOnly_ || file_ == kNoFile || readOffset_ - tableCovered_ < kKeyTableStep) return;
  if (!lockRange(file_, kJournalLockOffset, 1)) return;
  std::vector<KeyedLine> lines;
  lines.reserve(lines_.size());
  for (const auto& line : lines_) {
    if (line.second < readOffset_) lines.push_back(line);
  }
  if (table_.update(path_ + kJournalKeysSuffix, file_, readOffset_, lines)) {
    tableCovered_ = readOffset_;
    std::erase_if(lines_, [this](const auto& line) { return line.second < tableCovered_; });
  }
  unlockRange(file_, kJournalLockOffset, 1);
}

bool Journal::isFile(FileHandle file) const { return isSameFile(file_, file); }

void Journal::indexLine(const char* line, std::size_t length, std::int64_t offset) {
  if (length == 0) return;
  std::string_view key = keyOfLine(std::string_view(line, length));
  if (key.empty()) {
    ++damaged_;
    return;
  }
  lines_.emplace(keyPrefix(key), offset);
}

// Reads from readOffset_ to the end, a block at a time. A line without its
// line end yet is left to be read again, its key taken once (a line a crash
// cut short).
Status Journal::readLines() {
  if (file_ == kNoFile) return Status();
  char block[65536];
  std::int64_t at = readOffset_;
  std::int64_t lineStart = at;
  bool overlong = false;
  lineBuffer_.clear();
  for (;;) {
    OsResult<long> got = readAt(file_, at, block, sizeof block);
    if (!got.ok()) return journalError(got.error());
    std::size_t used = 0;
    std::size_t count = static_cast<std::size_t>(got);
    while (used < count) {
      const char* end = static_cast<const char*>(std::memchr(block + used, '\n', count - used));
      std::size_t piece = (end ? static_cast<std::size_t>(end - block) : count) - used;
      if (!overlong && lineBuffer_.size() + piece > kMaxJournalLine) {
        overlong = true;
        lineBuffer_.clear();
      }
      if (!end) {
        if (!overlong) lineBuffer_.append(block + used, piece);
        used = count;
        break;
      }
      if (overlong) {
        ++damaged_;
      } else if (lineBuffer_.empty()) {
        indexLine(block + used, piece, lineStart);
      } else {
        lineBuffer_.append(block + used, piece);
        indexLine(lineBuffer_.data(), lineBuffer_.size(), lineStart);
      }
      lineBuffer_.clear();
      overlong = false;
      used += piece + 1;
      lineStart = at + static_cast<std::int64_t>(used);
    }
    at += got;
    if (static_cast<std::size_t>(got) < sizeof block) break;
  }
  if (at > lineStart && !overlong && tailIndexed_ != lineStart) {
    std::string_view key = keyOfLine(lineBuffer_);
    if (!key.empty()) lines_.emplace(keyPrefix(key), lineStart);
    tailIndexed_ = lineStart;
  }
  lineBuffer_.clear();
  readOffset_ = lineStart;
  return Status();
}

Status Journal::readGained() {
  if (!opened_) return Status();
  // A prune puts a new file in the journal's place: its lines are the ones
  // that count now.
  FileStamp named, open;
  bool there = readPathStamp(path_.c_str(), &named);
  if (file_ == kNoFile ? there
                       : there && readFileStamp(file_, &open) &&
                             (named.device != open.device || named.inode != open.inode)) {
    return openFile();
  }
  return readLines();
}

// The line at `offset`, if it is a line of `key`, and what it says.
bool Journal::lineFacts(std::int64_t offset, const std::string& key, JournalLineFacts* facts) {
  lineBuffer_.resize(kLineGuess);
  long got = readAt(file_, offset, lineBuffer_.data(), kLineGuess);
  if (got < 0) return false;
  lineBuffer_.resize(static_cast<std::size_t>(got));
  if (lineBuffer_.find('\n') == std::string::npos && lineBuffer_.size() == kLineGuess) {
    lineBuffer_.resize(kMaxJournalLine);
    got = readAt(file_, offset, lineBuffer_.data(), kMaxJournalLine);
    if (got < 0) return false;
    lineBuffer_.resize(static_cast<std::size_t>(got));
  }
  std::string_view line(lineBuffer_);
  line = line.substr(0, line.find('\n'));
  if (keyOfLine(line) != key) return false;
  facts->number = numberField(line, ",\"number\":");
  facts->block = numberField(line, ",\"block\":");
  std::size_t at = line.rfind(kStoredField);
  facts->stored.clear();
  if (at != std::string_view::npos) {
    std::string_view stored = hexField(line, at + sizeof kStoredField - 1);
    // A stored field that is not whole proves nothing.
    if (stored.empty()) return false;
    facts->stored = stored;
  }
  return true;
}

bool Journal::holdsKey(const std::string& key, const StoredMessageCheck& holds, JournalLineFacts* found) {
  std::uint64_t prefix = keyPrefix(key);
  std::vector<std::int64_t> offsets;
  auto [from, to] = lines_.equal_range(prefix);
  for (auto line = from; line != to; ++line) offsets.push_back(line->second);
  table_.find(prefix, &offsets);
  JournalLineFacts facts;
  for (std::int64_t offset : offsets) {
    if (!lineFacts(offset, key, &facts)) continue;
    if (found && legacyTaken_.count(facts.block)) continue;
    if (holds(facts)) {
      if (found) *found = facts;
      return true;
    }
  }
  return false;
}

// What a key stands for, every field in a line of its own: none of them
// holds a line feed but the paths, which come first and are ended by
// theirs. `receiver` is the header's 25-byte field; `longReceiver` the whole
// name of a receiver that has TO records, or null.
std::string Journal::keyOf(const MessageSource& source, const char* receiver,
                           const std::string* longReceiver) const {
  std::string what = "velmora journal 1\n";
  what += identity_.realPath + "\n";
  what += std::to_string(identity_.device) + "\n" + std::to_string(identity_.inode) + "\n";
  what += identity_.birth + "\n";
  what += std::string(digest_) + "\n" + written_ + "\n";
  what += std::string(source.kind) + "\n" + std::to_string(source.part) + "\n";
  what.append(receiver, message_header::kNameLength);
  // No name holds a line feed, so no receiver that fits gives these bytes,
  // and its key stays the one earlier versions gave.
  if (longReceiver) what += "\nlong receiver " + *longReceiver;
  what += source.carbonCopy ? "\ncopy\n" : "\nmain\n";
  char hex[kDigestHexSize];
  digestToHex(digestOf(what.data(), what.size()), hex);
  return hex;
}

void Journal::countSkip(const char* file) {
  ++skipped_;
  for (const std::string& name : skippedFiles_) {
    if (name == file) return;
  }
  skippedFiles_.emplace_back(file);
}

bool Journal::covers(const std::string& key, const StoredMessageCheck& holds, const char* file) {
  if (key.empty() || !holdsKey(key, holds)) return false;
  countSkip(file);
  return true;
}

Status Journal::identifyBase(const char* basePath) {
  if (!basePath_.empty() && basePath_ == basePath) return Status();
  basePath_.clear();
  if (!fileIdentityOf(basePath, &identity_)) return Failure{kExitFile, basePath};
  basePath_ = basePath;
  return Status();
}

Status Journal::digestInput(const char* file) {
  if (!inputPath_.empty() && inputPath_ == file) return Status();
  inputPath_.clear();
  FileHandle input = openReadOnly(file);
  Digest digest;
  FileStamp stamp;
  bool read = input != kNoFile && readFileStamp(input, &stamp) && digestOfFile(input, &digest);
  closeFile(input);
  if (!read) return Failure{kExitFile, file};
  digestToHex(digest, digest_);
  char written[48];
  std::snprintf(written, sizeof written, "%lld.%09lld", static_cast<long long>(stamp.writeSeconds),
                static_cast<long long>(stamp.writeNanoseconds));
  written_ = written;
  inputPath_ = file;
  return Status();
}

// Whether a version that cut every receiver to 25 characters posted the
// message to a long receiver: a line of the key it gave (the name's first 25
// characters in the field, nothing behind) that the base holds as the line
// says. Such a line stands for the one message it posted, so of two copies
// to long names that begin alike (which it took for one) it skips only the
// first; the block of its message is taken for this run.
bool Journal::legacyPosted(const MessageSource& source, const std::string& longReceiver,
                           const StoredMessageCheck& holds) {
  char cut[message_header::kNameLength];
  std::memset(cut, ' ', sizeof cut);
  std::memcpy(cut, longReceiver.data(), std::min(longReceiver.size(), sizeof cut));
  JournalLineFacts facts;
  if (!holdsKey(keyOf(source, cut, nullptr), holds, &facts)) return false;
  legacyTaken_.insert(facts.block);
  return true;
}

Result<Journal::Verdict> Journal::check(const char* basePath, const MessageSource& source,
                                const std::uint8_t* header, const StoredMessageCheck& holds,
                                std::string* key, StoredRecords records) {
  key->clear();
  bool journaled = std::strcmp(source.kind, "text") == 0 || std::strcmp(source.kind, "capture") == 0;
  if (!journaled) return Verdict::kPost;
  VELMORA_TRY(identifyBase(basePath));
  VELMORA_TRY(digestInput(source.file));
  // A receiver past 25 characters leaves the field blank: its whole name
  // follows, so that copies to two long names never share a key.
  const WholeValues whole = wholeValuesOf(records);
  const char* receiver = reinterpret_cast<const char*>(header + message_header::kReceiver);
  std::string found = keyOf(source, receiver, whole.hasReceiver ? &whole.receiver : nullptr);
  // A message of this run with the same key is this one only when its
  // sender and subject are too: the same file named twice, not another of
  // the same content and last-write time.
  MessageNames names = messageNamesOf(header, records);
  auto own = ownKeys_.find(found);
  bool queuedBefore = own != ownKeys_.end() &&
                      std::any_of(own->second.begin(), own->second.end(),
                                  [&names](const MessageNames& other) { return sameMessageNames(names, other); });
  if (queuedBefore || holdsKey(found, holds)) {
    countSkip(source.file);
    return Verdict::kSkip;
  }
  if (whole.hasReceiver && legacyPosted(source, whole.receiver, holds)) {
    countSkip(source.file);
    return Verdict::kSkip;
  }
  std::string fields;
  fields += ",\"digest\":\"" + std::string(digest_) + "\"";
  fields += ",\"fileWritten\":\"" + written_ + "\"";
  fields += ",\"baseDevice\":" + std::to_string(identity_.device);
  fields += ",\"baseInode\":" + std::to_string(identity_.inode);
  fields += identity_.birth.empty() ? ",\"baseBirth\":null" : ",\"baseBirth\":\"" + identity_.birth + "\"";
  std::string path(6 * kMaxReceiptPath + 3, '\0');
  path.resize(formatJsonPath(path.data(), path.size(), identity_.realPath.c_str()));
  fields += ",\"basePath\":" + path;
  Pending& pending = fields_[found];
  pending.fields = std::move(fields);
  ++pending.count;
  ownKeys_[found].push_back(std::move(names));
  *key = std::move(found);
  return Verdict::kPost;
}

void Journal::take(const std::string& key, const char* basePath, const std::uint8_t* header,
                   std::int32_t block, std::uint16_t textLength, const MessageSource& source,
                   const char* stored, StoredRecords records) {
  auto pending = fields_.find(key);
  if (pending == fields_.end()) return;
  if (file_ != kNoFile && !readOnly_) {
    std::string line(kReceiptLineSize, '\0');
    std::size_t length =
        formatReceiptLine(line.data(), false, basePath, header, block, textLength, source, records);
    // The receipt line without its closing "}\n", then the journal's fields.
    line.resize(length >= 2 ? length - 2 : 0);
    recorded_ += line + pending->second.fields + ",\"stored\":\"" + stored + "\",\"key\":\"" + key + "\"}\n";
  }
  if (--pending->second.count == 0) fields_.erase(pending);
}

// The lock of the journal file, taken for one append; a journal that a
// prune replaced meanwhile is opened anew first, so that the lines go into
// the file that stays.
Status Journal::lockForAppend() {
  for (;;) {
    OsStatus locked = lockRange(file_, kJournalLockOffset, 1);
    if (locked.ok()) {
      FileStamp named, open;
      if (!readPathStamp(path_.c_str(), &named) || !readFileStamp(file_, &open) ||
          (named.device == open.device && named.inode == open.inode)) {
        return Status();
      }
      unlockRange(file_, kJournalLockOffset, 1);
      VELMORA_TRY(openFile());
      continue;
    }
    if (locked.error() != EAGAIN && locked.error() != EACCES) return journalError(locked.error());
    if (stopRequested()) return Failure{kExitUserAbort, ""};
    pauseUnlessStopped(kLockPauseMilliseconds);
  }
}

Status Journal::writeRecorded() {
  if (recorded_.empty()) return Status();
  if (readOnly_ || file_ == kNoFile) {
    recorded_.clear();
    return Status();
  }
  Status locked = lockForAppend();
  if (!locked.ok()) {
    recorded_.clear();
    return locked;
  }
  // A file that ends inside a line (a crash cut it) gets its line end first.
  std::int64_t length = seekToEnd(file_);
  char last = '\n';
  if (length > 0 && readAt(file_, length - 1, &last, 1) != 1) last = '\n';
  std::string lines(last != '\n' ? 1 : 0, '\n');
  lines.append(recorded_);
  recorded_.clear();
  // Written out to the disk before the header announces the messages: a
  // committed message always has its line.
  OsStatus written = writeAll(file_, lines.data(), lines.size());
  if (written.ok()) written = commitFile(file_);
  unlockRange(file_, kJournalLockOffset, 1);
  if (!written.ok()) return journalError(written.error());
  return Status();
}

std::int64_t dayNumber(int year, int month, int day) {
  // Days from civil (the proleptic Gregorian calendar).
  year -= month <= 2 ? 1 : 0;
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  std::int64_t yearOfEra = year - era * 400;
  std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

// The day number of a line's "date", or -1 when it has none that reads.
std::int64_t lineDay(std::string_view line) {
  constexpr std::string_view kDate = ",\"date\":\"";
  std::size_t at = line.find(kDate);
  if (at == std::string_view::npos || line.size() < at + kDate.size() + 9) return -1;
  std::string_view date = line.substr(at + kDate.size(), 9);
  auto two = [&date](std::size_t i) {
    char a = date[i], b = date[i + 1];
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
  };
  int month = two(0), day = two(3), year = two(6);
  if (date[2] != '-' || date[5] != '-' || date[8] != '"' || month < 1 || month > 12 || day < 1 || day > 31 ||
      year < 0) {
    return -1;
  }
  return dayNumber(year >= 79 ? 1900 + year : 2000 + year, month, day);
}

// A failure of the prune: its text is what velmora-base shows.
Failure pruneFailure(const std::string& text) { return Failure{kExitDosError, text}; }

// Takes the journal's lock on `file`, the journal open at `path`; the
// reason when the lock cannot be taken or the path names another file now.
Status lockJournal(const std::string& path, FileHandle file) {
  for (;;) {
    OsStatus locked = lockRange(file, kJournalLockOffset, 1);
    if (locked.ok()) break;
    if (locked.error() != EAGAIN && locked.error() != EACCES) return pruneFailure(locked.text());
    pauseUnlessStopped(kLockPauseMilliseconds);
    if (stopRequested()) return pruneFailure("stopped");
  }
  FileStamp named, open;
  if (readPathStamp(path.c_str(), &named) && readFileStamp(file, &open) && named.device == open.device &&
      named.inode == open.inode) {
    return Status();
  }
  unlockRange(file, kJournalLockOffset, 1);
  return pruneFailure("another file took its place meanwhile");
}

// A read of the prune that gave nothing: its reason, EIO for an end
// before the end it was told (a file cut under it).
OsStatus readFailure(const OsResult<long>& got) { return got.ok() ? OsStatus::failed(EIO) : got.status(); }

// Copies [from, to) of `in` to `out` as it is.
OsStatus copyRange(FileHandle in, std::int64_t from, std::int64_t to, FileHandle out) {
  char block[65536];
  while (from < to) {
    std::size_t want = to - from < static_cast<std::int64_t>(sizeof block) ? static_cast<std::size_t>(to - from)
                                                                           : sizeof block;
    OsResult<long> got = readAt(in, from, block, want);
    if (got <= 0) return readFailure(got);
    OsStatus written = writeAll(out, block, static_cast<std::size_t>(got));
    if (!written.ok()) return written;
    from += got;
  }
  return OsStatus();
}

// Copies the lines of [0, end) of `in` that are not older than `days`
// before `today` to `out`; a line too long to judge is kept, copied through.
// Counts in `journalLines` the lines that are a journal's (they name a key).
OsStatus siftLines(FileHandle in, std::int64_t end, std::int64_t today, std::int64_t days, FileHandle out,
                   JournalPrune* result, std::uint64_t* journalLines) {
  char block[65536];
  std::string line;
  std::string kept;
  bool overlong = false;
  OsStatus written;
  auto flush = [&]() {
    written = writeAll(out, kept.data(), kept.size());
    kept.clear();
    return written.ok();
  };
  for (std::int64_t at = 0; at < end;) {
    std::size_t want = end - at < static_cast<std::int64_t>(sizeof block) ? static_cast<std::size_t>(end - at)
                                                                          : sizeof block;
    OsResult<long> got = readAt(in, at, block, want);
    if (got <= 0) return readFailure(got);
    std::size_t used = 0;
    std::size_t count = static_cast<std::size_t>(got);
    while (used < count) {
      const char* stop = static_cast<const char*>(std::memchr(block + used, '\n', count - used));
      std::size_t piece = (stop ? static_cast<std::size_t>(stop - block) : count) - used;
      if (!overlong && line.size() + piece > kMaxJournalLine) {
        overlong = true;
        kept += line;
        line.clear();
      }
      if (overlong) {
        // Copied through a block at a time, never held whole.
        kept.append(block + used, piece + (stop ? 1 : 0));
        if (kept.size() >= sizeof block && !flush()) return written;
      } else {
        line.append(block + used, piece);
      }
      if (!stop) break;
      if (!overlong) {
        if (!keyOfLine(line).empty()) ++*journalLines;
        std::int64_t day = lineDay(line);
        if (day >= 0 && today - day > days) {
          ++result->dropped;
        } else {
          kept += line;
          kept += '\n';
          ++result->kept;
        }
      } else {
        ++result->kept;
      }
      line.clear();
      overlong = false;
      used += piece + 1;
      if (kept.size() >= sizeof block && !flush()) return written;
    }
    at += got;
  }
  // A last line without its line end stays as it is; one too long to judge
  // (a message base past 64 KiB holds no line feed at all) counts as kept.
  if (overlong) {
    ++result->kept;
  } else if (!line.empty()) {
    if (!keyOfLine(line).empty()) ++*journalLines;
    kept += line;
    ++result->kept;
  }
  flush();
  return written;
}

}  // namespace

Result<JournalPrune> pruneJournal(const std::string& path, std::int64_t today, std::int64_t days) {
  FileStamp there;
  if (!readPathStamp(path.c_str(), &there)) return pruneFailure(systemErrorText(ENOENT));
  OsResult<FileHandle> opened = openForReadAndAppend(path.c_str());
  FileHandle journal = opened;
  if (journal == kNoFile) return pruneFailure(opened.text());
  std::string fresh = path + kJournalPruneSuffix;
  FileHandle out = kNoFile;
  auto fail = [&](const Failure& failure) {
    closeFile(out);
    removeFile(fresh.c_str());
    closeFile(journal);
    return failure;
  };
  // The length to sift, under the lock: what lies before it is whole lines
  // (and perhaps a line a crash cut).
  if (Status locked = lockJournal(path, journal); !locked.ok()) return fail(locked.failure());
  OsResult<std::int64_t> sifted = seekToEnd(journal);
  unlockRange(journal, kJournalLockOffset, 1);
  if (sifted < 0) return fail(pruneFailure(sifted.text()));
  removeFile(fresh.c_str());
  OsResult<FileHandle> made = openForAppend(fresh.c_str());
  out = made;
  if (out == kNoFile) return fail(pruneFailure(made.text()));
  JournalPrune result;
  std::uint64_t journalLines = 0;
  OsStatus copied = siftLines(journal, sifted, today, days, out, &result, &journalLines);
  if (!copied.ok()) return fail(pruneFailure(copied.text()));
  // A file with lines of which none is a journal's is another file given by
  // mistake (the message base, an index, the log): it is left as it is,
  // never put under a new name beside a board that has it open.
  if (result.kept + result.dropped > 0 && journalLines == 0) {
    return fail(pruneFailure("no line of it is a journal line (VELMORA_JOURNAL); nothing was changed"));
  }
  // What was appended meanwhile, as it is, and the new file in the old one's
  // place, all under the lock.
  if (Status locked = lockJournal(path, journal); !locked.ok()) return fail(locked.failure());
  std::int64_t end = seekToEnd(journal);
  // A journal shorter than what was sifted is one cut under the prune.
  OsStatus replaced = end >= sifted ? copyRange(journal, sifted, end, out) : OsStatus::failed(EIO);
  if (replaced.ok()) replaced = commitFile(out);
  if (replaced.ok()) replaced = replaceFile(fresh.c_str(), path.c_str());
  if (replaced.ok()) removeFile((path + kJournalKeysSuffix).c_str());
  unlockRange(journal, kJournalLockOffset, 1);
  if (!replaced.ok()) return fail(pruneFailure(replaced.text()));
  closeFile(out);
  closeFile(journal);
  return result;
}

std::string Journal::skippedLine(unsigned count) {
  if (count == 0) return "";
  return "VELMORA: skipped " + std::to_string(count) + (count == 1 ? " message" : " messages") +
         " already posted\n";
}

std::string Journal::damagedLine(const std::string& path, unsigned count) {
  if (count == 0) return "";
  return "VELMORA: VELMORA_JOURNAL=" + path + ": " + std::to_string(count) +
         (count == 1 ? " damaged line" : " damaged lines") + " skipped\n";
}

}  // namespace velmora
