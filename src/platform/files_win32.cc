// The file services on Windows: the same contract as files_posix.cc, through the
// Win32 file API. Files open sharing read, write and delete with every other
// program (deny none), as a DOS board opens its base; the only mutual
// exclusion is the byte-range lock on bytes 16-21.
#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/spooled_input.h"
#include "platform/win32.h"

namespace velmora {

bool widePath(const char* path, wchar_t* out, std::size_t size) {
  out[0] = L'\0';
  int capacity = static_cast<int>(size);
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity);
  if (n == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
    n = MultiByteToWideChar(CP_ACP, 0, path, -1, out, capacity);
  }
  if (n == 0) {
    out[0] = L'\0';
    errno = ENAMETOOLONG;
    return false;
  }
  // After the literal prefix Windows takes every character as it stands, a
  // "/" too: "//?/C:/PCB/MSGS" is handed on as "\\?\C:\PCB\MSGS".
  if (hasLiteralPrefix(path)) {
    for (wchar_t* at = out; *at; ++at) {
      if (*at == L'/') *at = L'\\';
    }
  }
  return true;
}

bool narrowText(const wchar_t* text, char* out, std::size_t size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, static_cast<int>(size), nullptr, nullptr);
  if (n == 0) {
    if (size) out[0] = '\0';
    return false;
  }
  return true;
}

int setErrnoFromWindows(DWORD error) {
  int number;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      number = ENOENT;
      break;
    // Another program holds the file open and denies what the open asks
    // for: the Windows form of a file in use.
    case ERROR_SHARING_VIOLATION:
      number = EBUSY;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      number = EACCES;
      break;
    case ERROR_WRITE_PROTECT:
      number = EROFS;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      number = ENOSPC;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      number = EEXIST;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      number = EMFILE;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      number = ENAMETOOLONG;
      break;
    case ERROR_DIRECTORY:
      number = ENOTDIR;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      number = ENOMEM;
      break;
    case ERROR_INVALID_HANDLE:
      number = EBADF;
      break;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      number = EINVAL;
      break;
    default:
      number = EIO;
      break;
  }
  errno = number;
  return number;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD attributesOf(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide);
}

FileHandle openWith(const char* path, DWORD access, DWORD disposition) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return kNoFile;
  HANDLE h = CreateFileW(wide, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A directory is refused as "access denied"; the POSIX build says what
    // it is.
    DWORD attributes = GetFileAttributesW(wide);
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
    } else {
      setErrnoFromWindows(error);
    }
    return kNoFile;
  }
  return fileOf(h);
}

bool position(FileHandle file, std::int64_t offset, DWORD method, std::int64_t* now) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!SetFilePointerEx(handleOf(file), distance, &result, method)) {
    setErrnoFromWindows(GetLastError());
    return false;
  }
  if (now) *now = result.QuadPart;
  return true;
}

// ReadFile and WriteFile at an offset move the position of a synchronous
// handle; pread and pwrite do not, and the callers count on that. So the
// position is taken before and put back after.
class KeptPosition {
 public:
  explicit KeptPosition(FileHandle file) : file_(file) {
    kept_ = position(file, 0, FILE_CURRENT, &at_);
  }
  ~KeptPosition() {
    if (kept_) {
      int saved = errno;
      position(file_, at_, FILE_BEGIN, nullptr);
      errno = saved;
    }
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;

 private:
  FileHandle file_;
  std::int64_t at_ = 0;
  bool kept_ = false;
};

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED o;
  std::memset(&o, 0, sizeof o);
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

// Windows takes at most 4 GiB less one byte in one call; the program's
// reads and writes are far shorter, but the loop does not rely on it.
DWORD chunk(std::size_t left) {
  return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
}

}  // namespace

bool pathExists(const char* path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool isDirectory(const char* path) {
  DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileHandle openReadOnly(const char* path) {
  // A stream named as an input file was read once; its copy stands for it.
  FileHandle copy = openSpooledCopy(path);
  return copy != kNoFile ? copy : openWith(path, GENERIC_READ, OPEN_EXISTING);
}

// A pipe or a character device (CON, NUL, COM1) is refused: only a file on
// a disk is one. Opening a named pipe does not wait for its server.
FileHandle openRegularReadOnly(const char* path) {
  FileHandle file = openReadOnly(path);
  if (file == kNoFile) return kNoFile;
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
    closeFile(file);
    errno = EINVAL;
    return kNoFile;
  }
  return file;
}

namespace {

// Only a file on a disk: a pipe or a character device is refused.
FileHandle onlyOnDisk(FileHandle file) {
  if (file != kNoFile && GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
    closeFile(file);
    errno = EINVAL;
    return kNoFile;
  }
  return file;
}

}  // namespace

FileHandle openHostReadOnly(const char* path) {
  return onlyOnDisk(openWith(path, GENERIC_READ, OPEN_EXISTING));
}

FileHandle openReadWrite(const char* path) {
  return openWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}

FileHandle createNewFile(const char* path) {
  return openWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}

FileHandle openForAppend(const char* path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end,
  // as with O_APPEND. Its attributes are read to tell it from the base.
  return openWith(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
}

FileHandle openForReadAndAppend(const char* path) {
  return onlyOnDisk(openWith(path, FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_APPEND_DATA | SYNCHRONIZE,
                             OPEN_ALWAYS));
}

bool removeFile(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widePath(path, wide)) return false;
  if (DeleteFileW(wide)) return true;
  setErrnoFromWindows(GetLastError());
  return false;
}

bool replaceFile(const char* from, const char* to) {
  wchar_t wideFrom[kWidePathSize], wideTo[kWidePathSize];
  if (!widePath(from, wideFrom) || !widePath(to, wideTo)) return false;
  if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  setErrnoFromWindows(GetLastError());
  return false;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) CloseHandle(handleOf(file));
}

