#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Runs `body` in a child process, whose descriptors and signals it may
// change freely; the child's exit status (0: every check held).
int inChild(int (*body)()) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isDevNull(int fd) {
  struct stat st, null;
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
         S_ISCHR(st.st_mode);
}

// Each closed descriptor of 0, 1 and 2 comes back as /dev/null, the open
// ones stay as they were, and the next open file gets descriptor 3 or later.
TEST(Process, ClosedStandardDescriptorsAreOpenedOntoDevNull) {
  struct Case {
    bool close0, close1, close2;
  };
  const Case cases[] = {{false, true, false}, {false, false, true}, {false, true, true},
                        {true, true, true},   {true, false, false}};
  for (const Case& c : cases) {
    static Case current;
    current = c;
    int rc = inChild([]() -> int {
      int pipeFds[2];
      if (::pipe(pipeFds) != 0) return 10;
      // A pipe on the descriptors left open tells them apart from /dev/null.
      for (int fd = 0; fd <= 2; ++fd) ::dup2(pipeFds[fd == 0 ? 0 : 1], fd);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      if (current.close0) ::close(0);
      if (current.close1) ::close(1);
      if (current.close2) ::close(2);
      if (!openStandardDescriptors()) return 11;
      bool closed[3] = {current.close0, current.close1, current.close2};
      for (int fd = 0; fd <= 2; ++fd) {
        if (isDevNull(fd) != closed[fd]) return 20 + fd;
      }
      int next = ::open("/dev/null", O_RDONLY);
      return next >= 3 ? 0 : 30;
    });
    EXPECT_EQ(0, rc) << c.close0 << c.close1 << c.close2;
  }
}

TEST(Process, StopSignalsAreNotedAndFileSizeIsIgnored) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    static int sent;
    sent = signalNumber;
    int rc = inChild([]() -> int {
      catchStopSignals();
      ignoreFileSizeSignal();
      if (stopRequested()) return 10;
      ::raise(sent);
      if (!stopRequested()) return 11;
      clearStopRequestForTesting();
      ::raise(SIGXFSZ);
      return stopRequested() ? 12 : 0;
    });
    EXPECT_EQ(0, rc) << signalNumber;
  }
}

// A signal the caller ignored (nohup, a background job) stays ignored, also
// when the handlers are put back a second time.
TEST(Process, InheritedIgnoreIsKept) {
  int rc = inChild([]() -> int {
    ::signal(SIGHUP, SIG_IGN);
    catchStopSignals();
    catchStopSignals();
    struct sigaction now = {};
    ::sigaction(SIGHUP, nullptr, &now);
    if (now.sa_handler != SIG_IGN) return 10;
    ::raise(SIGHUP);
    if (stopRequested()) return 11;
    ::raise(SIGTERM);
    return stopRequested() ? 0 : 12;
  });
  EXPECT_EQ(0, rc);
}

// A library that put its own handler in between is overruled by the second
// call.
TEST(Process, SecondCallPutsTheHandlersBack) {
  int rc = inChild([]() -> int {
    catchStopSignals();
    ::signal(SIGINT, SIG_DFL);
    catchStopSignals();
    ::raise(SIGINT);
    return stopRequested() ? 0 : 10;
  });
  EXPECT_EQ(0, rc);
}

}  // namespace
}  // namespace velmora
