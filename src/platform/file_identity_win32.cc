// File identity on Windows: the volume serial number and the file index
// stand for device and inode, the creation time for the birth, and the
// final path of the open file (links and "." and ".." resolved) for the
// real path.
#include "platform/file_identity.h"

#include <cstdio>
#include <cwchar>

#include "platform/dos_path.h"
#include "platform/win32.h"

namespace velmora {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;

// The final path without the "\\?\" that GetFinalPathNameByHandleW puts in
// front ("\\?\UNC\server\share" becomes "\\server\share").
bool finalPathOf(HANDLE h, std::string* out) {
  wchar_t wide[kWidePathSize];
  DWORD n = GetFinalPathNameByHandleW(h, wide, kWidePathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= kWidePathSize) return false;
  const wchar_t* path = wide;
  if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    path += 6;
    wide[6] = L'\\';
  } else if (std::wcsncmp(path, L"\\\\?\\", 4) == 0) {
    path += 4;
  }
  char narrow[kHostPathSize];
  if (!narrowText(path, narrow, sizeof narrow)) return false;
  *out = narrow;
  return true;
}

}  // namespace

bool fileIdentityOf(const char* path, FileIdentity* identity) {
  char host[kHostPathSize];
  if (!resolveDosPath(path, host)) return false;
  wchar_t wide[kWidePathSize];
  if (!widePath(host, wide)) return false;
  // Opened for its attributes only, sharing everything; a directory too.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  std::string real;
  bool known = GetFileInformationByHandle(h, &info) && finalPathOf(h, &real);
  CloseHandle(h);
  if (!known) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // In 100-nanosecond steps since 1601, as the file stamps count.
  std::int64_t created = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
      info.ftCreationTime.dwLowDateTime);
  identity->birth.clear();
  if (created != 0) {
    char birth[48];
    std::snprintf(birth, sizeof birth, "%lld.%09lld", static_cast<long long>(created / kTicksPerSecond),
                  static_cast<long long>((created % kTicksPerSecond) * 100));
    identity->birth = birth;
  }
  identity->realPath = real;
  return true;
}

}  // namespace velmora
