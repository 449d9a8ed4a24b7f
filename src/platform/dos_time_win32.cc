// The clock and file times on Windows, in local time as DOS keeps them.
#include "platform/dos_time.h"
#include "platform/win32.h"

namespace velmora {

namespace {

LocalDateTime fromSystemTime(const SYSTEMTIME& t) {
  return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace

LocalDateTime currentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return fromSystemTime(now);
}

// The last write in UTC, turned into local time with the time zone's rules
// for that date (as the POSIX build's localtime does), then packed.
bool fileDosTime(FileHandle file, std::uint16_t* date, std::uint16_t* time) {
  FILETIME written;
  if (!GetFileTime(handleOf(file), nullptr, nullptr, &written)) return false;
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&written, &utc)) return false;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  packDosTime(fromSystemTime(local), date, time);
  return true;
}

}  // namespace velmora
