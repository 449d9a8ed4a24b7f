/*
 * Converts between stored .IDX bytes, the IdxRecord struct and the message header a record is
 * derived from. For a header, the date text is split into numbers, given its century, checked
 * against the calendar and counted as days from 1900; the result joins the copied names and the
 * signed offset in an IdxRecord, which the encoder then lays out byte by byte. Bad dates and
 * blocks become 0 instead of an error, so callers have to treat 0 as "none".
 */
#include "msgbase/idx_record.h"

#include <climits>
#include <cstring>

#include "msgbase/mbf.h"

namespace velmora {

namespace {

// Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to round down.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  // Days since March 1: April 5 gives (153 * 1 + 2) / 5 + 5 - 1 = 35.
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` indexes the table and must be 1 to 12; idxDayOfDate tests it first for that reason.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Day 1 is 1900-01-01.
const std::int64_t kDayZero = daysFromCivil(1900, 1, 1) - 1;

std::int32_t readLittle32(const std::uint8_t* bytes) {
  // Each byte is widened to unsigned before shifting, as a top byte of 0x80 or more would not fit
  // a signed int after << 24.
  std::uint32_t v = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                    static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void writeLittle32(std::int32_t value, std::uint8_t* bytes) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int twoDigits(const char* text) {
  if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

int idxFullYear(int twoDigitYear) { return twoDigitYear <= 78 ? 2000 + twoDigitYear : 1900 + twoDigitYear; }

std::uint16_t idxDayOfDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return 0;
  std::int64_t n = daysFromCivil(year, month, day) - kDayZero;
  // Day 65535 is the last that fits; a later day would wrap to a wrong date, so it gives 0.
  return n >= 1 && n <= 0xFFFF ? static_cast<std::uint16_t>(n) : 0;
}

bool idxDateOfDay(std::uint16_t dayNumber, int* year, int* month, int* day) {
  if (dayNumber == 0) return false;
  // The civil date of a day count from 1970-01-01.
  std::int64_t z = kDayZero + dayNumber + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on day 146096, the
  // final day of the 400 years, which would otherwise come out as year 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March = 0. Day 35 gives 177 / 153 = 1, April, and the next line gives 35 -
  // 31 + 1 = 5.
  std::int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2));
  *month = m;
  *day = d;
  return true;
}

std::uint16_t idxDayOfHeaderDate(const char* date, std::size_t length) {
  // Checked before any digit is read, since the year is taken from bytes 6 and 7.
  if (length < static_cast<std::size_t>(message_header::kDateLength)) return 0;
  int month = twoDigits(date), day = twoDigits(date + 3), year = twoDigits(date + 6);
  if (month < 0 || day < 0 || year < 0) return 0;
  return idxDayOfDate(idxFullYear(year), month, day);
}

void idxHeaderDateOfDay(std::uint16_t dayNumber, char out[9]) {
  int year = 0, month = 0, day = 0;
  // Set first so that day 0 leaves an empty string.
  out[0] = '\0';
  if (!idxDateOfDay(dayNumber, &year, &month, &day)) return;
  const int parts[3] = {month, day, year % 100};
  for (int i = 0; i < 3; ++i) {
    out[i * 3] = static_cast<char>('0' + parts[i] / 10);
    out[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    out[i * 3 + 2] = i < 2 ? '-' : '\0';
  }
}

void encodeIdxRecord(const IdxRecord& record, std::uint8_t out[idx_record::kSize]) {
  using namespace idx_record;
  std::memset(out, 0, kSize);
  writeLittle32(record.offset, out + kOffset);
  writeLittle32(record.number, out + kNumber);
  std::memcpy(out + kReceiver, record.receiver, kNameLength);
  std::memcpy(out + kSender, record.sender, kNameLength);
  out[kStatus] = record.status;
  // Low byte first: day 45386 (0xB14A) is stored as 4A B1.
  out[kDate] = static_cast<std::uint8_t>(record.date & 0xFF);
  out[kDate + 1] = static_cast<std::uint8_t>(record.date >> 8);
}

IdxRecord decodeIdxRecord(const std::uint8_t bytes[idx_record::kSize]) {
  using namespace idx_record;
  IdxRecord r;
  r.offset = readLittle32(bytes + kOffset);
  r.number = readLittle32(bytes + kNumber);
  std::memcpy(r.receiver, bytes + kReceiver, kNameLength);
  std::memcpy(r.sender, bytes + kSender, kNameLength);
  r.status = bytes[kStatus];
  r.date = static_cast<std::uint16_t>(bytes[kDate] | bytes[kDate + 1] << 8);
  return r;
}

IdxRecord idxRecordOfMessage(const std::uint8_t header[message_header::kSize], std::int32_t block) {
  using namespace message_header;
  IdxRecord r;
  // Blocks the .NDX can hold (below 2^24) give offsets below 2^31.
  std::int64_t wide = (static_cast<std::int64_t>(block) - 1) * kBlockSize;
  // Block 2 gives 128. Block 1 gives 0 and block 0 a negative value, and both end as 0, "no
  // message"; the 64-bit product keeps large blocks from overflowing before the test.
  std::int32_t offset = wide > 0 && wide <= INT32_MAX ? static_cast<std::int32_t>(wide) : 0;
  // The sign alone marks a killed message, so its header can still be found from the absolute
  // value.
  r.offset = header[kActiveFlag] == kKilled ? -offset : offset;
  r.number = mbfToLong(header + kNumber);
  std::memcpy(r.receiver, header + kReceiver, kNameLength);
  std::memcpy(r.sender, header + kSender, kNameLength);
  r.status = header[kStatus];
  r.date = idxDayOfHeaderDate(reinterpret_cast<const char*>(header + kDate), kDateLength);
  return r;
}

}  // namespace velmora
