// File identity on Windows: the volume serial number and the file index
// stand for device and inode, and the
// final path of the open file (links and "." and ".." resolved) for the
// real path.
#include "platform/file_identity.h"

#include <cstdio>
#include <cwchar>

#include "platform/dos_path.h"
#include "platform/win32.h"

namespace velmora {

namespace {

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

bool fileKeyOf(const char* path, FileKey* key) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return false;
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  key->device = info.dwVolumeSerialNumber;
  key->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool fileKeyOfOpenFile(FileHandle file, FileKey* key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == kNoFile || !GetFileInformationByHandle(handleOf(file), &info)) return false;
  key->device = info.dwVolumeSerialNumber;
  key->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool realPathOfOpenFile(FileHandle file, std::string* path) {
  if (file == kNoFile) return false;
  return finalPathOf(handleOf(file), path);
}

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
  // No birth: the file index of NTFS holds a sequence number that a new
  // file never shares with a deleted one whose record it got, and the
  // creation time is no stable mark everywhere (Wine reports one that moves
  // with every write).
  identity->birth.clear();
  identity->realPath = real;
  return true;
}

}  // namespace velmora
