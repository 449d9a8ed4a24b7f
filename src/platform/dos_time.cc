#include "platform/dos_time.h"

#include <ctime>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velmora {

// The clock and the file times on Windows are in dos_time_win32.cc.
#ifndef _WIN32
namespace {

LocalDateTime fromTimeT(std::time_t when) {
  struct tm local;
  localtime_r(&when, &local);
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

LocalDateTime currentLocalTime() { return fromTimeT(std::time(nullptr)); }

bool fileDosTime(FileHandle file, std::uint16_t* date, std::uint16_t* time) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  packDosTime(fromTimeT(st.st_mtime), date, time);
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
