// The clock and the file times from the C library and stat: the POSIX half of
// dos_time.cc.
#include <ctime>
#include <sys/stat.h>

#include "platform/dos_time.h"

namespace velmora {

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

}  // namespace velmora
