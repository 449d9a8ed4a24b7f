#include "msgbase/receipt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exit.h"
#include "core/failure.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmora {

namespace {

// The text of a failure that names a path: the path's room and the rest.
constexpr std::size_t kFailureTextSize = kMaxReceiptPath + 200;

// A bounded writer into the line buffer: what does not fit is left out,
// and the room is sized so that nothing ever needs to be.
struct LineOut {
  char* at;
  std::size_t room;  // bytes left, the zero byte's included
  std::size_t used = 0;

  void put(const char* bytes, std::size_t length) {
    if (length >= room) length = room > 0 ? room - 1 : 0;
    std::memcpy(at + used, bytes, length);
    used += length;
    room -= length;
    at[used] = '\0';
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void number(long value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%ld", value);
    put(digits, static_cast<std::size_t>(n));
  }
};

// One byte that JSON cannot hold as it is, or the two it escapes.
bool putEscape(LineOut* out, unsigned char byte) {
  if (byte == '"') {
    out->put("\\\"");
  } else if (byte == '\\') {
    out->put("\\\\");
  } else if (byte < 0x20 || byte == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
    out->put(escape);
  } else {
    return false;
  }
  return true;
}

// A string of code page 437 bytes, as UTF-8.
void putCodePageString(LineOut* out, const char* bytes, std::size_t length) {
  out->put("\"");
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (putEscape(out, byte)) continue;
    if (byte >= 0x80) {
      out->put(codePage437ToUtf8(byte));
    } else {
      out->put(&bytes[i], 1);
    }
  }
  out->put("\"");
}

// A path: its UTF-8 characters as they are, any other byte as code page 437.
void putPathString(LineOut* out, const char* path) {
  std::size_t length = strnlen(path, kMaxReceiptPath);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path);
  out->put("\"");
  for (std::size_t i = 0; i < length;) {
    if (putEscape(out, bytes[i])) {
      ++i;
      continue;
    }
    std::size_t need = utf8SequenceLength(bytes[i]);
    if (need > 0 && i + need <= length && isUtf8Character(bytes + i, need)) {
      out->put(path + i, need);
      i += need;
    } else if (bytes[i] >= 0x80) {
      out->put(codePage437ToUtf8(bytes[i]));
      ++i;
    } else {
      out->put(path + i, 1);
      ++i;
    }
  }
  out->put("\"");
}

// A header field: up to its first zero byte, without the blanks that fill it.
void putField(LineOut* out, const char* name, const std::uint8_t* header, int offset,
              int width) {
  const char* field = reinterpret_cast<const char*>(header + offset);
  std::size_t length = strnlen(field, static_cast<std::size_t>(width));
  while (length > 0 && field[length - 1] == ' ') --length;
  out->put(",\"");
  out->put(name);
  out->put("\":");
  putCodePageString(out, field, length);
}

// A name or subject: the whole value its records carry where the message
// has them (`has`), else the header's fixed field.
void putValue(LineOut* out, const char* name, bool has, const std::string& whole, const std::uint8_t* header,
              int offset) {
  if (!has) {
    putField(out, name, header, offset, message_header::kNameLength);
    return;
  }
  std::size_t length = whole.size();
  while (length > 0 && whole[length - 1] == ' ') --length;
  out->put(",\"");
  out->put(name);
  out->put("\":");
  putCodePageString(out, whole.data(), length);
}

void putFlag(LineOut* out, const char* name, bool value) {
  out->put(",\"");
  out->put(name);
  out->put(value ? "\":true" : "\":false");
}

void putNumber(LineOut* out, const char* name, long value) {
  out->put(",\"");
  out->put(name);
  out->put("\":");
  out->number(value);
}

Failure receiptFailure(const char* path, int errorNumber) {
  char failureText[kFailureTextSize];
  std::snprintf(failureText, sizeof failureText, "VELMORA_RECEIPT=%s: %s", path,
                systemErrorText(errorNumber != 0 ? errorNumber : ENOSPC));
  return Failure{kExitDosError, failureText};
}

}  // namespace

