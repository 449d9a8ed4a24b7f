#include "platform/dos_time.h"

#include <ctime>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velmora {

// The clock and the file times on Windows are in dos_time_win32.cc.
#ifndef _WIN32
namespace {

// False when the system cannot convert the time: a file time beyond the
// years an int holds (which tmpfs, btrfs and XFS accept) leaves the fields
// undefined.
bool fromTimeT(std::time_t when, LocalDateTime* out) {
  struct tm local = {};
  if (!localtime_r(&when, &local)) return false;
  // Years far beyond what a DOS date holds are its last year anyway; the
  // bound keeps the sum from overflowing.
  int year = local.tm_year > 100000 ? 101900 : local.tm_year + 1900;
  *out = LocalDateTime{year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec};
  return true;
}

}  // namespace

LocalDateTime currentLocalTime() {
  // A clock the system cannot convert gives the first day DOS dates hold.
  LocalDateTime now{1980, 1, 1, 0, 0, 0};
  fromTimeT(std::time(nullptr), &now);
  return now;
}

bool fileDosTime(FileHandle file, std::uint16_t* date, std::uint16_t* time) {
  struct stat st;
  LocalDateTime when;
  if (::fstat(file, &st) != 0 || !fromTimeT(st.st_mtime, &when)) return false;
  packDosTime(when, date, time);
  return true;
}
#endif

void packDosTime(const LocalDateTime& when, std::uint16_t* date, std::uint16_t* time) {
  int years = when.year - 1980;
  if (years < 0) years = 0;
  if (years > 127) years = 127;
  *date = static_cast<std::uint16_t>((years << 9) | (when.month << 5) | when.day);
  *time = static_cast<std::uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
}

}  // namespace velmora
