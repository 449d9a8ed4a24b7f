#include "msgbase/extended_header.h"

#include <cstring>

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

}  // namespace velmora