std::size_t formatReceiptLine(char* out, bool plan, const char* basePath,
                              const std::uint8_t* header, std::int32_t block,
                              std::uint16_t textLength, const MessageSource& source,
                              StoredRecords records) {
  using namespace message_header;
  LineOut line{out, kReceiptLineSize};
  out[0] = '\0';
  const WholeValues whole = wholeValuesOf(records);
  line.put(plan ? "{\"dryRun\":true,\"base\":" : "{\"base\":");
  putPathString(&line, basePath ? basePath : "");
  putNumber(&line, "number", mbfToLong(header + kNumber));
  putNumber(&line, "block", block);
  putValue(&line, "receiver", whole.hasReceiver, whole.receiver, header, kReceiver);
  putValue(&line, "sender", whole.hasSender, whole.sender, header, kSender);
  putValue(&line, "subject", whole.hasSubject, whole.subject, header, kSubject);
  putField(&line, "date", header, kDate, kDateLength);
  putField(&line, "time", header, kTime, kTimeLength);
  putFlag(&line, "receiverOnly", header[kStatus] == kReceiverOnly);
  putFlag(&line, "echo", header[kEchoFlag] == kEcho);
  // Only where the message asks the board for them: a line of a message
  // without records stays as it always was.
  if (whole.returnReceipt) putFlag(&line, "returnReceipt", true);
  if (!whole.packOut.empty()) {
    line.put(",\"packOut\":");
    putCodePageString(&line, whole.packOut.data(), whole.packOut.size());
  }
  line.put(",\"source\":");
  putPathString(&line, source.kind);
  line.put(",\"file\":");
  putPathString(&line, source.file);
  putNumber(&line, "part", static_cast<long>(source.part));
  putFlag(&line, "carbonCopy", source.carbonCopy);
  putNumber(&line, "bytes", textLength);
  if (source.attachment[0]) {
    line.put(",\"attachment\":");
    putPathString(&line, source.attachment);
  }
  line.put("}\n");
  return line.used;
}

std::size_t formatJsonPath(char* out, std::size_t size, const char* path) {
  if (size == 0) return 0;
  out[0] = '\0';
  LineOut line{out, size};
  putPathString(&line, path ? path : "");
  return line.used;
}

Receipt::~Receipt() { closeFile(file_); }

Status Receipt::open(const char* path) {
  std::snprintf(path_, sizeof path_, "%s", path);
  // Appending keeps the lines of runs that share the file whole: each line
  // is one write at the file's end.
  // A FIFO without a reader holds the open up until a stop signal ends it.
  file_ = openForAppend(path);
  if (file_ == kNoFile && stopRequested()) return Failure{kExitUserAbort, ""};
  if (file_ == kNoFile) return refused();
  return Status();
}

bool Receipt::isFile(FileHandle file) const { return isSameFile(file_, file); }

Failure Receipt::refused() const {
  char failureText[kFailureTextSize];
  std::snprintf(failureText, sizeof failureText, "VELMORA_RECEIPT=%s", path_);
  return Failure{kExitFile, failureText};
}

Status Receipt::write(const char* basePath, const std::uint8_t* header, std::int32_t block,
                      std::uint16_t textLength, const MessageSource& source, StoredRecords records) {
  if (file_ == kNoFile) return Status();
  std::size_t length = formatReceiptLine(line_, false, basePath, header, block, textLength, source, records);
  OsResult<long> written = appendToFile(file_, line_, length);
  if (written.value() != static_cast<long>(length)) {
    // A pipe that stays full is left when a stop signal comes.
    if (stopRequested()) return Failure{kExitUserAbort, ""};
    return receiptFailure(path_, written.error());
  }
  return Status();
}

Status writePlanLine(const char* basePath, const std::uint8_t* header, std::int32_t block,
                   std::uint16_t textLength, const MessageSource& source, StoredRecords records) {
  // A dry run writes no receipt: the plan line has a buffer of its own.
  static_assert(kReceiptLineSize <= 16384, "a plan line's buffer stays small enough for the stack");
  char receiptLine[kReceiptLineSize];
  std::size_t length =
      formatReceiptLine(receiptLine, true, basePath, header, block, textLength, source, records);
  // At once, so that the plan stands on screen even if the run ends early;
  // a plan that cannot be written is a failure, as a failed write is.
  errno = 0;
  if (std::fwrite(receiptLine, 1, length, stdout) != length || std::fflush(stdout) != 0) {
    char failureText[kFailureTextSize];
    std::snprintf(failureText, sizeof failureText, "standard output: %s",
                  systemErrorText(errno != 0 ? errno : EIO));
    return Failure{kExitDosError, failureText};
  }
  return Status();
}

}  // namespace velmora
