// The process's surroundings on Windows: its standard handles and the
// console's stop events, behind process.h.
//
// Ctrl-C, Ctrl-Break, closing the console window, logging off and shutting
// down come to a handler that SetConsoleCtrlHandler installs; it notes the
// stop as the POSIX signal handlers do, and the writer looks at the note
// between postings. Windows has no SIGXFSZ: a write past what the disk
// takes fails by itself.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "platform/win32.h"

namespace velmora {

namespace {

// The one flag the console's control handler writes, on a thread Windows
// starts: a handler reaches nothing else.
std::atomic<bool> stopNoted{false};

// Runs on a thread of its own that Windows starts. Ctrl-C and Ctrl-Break
// only note the stop: the run goes on to the end of its message and ends
// there. Closing the window, logging off and shutting down end the process
// once the handler returns, so the handler waits (Windows gives it about
// five seconds) for the run to end by itself.
BOOL WINAPI onConsoleControl(DWORD event) {
  stopNoted = true;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      Sleep(4500);
      return TRUE;
  }
}

// Whether C runtime descriptor `fd` stands on a usable handle: a program
// started without one (from a service, or a parent that passed none) has
// descriptors 0-2 on nothing, and every write to them fails.
bool hasHandle(int fd) {
  intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2 && handle != 0;
}

}  // namespace

// A Windows handle is never handed out in place of a missing standard one,
// so nothing the program opens can become its standard error; but writes to
// a missing one fail, and velmora-base counts a failed listing as an error.
// So each missing one is opened onto NUL, as the POSIX build opens
// /dev/null: output that has nowhere to go is dropped, not failed.
OsStatus openStandardDescriptors() {
  struct Standard {
    int fd;
    std::FILE* stream;
    const char* mode;
    DWORD which;
  };
  const Standard standards[] = {{0, stdin, "rb", STD_INPUT_HANDLE},
                                {1, stdout, "wb", STD_OUTPUT_HANDLE},
                                {2, stderr, "wb", STD_ERROR_HANDLE}};
  for (const Standard& s : standards) {
    if (hasHandle(s.fd)) continue;
    if (!std::freopen("NUL", s.mode, s.stream)) return OsStatus::failed(errno);
    int fd = _fileno(s.stream);
    if (fd != s.fd && _dup2(fd, s.fd) != 0) return OsStatus::failed(errno);
    SetStdHandle(s.which, reinterpret_cast<HANDLE>(_get_osfhandle(s.fd)));
  }
  return OsStatus();
}

void catchStopSignals() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

void ignoreFileSizeSignal() {}

bool stopRequested() { return stopNoted; }

// The console handler only sets a flag, which no sleep notices: the pause
// looks at it every 10 ms, so a stop ends it as a signal ends the POSIX one.
void pauseUnlessStopped(unsigned milliseconds) {
  ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end || stopNoted) return;
    ULONGLONG left = end - now;
    Sleep(static_cast<DWORD>(left < 10 ? left : 10));
  }
}

void clearStopRequestForTesting() { stopNoted = false; }

}  // namespace velmora
