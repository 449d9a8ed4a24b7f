// File stamps on Windows: the volume serial number and file index stand for
// device and inode, the last-write and change times come in 100-nanosecond
// steps.
#include "platform/file_stamp.h"
#include "platform/win32.h"

namespace velmora {

namespace {

// One tick is 100 nanoseconds, so ten million of them make a second.
constexpr std::int64_t kTicksPerSecond = 10000000;

// 25000003 ticks give 2 seconds and 500000300 nanoseconds. The seconds count from the Windows
// epoch of 1601, not from 1970, which does not matter when stamps are only compared with each
// other.
void splitTicks(std::int64_t ticks, std::int64_t* seconds, std::int64_t* nanoseconds) {
  *seconds = ticks / kTicksPerSecond;
  *nanoseconds = (ticks % kTicksPerSecond) * 100;
}

// Takes two queries because the first structure has no change time. Both must succeed before the
// first field is set, so a failure leaves `stamp` untouched.
bool stampOfHandle(HANDLE h, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  stamp->device = info.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 5
  // give 4294967301.
  stamp->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->length = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
  splitTicks(basic.LastWriteTime.QuadPart, &stamp->writeSeconds, &stamp->writeNanoseconds);
  splitTicks(basic.ChangeTime.QuadPart, &stamp->changeSeconds, &stamp->changeNanoseconds);
  return true;
}

}  // namespace

bool readFileStamp(FileHandle file, FileStamp* stamp) {
  return file != kNoFile && stampOfHandle(handleOf(file), stamp);
}

bool readPathStamp(const char* path, FileStamp* stamp) {
  // Opened for its attributes only, sharing everything; a directory too.
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return false;
  // Links are followed here, so the stamp is that of the target; backup semantics is what lets a
  // directory open.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = stampOfHandle(h, stamp);
  CloseHandle(h);
  return ok;
}

OsResult<FileHandle> openReadOnlyStamped(const char* path, FileStamp* stamp) {
  OsResult<FileHandle> file = openReadOnly(path);
  if (file != kNoFile) {
    FileStamp taken;
    // A stamp that cannot be taken does not fail the open: the caller still gets the handle and
    // must close it.
    if (stampOfHandle(handleOf(file), &taken)) *stamp = taken;
  }
  return file;
}

}  // namespace velmora
