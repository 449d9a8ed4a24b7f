// Input files that are streams, on Windows: a pipe or a character device
// named as an input file is read once, completely, into a private copy, as
// spooled_input.cc does on POSIX. The names are a named pipe (\\.\pipe\...),
// a device such as COM1, and CON or CONIN$, which stand for standard input
// (a pipe when the batch file pipes into the program, else the console).
//
// The copy is a temporary file that Windows deletes when the run ends; each
// later open of the name opens it anew, with a position of its own.
//
// The wait for a stream's bytes notices a stop (Ctrl-C, Ctrl-Break, the
// console window closed): a pipe is polled for bytes with a short pause, the
// console waited on with a timeout.
#include "platform/spooled_input.h"

#include <cerrno>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace velmora {

namespace {

/// How long one wait for a stream's bytes lasts before the stop note is
/// looked at again.
constexpr DWORD kPollMilliseconds = 100;

struct Copy {
  std::string name;  // as given
  std::wstring path;  // the temporary file
  HANDLE file;        // kept open, so Windows deletes it only at the end
};
std::vector<Copy> copies;

const Copy* findCopy(const char* path) {
  for (const Copy& copy : copies) {
    if (copy.name == path) return &copy;
  }
  return nullptr;
}

bool namesStandardInput(const char* path) {
  return _stricmp(path, "CON") == 0 || _stricmp(path, "CON:") == 0 || _stricmp(path, "CONIN$") == 0;
}

bool isStream(HANDLE h) {
  DWORD type = GetFileType(h);
  return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

// Waits until `stream` has bytes or its end, or a stop is noted. A pipe
// that cannot be looked into (Wine's for a Unix pipe) is read waiting.
SpoolResult waitForBytes(HANDLE stream, DWORD type, bool console, bool* peekable) {
  for (;;) {
    if (stopRequested()) return SpoolResult::kStopped;
    if (type == FILE_TYPE_PIPE && *peekable) {
      DWORD available = 0;
      if (!PeekNamedPipe(stream, nullptr, 0, nullptr, &available, nullptr)) {
        // A closed pipe is its end, which the read then finds.
        if (GetLastError() != ERROR_BROKEN_PIPE) *peekable = false;
        return SpoolResult::kSpooled;
      }
      if (available > 0) return SpoolResult::kSpooled;
      Sleep(kPollMilliseconds);
    } else if (console) {
      DWORD waited = WaitForSingleObject(stream, kPollMilliseconds);
      if (waited == WAIT_OBJECT_0) return SpoolResult::kSpooled;
      if (waited != WAIT_TIMEOUT) return SpoolResult::kReadFailed;
    } else {
      return SpoolResult::kSpooled;
    }
  }
}

// Copies the stream to `copy` up to its end.
SpoolResult copyStream(HANDLE stream, HANDLE copy) {
  DWORD type = GetFileType(stream);
  DWORD mode = 0;
  bool console = type == FILE_TYPE_CHAR && GetConsoleMode(stream, &mode);
  char block[65536];
  std::size_t total = 0;
  bool peekable = true;
  for (;;) {
    SpoolResult waited = waitForBytes(stream, type, console, &peekable);
    if (waited != SpoolResult::kSpooled) return waited;
    DWORD n = 0;
    if (!ReadFile(stream, block, sizeof block, &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return SpoolResult::kSpooled;
      // Ctrl-C at the console cuts the read short.
      if (error == ERROR_OPERATION_ABORTED && stopRequested()) return SpoolResult::kStopped;
      return SpoolResult::kReadFailed;
    }
    if (n == 0) {
      // The console gives nothing for a Ctrl-C as well as for its end (Ctrl-Z).
      if (console && stopRequested()) return SpoolResult::kStopped;
      return SpoolResult::kSpooled;
    }
    total += n;
    if (total > kMaxSpooledBytes) return SpoolResult::kTooLarge;
    DWORD written = 0;
    if (!WriteFile(copy, block, n, &written, nullptr) || written != n) return SpoolResult::kReadFailed;
  }
}

// A temporary file for the copy, deleted when its last handle closes.
HANDLE createCopyFile(std::wstring* path) {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
  if (GetTempFileNameW(directory, L"vel", 0, name) == 0) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return INVALID_HANDLE_VALUE;
  }
  *path = name;
  return h;
}

}  // namespace

SpoolResult spoolStream(const char* path) {
  if (findCopy(path)) return SpoolResult::kSpooled;
  HANDLE stream = INVALID_HANDLE_VALUE;
  bool own = false;
  if (namesStandardInput(path)) {
    stream = GetStdHandle(STD_INPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return SpoolResult::kReadFailed;
  } else {
    char host[kHostPathSize];
    wchar_t wide[kWidePathSize];
    if (!resolveDosPath(path, host) || !widePath(host, wide)) return SpoolResult::kNotAStream;
    // Nothing there, a directory or a file on a disk is no stream; a pipe
    // without a free instance is one that cannot be read.
    stream = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_PIPE_BUSY ? SpoolResult::kReadFailed : SpoolResult::kNotAStream;
    }
    own = true;
  }
  if (!isStream(stream)) {
    if (own) CloseHandle(stream);
    return SpoolResult::kNotAStream;
  }
  std::wstring copyPath;
  HANDLE copy = createCopyFile(&copyPath);
  SpoolResult result = copy == INVALID_HANDLE_VALUE ? SpoolResult::kReadFailed : copyStream(stream, copy);
  if (own) CloseHandle(stream);
  if (result != SpoolResult::kSpooled) {
    if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
    return result;
  }
  copies.push_back(Copy{path, copyPath, copy});
  return SpoolResult::kSpooled;
}

FileHandle openSpooledCopy(const char* path) {
  if (copies.empty()) return kNoFile;
  const Copy* copy = findCopy(path);
  if (!copy) return kNoFile;
  HANDLE h = CreateFileW(copy->path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setErrnoFromWindows(GetLastError());
    return kNoFile;
  }
  return fileOf(h);
}

}  // namespace velmora
