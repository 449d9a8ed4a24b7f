// Input files that are streams, on Windows: a pipe or a character device
// named as an input file is read once, completely, into a private copy, as
// spooled_input_posix.cc does on POSIX. The names are a named pipe (\\.\pipe\...),
// NUL, and CON or CONIN$, which stand for standard input as the process got
// it: a pipe when the batch file pipes into the program, a file when it is
// redirected from one, else the console. The other devices (AUX, PRN, COMn,
// LPTn, with or without an extension) are never read: a port gives no end.
//
// The copy is a temporary file that Windows deletes when the run ends; each
// later open of the name opens it anew, with a position of its own.
//
// The open and the reads run on a thread of their own, so the wait for a
// stream's bytes notices a stop (Ctrl-C, Ctrl-Break, the console window
// closed) whatever the stream: a pipe that cannot be looked into, a console,
// an open that waits for a writer. The run waits for the thread a short while
// at a time; on a stop it cancels the thread's read and goes, and the end of
// the run ends a thread that a read still holds.
#include "platform/spooled_input.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace velmora {

namespace {

/// How long one wait for the reading thread lasts before the stop note is
/// looked at again.
constexpr DWORD kPollMilliseconds = 100;
/// How long a cancelled read is given to end.
constexpr DWORD kCancelMilliseconds = 1000;

struct Copy {
  std::string name;  // as given
  std::wstring path;  // the temporary file
  HANDLE file;        // kept open, so Windows deletes it only at the end
};
// The copies of the run. They stand for their names in every open for
// reading the process makes (files_win32.cc asks here before the file
// system), as entries of the file system would, so they stay at file level
// beside the handles they are, as on POSIX (spooled_input_posix.cc).
std::vector<Copy> copies;

const Copy* findCopy(const char* path) {
  for (const Copy& copy : copies) {
    if (copy.name == path) return &copy;
  }
  return nullptr;
}

bool isStream(HANDLE h) {
  DWORD type = GetFileType(h);
  return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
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

// What the reading thread does and leaves: owned by the thread once it
// runs, so a thread left in a read after a stop keeps what it uses.
struct Spooling {
  bool standardInput = false;
  std::wstring wide;  // the stream's path, when not standard input
  HANDLE stream = INVALID_HANDLE_VALUE;
  bool own = false;
  HANDLE copy = INVALID_HANDLE_VALUE;
  std::wstring copyPath;
  SpoolResult result = SpoolResult::kReadFailed;
};

// Copies the stream to the copy up to its end.
SpoolResult copyStream(HANDLE stream, HANDLE copy) {
  DWORD mode = 0;
  bool console = GetFileType(stream) == FILE_TYPE_CHAR && GetConsoleMode(stream, &mode);
  std::vector<char> buffer(65536);
  char* block = buffer.data();
  std::size_t total = 0;
  for (;;) {
    if (stopRequested()) return SpoolResult::kStopped;
    DWORD n = 0;
    if (!ReadFile(stream, block, static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return SpoolResult::kSpooled;
      // Ctrl-C at the console, or the run's cancel, cuts the read short.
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

DWORD WINAPI spoolOnItsThread(void* context) {
  Spooling* job = static_cast<Spooling*>(context);
  if (job->standardInput) {
    job->stream = GetStdHandle(STD_INPUT_HANDLE);
    if (job->stream == nullptr || job->stream == INVALID_HANDLE_VALUE) {
      job->result = SpoolResult::kReadFailed;
      return 0;
    }
  } else {
    // Nothing there, a directory or a file on a disk is no stream; a pipe
    // without a free instance is one that cannot be read.
    job->stream = CreateFileW(job->wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (job->stream == INVALID_HANDLE_VALUE) {
      job->result = GetLastError() == ERROR_PIPE_BUSY ? SpoolResult::kReadFailed : SpoolResult::kNotAStream;
      return 0;
    }
    job->own = true;
    if (!isStream(job->stream)) {
      job->result = SpoolResult::kNotAStream;
      return 0;
    }
  }
  job->copy = createCopyFile(&job->copyPath);
  job->result = job->copy == INVALID_HANDLE_VALUE ? SpoolResult::kReadFailed
                                                  : copyStream(job->stream, job->copy);
  return 0;
}

// Runs the job on a thread of its own and waits for it, or for a stop.
// False when the thread was left in a read after a stop: the job is then
// the thread's.
bool runUnlessStopped(Spooling* job) {
  HANDLE thread = CreateThread(nullptr, 0, spoolOnItsThread, job, 0, nullptr);
  if (!thread) {
    spoolOnItsThread(job);
    return true;
  }
  for (;;) {
    if (WaitForSingleObject(thread, kPollMilliseconds) == WAIT_OBJECT_0) break;
    if (!stopRequested()) continue;
    CancelSynchronousIo(thread);
    if (WaitForSingleObject(thread, kCancelMilliseconds) == WAIT_OBJECT_0) break;
    CloseHandle(thread);
    return false;
  }
  CloseHandle(thread);
  return true;
}

SpoolResult spoolOnce(const char* path);

// A name without a folder or an extension ("CON", "nul:").
bool isBareName(const char* path) {
  std::size_t length = std::strlen(path);
  std::size_t name = std::strcspn(path, "/\\.:");
  return name == length || (name + 1 == length && path[name] == ':');
}

}  // namespace

bool namesStandardInput(const char* path) {
  return windowsDeviceName(path) == DeviceName::kConsole && isBareName(path);
}

OsResult<SpoolResult> spoolStream(const char* path) {
  SpoolResult result = spoolOnce(path);
  // The reading thread's errno is its own: a failed read carries the
  // reason this thread was left with, as it always has.
  return OsResult<SpoolResult>::withReason(result, result == SpoolResult::kReadFailed ? errno : 0);
}

namespace {

SpoolResult spoolOnce(const char* path) {
  if (findCopy(path)) return SpoolResult::kSpooled;
  Spooling* job = new Spooling;
  DeviceName device = windowsDeviceName(path);
  // Only the bare names CON and NUL are taken ("CON", "nul:"): one with a
  // folder or an extension ("REPORTS\nul.txt") is a file made by another
  // system that Windows cannot open, and the device would stand for it.
  // The other devices are refused at once, never opened: a port's read
  // would never end.
  bool bare = isBareName(path);
  if (device == DeviceName::kOther || (device != DeviceName::kNone && !bare)) {
    delete job;
    return SpoolResult::kReadFailed;
  }
  switch (device) {
    case DeviceName::kConsole:
      job->standardInput = true;
      break;
    case DeviceName::kOther:
    case DeviceName::kNull:
    case DeviceName::kNone: {
      char host[kHostPathSize];
      wchar_t wide[kWidePathSize];
      if (!resolveDosPath(path, host) || !widePath(host, wide)) {
        delete job;
        return SpoolResult::kNotAStream;
      }
      job->wide = wide;
      break;
    }
  }
  if (!runUnlessStopped(job)) return SpoolResult::kStopped;
  SpoolResult result = stopRequested() && job->result != SpoolResult::kNotAStream ? SpoolResult::kStopped
                                                                                   : job->result;
  if (job->own) CloseHandle(job->stream);
  if (result == SpoolResult::kSpooled) {
    copies.push_back(Copy{path, job->copyPath, job->copy});
  } else if (job->copy != INVALID_HANDLE_VALUE) {
    CloseHandle(job->copy);
  }
  delete job;
  return result;
}

}  // namespace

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

// Windows tells no ordinary files apart here: `ordinary` is left as it is.
OsResult<SpoolResult> spoolStream(const char* path, FileKey* /*ordinary*/) { return spoolStream(path); }

}  // namespace velmora
