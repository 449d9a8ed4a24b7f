// velmora-bench-lockhold: how long a locked import keeps others out of the
// base.
//
//   velmora-bench-lockhold BASE VELMORA ARGS...
//       Runs VELMORA ARGS (which name BASE) beside this process, which asks
//       for the lock on bytes 16-21 of BASE without waiting (F_OFD_GETLK, on
//       an open file of its own, so that it meets velmora's lock and takes
//       none) about every millisecond, and prints the longest stretch of
//       refusals in milliseconds. A stretch counts only while this process
//       watched without a break: a poll that comes more than 20 ms after the
//       one before starts it afresh, so a loaded machine that leaves the
//       watcher unscheduled makes the measure smaller, never larger.
//       Exit 0 when the import ended with 0, 1 otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

extern char** environ;

namespace {

constexpr std::int64_t kUnwatchedNs = 20'000'000;

std::int64_t nowNs() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether another open file holds a lock that a write lock on bytes 16-21
// would meet.
bool lockRefused(int fd) {
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 16;
  l.l_len = 6;
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &l) == 0) return l.l_type != F_UNLCK;
  l.l_type = F_WRLCK;
#endif
  return ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: velmora-bench-lockhold BASE VELMORA ARGS...\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::int64_t longest = 0, stretchStart = -1, last = nowNs();
  long polls = 0, refusals = 0;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::int64_t t = nowNs();
    if (t - last > kUnwatchedNs) stretchStart = -1;
    last = t;
    ++polls;
    if (lockRefused(fd)) {
      ++refusals;
      if (stretchStart < 0) stretchStart = t;
      if (t - stretchStart > longest) longest = t - stretchStart;
    } else {
      stretchStart = -1;
    }
    struct timespec pause = {0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
  std::printf("longest refusal %.1f ms (%ld of %ld polls refused)\n", static_cast<double>(longest) / 1e6,
              refusals, polls);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
