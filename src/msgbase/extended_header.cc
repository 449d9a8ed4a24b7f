#include "msgbase/extended_header.h"

#include <cstring>

#include "core/run_settings.h"

namespace velmora {

namespace {

// Copies at most `size` bytes of `text` (up to its end) into `field` and
// fills the rest with blanks.
void fillField(std::uint8_t* field, std::size_t size, const char* text) {
  std::size_t length = text ? strnlen(text, size) : 0;
  if (length > 0) std::memcpy(field, text, length);
  std::memset(field + length, ' ', size - length);
}

// Copies the `size` bytes of `field` into `out` (size + 1 bytes) without the
// trailing blanks.
void trimmedField(char* out, const std::uint8_t* field, std::size_t size) {
  while (size > 0 && field[size - 1] == ' ') --size;
  std::memcpy(out, field, size);
  out[size] = '\0';
}

bool startsRecord(const std::uint8_t* at) {
  return at[extended_header::kIdent] == extended_header::kIdentFirst &&
         at[extended_header::kIdent + 1] == extended_header::kIdentSecond;
}

}  // namespace

void encodeExtendedRecord(std::uint8_t record[extended_header::kSize], const char* function,
                          const char* text, char status) {
  using namespace extended_header;
  record[kIdent] = kIdentFirst;
  record[kIdent + 1] = kIdentSecond;
  fillField(record + kFunction, kFunctionLength, function);
  record[kColon] = ':';
  fillField(record + kText, kTextLength, text);
  record[kStatus] = static_cast<std::uint8_t>(status);
  record[kEnd] = kLineEnd;
}

bool ExtendedHeaders::add(const char* function, const char* text, std::uint8_t bit) {
  if (length + extended_header::kSize > kMaxExtendedBytes) return false;
  encodeExtendedRecord(bytes + length, function, text, extended_header::kStatusNone);
  length = static_cast<std::uint16_t>(length + extended_header::kSize);
  status = static_cast<std::uint8_t>(status | bit);
  return true;
}

ExtendedRecords readExtendedRecords(const std::uint8_t* text, std::size_t length, ExtendedRecord* out,
                                    int max) {
  using namespace extended_header;
  ExtendedRecords found;
  std::size_t at = 0;
  while (length - at >= 2 && startsRecord(text + at)) {
    if (length - at < kSize) {
      found.truncated = true;
      break;
    }
    const std::uint8_t* record = text + at;
    if (found.count < max) {
      ExtendedRecord& r = out[found.count++];
      trimmedField(r.function, record + kFunction, kFunctionLength);
      trimmedField(r.text, record + kText, kTextLength);
      r.status = static_cast<char>(record[kStatus]);
      r.wellFormed = record[kColon] == ':' &&
                     (record[kEnd] == kLineEnd || record[kEnd] == kDoubleByteLineEnd);
    }
    ++found.found;
    at += kSize;
  }
  found.bytes = at;
  return found;
}

static_assert(kFixedFieldLength == static_cast<std::size_t>(kNameLength));
static_assert(kRecordNameLength == static_cast<std::size_t>(kLongNameLength));
static_assert(kRecordSubjectLength == static_cast<std::size_t>(kLongSubjectLength));

namespace {

std::size_t trimmedLength(const char* value, std::size_t most) {
  std::size_t length = value ? strnlen(value, most) : 0;
  while (length > 0 && value[length - 1] == ' ') --length;
  return length;
}

// A value of `length` bytes in records of `first` and, for what the first
// cannot hold, `second` (null: no second record).
void addSplit(ExtendedHeaders& out, const char* value, std::size_t length, const char* first,
              const char* second, std::uint8_t bit) {
  using extended_header::kTextLength;
  char part[kTextLength + 1];
  std::size_t head = length < kTextLength ? length : kTextLength;
  std::memcpy(part, value, head);
  part[head] = '\0';
  out.add(first, part, bit);
  if (!second || length <= kTextLength) return;
  std::size_t tail = length - kTextLength;
  if (tail > kTextLength) tail = kTextLength;
  std::memcpy(part, value + kTextLength, tail);
  part[tail] = '\0';
  out.add(second, part, bit);
}

}  // namespace

bool exceedsFixedField(const char* value) {
  // The whole value counts: a blank as its 26th character may have more
  // behind it ("Uploads in the conference 1").
  return trimmedLength(value, kRecordNameLength) > kFixedFieldLength;
}

ExtendedHeaders extendedHeadersFor(const ExtendedValues& values) {
  ExtendedHeaders out;
  if (exceedsFixedField(values.receiver)) {
    addSplit(out, values.receiver, trimmedLength(values.receiver, kRecordNameLength), "TO", "TO2", kExtendedTo);
  }
  if (exceedsFixedField(values.sender)) {
    addSplit(out, values.sender, trimmedLength(values.sender, kRecordNameLength), "FROM", "FROM2",
             kExtendedFrom);
  }
  if (exceedsFixedField(values.subject)) {
    addSplit(out, values.subject, trimmedLength(values.subject, kRecordSubjectLength), "SUBJECT", nullptr,
             kExtendedSubject);
  }
  if (values.returnReceipt) out.add("REQRR", kReturnReceiptText, kExtendedReceipt);
  if (values.packOut && values.packOut[0]) {
    // Byte 126 has no bit for PACKOUT, and a board reads the records only
    // when it is not 0: a PACKOUT that would stand alone comes with a
    // SUBJECT record holding the subject as it is, so that the byte tells
    // of a record the message truly has.
    if (out.status == 0) {
      addSplit(out, values.subject, trimmedLength(values.subject, kFixedFieldLength), "SUBJECT", nullptr,
               kExtendedSubject);
    }
    out.add("PACKOUT", values.packOut, 0);
  }
  return out;
}

WholeValues wholeValuesOf(const StoredRecords& records) {
  WholeValues whole;
  if (!records.bytes || records.length == 0) return whole;
  ExtendedRecord found[kMaxExtendedRecords];
  ExtendedRecords read = readExtendedRecords(records.bytes, records.length, found, kMaxExtendedRecords);
  // A second record goes on where the first one's 60 characters end, its
  // blanks included.
  auto join = [](std::string* value, const char* text) {
    value->resize(extended_header::kTextLength, ' ');
    *value += text;
  };
  for (int i = 0; i < read.count; ++i) {
    const ExtendedRecord& r = found[i];
    if (std::strcmp(r.function, "TO") == 0) {
      whole.hasReceiver = true;
      whole.receiver = r.text;
    } else if (std::strcmp(r.function, "TO2") == 0 && whole.hasReceiver) {
      join(&whole.receiver, r.text);
    } else if (std::strcmp(r.function, "FROM") == 0) {
      whole.hasSender = true;
      whole.sender = r.text;
    } else if (std::strcmp(r.function, "FROM2") == 0 && whole.hasSender) {
      join(&whole.sender, r.text);
    } else if (std::strcmp(r.function, "SUBJECT") == 0) {
      whole.hasSubject = true;
      whole.subject = r.text;
    } else if (std::strcmp(r.function, "REQRR") == 0) {
      whole.returnReceipt = true;
    } else if (std::strcmp(r.function, "PACKOUT") == 0) {
      whole.packOut = r.text;
    }
  }
  return whole;
}

}  // namespace velmora