bool isSameFile(FileHandle a, FileHandle b) {
  if (a == kNoFile || b == kNoFile) return false;
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(handleOf(a), &first) ||
      !GetFileInformationByHandle(handleOf(b), &second)) {
    return false;
  }
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

long readFile(FileHandle file, void* buffer, std::size_t count) {
  std::size_t done = 0;
  char* to = static_cast<char*>(buffer);
  while (done < count) {
    DWORD n = 0;
    if (!ReadFile(handleOf(file), to + done, chunk(count - done), &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      // The bytes read before a failure are no end of the file: a reader
      // that took them for one would post a cut message and end well.
      setErrnoFromWindows(error);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<long>(done);
}

long readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) {
  KeptPosition keep(file);
  std::size_t done = 0;
  char* to = static_cast<char*>(buffer);
  while (done < count) {
    OVERLAPPED o = at(offset + static_cast<std::int64_t>(done));
    DWORD n = 0;
    if (!ReadFile(handleOf(file), to + done, chunk(count - done), &n, &o)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      setErrnoFromWindows(error);
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<long>(done);
}

long writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) {
  KeptPosition keep(file);
  std::size_t done = 0;
  const char* from = static_cast<const char*>(buffer);
  while (done < count) {
    OVERLAPPED o = at(offset + static_cast<std::int64_t>(done));
    DWORD n = 0;
    if (!WriteFile(handleOf(file), from + done, chunk(count - done), &n, &o)) {
      setErrnoFromWindows(GetLastError());
      return done ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<long>(done);
}

long appendToFile(FileHandle file, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const char* from = static_cast<const char*>(buffer);
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(handleOf(file), from + done, chunk(count - done), &n, nullptr)) {
      setErrnoFromWindows(GetLastError());
      return done ? static_cast<long>(done) : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return static_cast<long>(done);
}

bool seekTo(FileHandle file, std::int64_t offset) {
  if (offset < 0) return false;
  std::int64_t now = -1;
  return position(file, offset, FILE_BEGIN, &now) && now == offset;
}

std::int64_t currentPosition(FileHandle file) {
  std::int64_t now = -1;
  return position(file, 0, FILE_CURRENT, &now) ? now : -1;
}

std::int64_t fileLength(FileHandle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(file), &size)) {
    setErrnoFromWindows(GetLastError());
    return -1;
  }
  return size.QuadPart;
}

std::int64_t seekToEnd(FileHandle file) {
  std::int64_t now = -1;
  return position(file, 0, FILE_END, &now) ? now : -1;
}

bool truncateFile(FileHandle file, std::int64_t length) {
  // SetEndOfFile cuts at the position; ftruncate leaves the position alone.
  KeptPosition keep(file);
  if (!position(file, length, FILE_BEGIN, nullptr)) return false;
  if (!SetEndOfFile(handleOf(file))) {
    setErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
}

bool lockRange(FileHandle file, std::int64_t offset, std::int64_t length) {
  OVERLAPPED o = at(offset);
  std::uint64_t bytes = static_cast<std::uint64_t>(length);
  if (LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 static_cast<DWORD>(bytes & 0xFFFFFFFFu), static_cast<DWORD>(bytes >> 32), &o)) {
    return true;
  }
  setErrnoFromWindows(GetLastError());
  return false;
}

bool unlockRange(FileHandle file, std::int64_t offset, std::int64_t length) {
  OVERLAPPED o = at(offset);
  std::uint64_t bytes = static_cast<std::uint64_t>(length);
  if (UnlockFileEx(handleOf(file), 0, static_cast<DWORD>(bytes & 0xFFFFFFFFu),
                   static_cast<DWORD>(bytes >> 32), &o)) {
    return true;
  }
  setErrnoFromWindows(GetLastError());
  return false;
}

bool commitFile(FileHandle file) {
  if (FlushFileBuffers(handleOf(file))) return true;
  setErrnoFromWindows(GetLastError());
  return false;
}

// Windows has no flush of the data alone: FlushFileBuffers writes out the
// data and the metadata, a grown length among them.
bool commitFileData(FileHandle file) { return commitFile(file); }

// NTFS keeps its folders in its own log; a created file's entry needs no
// flush of its own.
bool commitFolderHolding(const char*) { return true; }

const char* systemErrorText(int errorNumber) { return std::strerror(errorNumber); }

}  // namespace velmora
