// The files set aside and the run log on Windows: the same contract as
// file_move_posix.cc, through MoveFileExW, which copies across volumes itself.
#include "platform/file_move.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace velmora {

namespace {

// The highest suffix tried: with the bare name as suffix 0, a search makes at most 10000 attempts
// before it ends with EEXIST.
constexpr int kMaxSuffix = 9999;

// Points into `path` itself, just behind its last slash, backslash or colon, so the result lives
// only as long as `path`. "C:NEWS.TXT" gives "NEWS.TXT"; a path that ends in a separator gives an
// empty name.
const char* baseName(const char* path) {
  const char* name = path;
  for (const char* at = path; *at; ++at) {
    if (*at == '/' || *at == '\\' || *at == ':') name = at + 1;
  }
  return name;
}

// Suffix 0 leaves the name bare: "C:\done" and "NEWS.TXT" give "C:\done\NEWS.TXT", and suffix 2
// gives "C:\done\NEWS.TXT.2".
bool candidate(const char* folder, const char* name, int suffix, char* out, std::size_t size) {
  std::size_t folderLength = std::strlen(folder);
  bool separated = folderLength > 0 && (folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\');
  int n = suffix == 0 ? std::snprintf(out, size, "%s%s%s", folder, separated ? "" : "\\", name)
                      : std::snprintf(out, size, "%s%s%s.%d", folder, separated ? "" : "\\", name, suffix);
  // snprintf returns the length without the terminating NUL, so a length equal to `size` is
  // already cut: an 18-character path needs a size of 19.
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool taken(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return true;
  // Free only when Windows reports that the file is not found; any other failure, such as denied
  // access, counts as taken.
  return GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

FileHandle openLogForAppend(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return kNoFile;
  // Append access without FILE_WRITE_DATA makes Windows put each write at the end of the file,
  // wherever other writers have moved that end.
  HANDLE h = CreateFileW(wide, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setErrnoFromWindows(GetLastError());
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    errno = EINVAL;
    return kNoFile;
  }
  return fileOf(h);
}

// The reparse flag opens a link itself and not its target, and backup semantics lets a folder open
// at all, so the attribute test sees both and refuses them.
bool isPlainFile(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return false;
  // Opened for its attributes only: CON, NUL and pipes are no file on a
  // disk, whatever attributes Windows gives their names.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
               !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
  CloseHandle(h);
  return plain;
}

// Only a forecast: nothing is reserved, so moveIntoFolder searches again and may end on a later
// suffix.
bool moveTarget(const char* file, const char* folder, char* out, std::size_t size) {
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    if (!candidate(folder, baseName(file), suffix, out, size)) return false;
    if (!taken(out)) return true;
  }
  errno = EEXIST;
  return false;
}

bool moveIntoFolder(const char* file, const char* folder, char* movedTo, std::size_t size) {
  wchar_t from[kWidePathSize];
  if (!widePath(file, from)) return false;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    if (!candidate(folder, baseName(file), suffix, movedTo, size)) return false;
    if (taken(movedTo)) continue;
    wchar_t to[kWidePathSize];
    if (!widePath(movedTo, to)) return false;
    // No MOVEFILE_REPLACE_EXISTING: a name taken meanwhile is refused.
    if (MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD error = GetLastError();
    // These two errors mean that another program took the name between the test and the move, so
    // the next suffix is tried; any other error ends the search.
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      setErrnoFromWindows(error);
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

}  // namespace velmora
