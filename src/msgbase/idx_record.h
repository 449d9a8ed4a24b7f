// The records of the .IDX index (PCBoard 15.x) and their day-number dates.
//
// Pure conversions, shared by the writer and the reading side: nothing here
// touches a file.
//
// Dates. A message header holds its date as mm-dd-yy; the .IDX record holds
// the same day as a number of days, 1 = 1900-01-01, in 16 bits (the last
// day it can hold is 2079-06-05). Two-digit years 00-78 are 2000-2078 and
// 79-99 are 1979-1999: every day of those hundred years fits, and the board
// stores its messages' dates so (a base written on 04-05-24 holds day 45386).
// A date text that is no calendar day (not digits, month 13, 02-30-24, zero
// bytes) gives day 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/format.h"

namespace velmora {

/// One .IDX record, decoded. The names are the 25 bytes as stored.
struct IdxRecord {
  std::int32_t offset = 0;  ///< header block's byte offset; 0 none, negative killed
  std::int32_t number = 0;  ///< message number
  std::uint8_t receiver[idx_record::kNameLength] = {};
  std::uint8_t sender[idx_record::kNameLength] = {};
  std::uint8_t status = 0;  ///< the message header's status byte
  std::uint16_t date = 0;   ///< day number, 1 = 1900-01-01; 0 none
};

/// The four-digit year of a two-digit one: 0-78 give 2000-2078, 79-99 give
/// 1979-1999.
int idxFullYear(int twoDigitYear);

/// The day number of a calendar date, 1 = 1900-01-01; 0 when the date is no
/// calendar day or lies outside 1900-01-01 to 2079-06-05.
std::uint16_t idxDayOfDate(int year, int month, int day);

/// The calendar date of a day number; false (and nothing set) for 0.
bool idxDateOfDay(std::uint16_t dayNumber, int* year, int* month, int* day);

/// The day number of a header date "mm-dd-yy" (`length` bytes of it are
/// read, at most 8; the separators are not looked at); 0 when it is no
/// calendar day.
std::uint16_t idxDayOfHeaderDate(const char* date, std::size_t length);

/// The header form "mm-dd-yy" of a day number, with the two-digit year the
/// board writes; for years outside 1979-2078 the two digits do not read back
/// as the same year. "" for day 0. `out` takes 9 bytes.
void idxHeaderDateOfDay(std::uint16_t dayNumber, char out[9]);

/// The 64 bytes of `record`, zero bytes at 61-63.
void encodeIdxRecord(const IdxRecord& record, std::uint8_t out[idx_record::kSize]);

/// The fields of 64 stored bytes (bytes 61-63 are not looked at).
IdxRecord decodeIdxRecord(const std::uint8_t bytes[idx_record::kSize]);

/// The record of the message whose 128-byte header lies in `block` of the
/// base: its number, names, status and date from the header; the offset is
/// negative when the header's active flag is the killed one. `block` is
/// 2 to 2^24 - 1, as in the .NDX; any other gives offset 0.
IdxRecord idxRecordOfMessage(const std::uint8_t header[message_header::kSize], std::int32_t block);

}  // namespace velmora
