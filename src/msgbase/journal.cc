#include "msgbase/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "msgbase/format.h"
#include "platform/file_stamp.h"

namespace velmora {

namespace {

constexpr char kKeyField[] = "\"key\":\"";
constexpr std::size_t kKeyLength = 2 * kDigestSize;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The key of one journal line, or "" for a line that holds none (a line
// cut short by a crash during its write names a message that was
// committed all the same, and counts when its key is whole).
std::string keyOfLine(const std::string& line) {
  std::size_t at = line.rfind(kKeyField);
  if (at == std::string::npos) return "";
  at += sizeof kKeyField - 1;
  if (line.size() < at + kKeyLength + 1 || line[at + kKeyLength] != '"') return "";
  for (std::size_t i = at; i < at + kKeyLength; ++i) {
    if (!isHexDigit(line[i])) return "";
  }
  return line.substr(at, kKeyLength);
}

bool writeAll(FileHandle file, const char* bytes, std::size_t count) {
  errno = 0;
  if (appendToFile(file, bytes, count) == static_cast<long>(count)) return true;
  // A write that made no progress and gave no reason: the disk is full.
  if (errno == 0) errno = ENOSPC;
  return false;
}

}  // namespace

Journal::~Journal() {
  closeFile(file_);
}

bool Journal::open(const char* path, bool readOnly) {
  path_ = path;
  // Appending keeps the lines of runs that share the file whole: each line
  // is one write at the file's end.
  FileHandle file = readOnly ? openHostReadOnly(path) : openForReadAndAppend(path);
  if (file == kNoFile && !(readOnly && errno == ENOENT)) {
    failure_ = systemErrorText(errno);
    return false;
  }
  if (file != kNoFile) {
    std::string content;
    char block[65536];
    for (;;) {
      long got = readAt(file, static_cast<std::int64_t>(content.size()), block, sizeof block);
      if (got < 0) {
        failure_ = systemErrorText(errno);
        closeFile(file);
        return false;
      }
      content.append(block, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof block) break;
    }
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      std::string key = keyOfLine(content.substr(start, end - start));
      if (!key.empty()) keys_.insert(key);
      start = end + 1;
    }
    needsLineEnd_ = !content.empty() && content.back() != '\n';
  }
  if (readOnly && file != kNoFile) {
    closeFile(file);
    file = kNoFile;
  }
  file_ = file;
  opened_ = true;
  return true;
}

bool Journal::isFile(FileHandle file) const {
  return isSameFile(file_, file);
}

bool Journal::identifyBase(const char* basePath) {
  if (!basePath_.empty() && basePath_ == basePath) return true;
  basePath_.clear();
  if (!fileIdentityOf(basePath, &identity_)) {
    failure_ = basePath;
    return false;
  }
  basePath_ = basePath;
  return true;
}

bool Journal::digestInput(const char* file) {
  if (!inputPath_.empty() && inputPath_ == file) return true;
  inputPath_.clear();
  FileHandle input = openReadOnly(file);
  Digest digest;
  FileStamp stamp;
  bool read = input != kNoFile && readFileStamp(input, &stamp) && digestOfFile(input, &digest);
  closeFile(input);
  if (!read) {
    failure_ = file;
    return false;
  }
  digestToHex(digest, digest_);
  char written[48];
  std::snprintf(written, sizeof written, "%lld.%09lld", static_cast<long long>(stamp.writeSeconds),
                static_cast<long long>(stamp.writeNanoseconds));
  written_ = written;
  inputPath_ = file;
  return true;
}

Journal::Verdict Journal::check(const char* basePath, const MessageSource& source,
                                const std::uint8_t* header) {
  bool journaled = std::strcmp(source.kind, "text") == 0 || std::strcmp(source.kind, "capture") == 0;
  if (!journaled) return Verdict::kPost;
  if (!identifyBase(basePath) || !digestInput(source.file)) return Verdict::kFailed;
  // Every field in a line of its own: none of them holds a line feed but
  // the paths, which come first and are ended by theirs.
  std::string what = "velmora journal 1\n";
  what += identity_.realPath + "\n";
  what += std::to_string(identity_.device) + "\n" + std::to_string(identity_.inode) + "\n";
  what += identity_.birth + "\n";
  what += std::string(digest_) + "\n" + written_ + "\n";
  what += std::string(source.kind) + "\n" + std::to_string(source.part) + "\n";
  what.append(reinterpret_cast<const char*>(header + message_header::kReceiver),
              message_header::kNameLength);
  what += source.carbonCopy ? "\ncopy\n" : "\nmain\n";
  char key[kDigestHexSize];
  digestToHex(digestOf(what.data(), what.size()), key);
  if (keys_.count(key)) {
    ++skipped_;
    return Verdict::kSkip;
  }
  Pending entry;
  entry.key = key;
  entry.fields += ",\"digest\":\"" + std::string(digest_) + "\"";
  entry.fields += ",\"fileWritten\":\"" + written_ + "\"";
  entry.fields += ",\"baseDevice\":" + std::to_string(identity_.device);
  entry.fields += ",\"baseInode\":" + std::to_string(identity_.inode);
  entry.fields += identity_.birth.empty() ? ",\"baseBirth\":null" : ",\"baseBirth\":\"" + identity_.birth + "\"";
  std::string path(6 * kMaxReceiptPath + 3, '\0');
  path.resize(formatJsonPath(path.data(), path.size(), identity_.realPath.c_str()));
  entry.fields += ",\"basePath\":" + path;
  entry.fields += ",\"key\":\"" + entry.key + "\"}\n";
  keys_.insert(entry.key);
  pending_.push_back(std::move(entry));
  return Verdict::kPost;
}

void Journal::take(const char* basePath, const std::uint8_t* header, std::int32_t block,
                   std::uint16_t textLength, const MessageSource& source) {
  if (pending_.empty()) return;
  Pending entry = std::move(pending_.front());
  pending_.pop_front();
  if (file_ == kNoFile) return;
  std::string line(kReceiptLineSize, '\0');
  std::size_t length = formatReceiptLine(line.data(), false, basePath, header, block, textLength, source);
  // The receipt line without its closing "}\n", then the journal's fields.
  line.resize(length >= 2 ? length - 2 : 0);
  recorded_ += line + entry.fields;
}

bool Journal::writeRecorded() {
  if (recorded_.empty()) return true;
  // A file that ends inside a line gets its line end first.
  std::string lines(needsLineEnd_ ? 1 : 0, '\n');
  lines.append(recorded_);
  // Written out to the disk before the run goes on: a line the disk does
  // not hold would post its message again, a line it holds never names a
  // message that is not committed.
  bool written = writeAll(file_, lines.data(), lines.size());
  int reason = errno;
  recorded_.clear();
  if (written) {
    needsLineEnd_ = false;
    errno = 0;
    written = commitFile(file_);
    reason = errno;
  }
  if (!written) failure_ = systemErrorText(reason != 0 ? reason : EIO);
  return written;
}

void Journal::dropRecorded() {
  pending_.clear();
  recorded_.clear();
}

std::string Journal::skippedLine(unsigned count) {
  if (count == 0) return "";
  return "VELMORA: skipped " + std::to_string(count) + (count == 1 ? " message" : " messages") +
         " already posted\n";
}

}  // namespace velmora
