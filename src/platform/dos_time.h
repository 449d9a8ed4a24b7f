// Dates and times the DOS way.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace velmora {

/// A local calendar date and time of day.
struct LocalDateTime {
  int year;    ///< e.g. 2024
  int month;   ///< 1-12
  int day;     ///< 1-31
  int hour;    ///< 0-23
  int minute;  ///< 0-59
  int second;  ///< 0-59
};

/// The system clock, local time.
LocalDateTime currentLocalTime();

/// The last-write date and time of an open file in the DOS packed form, local
/// time. Date: bits 0-4 day, 5-8 month, 9-15 years since 1980. Time: bits
/// 11-15 hour, 5-10 minute, 0-4 seconds / 2. False if the time is unknown
/// or cannot be converted to a local date.
bool fileDosTime(FileHandle file, std::uint16_t* date, std::uint16_t* time);

/// Packs a local date and time the DOS way (years before 1980 give year 0).
void packDosTime(const LocalDateTime& when, std::uint16_t* date, std::uint16_t* time);

}  // namespace velmora
