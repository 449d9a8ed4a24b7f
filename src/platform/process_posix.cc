#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace velmora {

namespace {

// The one flag the signal handler writes: a handler reaches nothing else.
volatile sig_atomic_t stopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Which of them this process catches, decided at the first call from what
// the caller left ignored. Like the handlers themselves these belong to the
// process, not to a run, so they stay at file level beside the flag.
bool decided = false;
bool caught[kStopSignalCount];

void noteStop(int signalNumber) { stopSignal = signalNumber; }

}  // namespace

OsStatus openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return OsStatus::failed(errno);
    // The lowest free descriptor is this one, as the lower ones are open.
    if (opened != fd) {
      int moved = ::dup2(opened, fd);
      ::close(opened);
      if (moved != fd) return OsStatus::failed(errno);
    }
  }
  return OsStatus();
}

void catchStopSignals() {
  if (!decided) {
    for (int i = 0; i < kStopSignalCount; ++i) {
      struct sigaction old = {};
      caught[i] = ::sigaction(kStopSignals[i], nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
    }
    decided = true;
  }
  struct sigaction action = {};
  action.sa_handler = noteStop;
  // Restarted calls: a read or write under way is not cut short by a stop;
  // the waits between lock attempts (nanosleep) return early all the same.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kStopSignalCount; ++i) sigaddset(&action.sa_mask, kStopSignals[i]);
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (caught[i]) ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

void ignoreFileSizeSignal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool stopRequested() { return stopSignal != 0; }

void pauseUnlessStopped(unsigned milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !stopRequested()) {
  }
}

void clearStopRequestForTesting() { stopSignal = 0; }

}  // namespace velmora
