// velmora-bench-contention: what a second program that now and then takes
// the lock costs a locked import.
//
//   velmora-bench-contention BASE VELMORA ARGS...
//       Runs VELMORA ARGS (which name BASE) twice from the same starting base
//       and index: alone, then beside a poller process that every 10 ms
//       takes the lock on bytes 16-21 of BASE without waiting and, when it
//       gets it, holds it for about 1 ms, as a busy board or another writer
//       does. Prints both times and their ratio, and how often the poller got
//       the lock; BASE and its index are left as they were before.
//       Exit 0 when both runs ended with 0, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

double now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lock of the board's convention, on an open file of its own.
bool setLock(int fd, short type) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 16;
  l.l_len = 6;
#ifdef F_OFD_SETLK
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
#else
  return ::fcntl(fd, F_SETLK, &l) == 0;
#endif
}

// The poller's loop, until something arrives on `stop`; prints its counts.
[[noreturn]] void runPoller(const char* base, int stop) {
  int fd = ::open(base, O_RDWR);
  long held = 0, refused = 0;
  struct pollfd wait = {stop, POLLIN, 0};
  do {
    if (fd >= 0 && setLock(fd, F_WRLCK)) {
      ++held;
      struct timespec hold = {0, 1'000'000};
      ::nanosleep(&hold, nullptr);
      setLock(fd, F_UNLCK);
    } else {
      ++refused;
    }
  } while (::poll(&wait, 1, 9) == 0);
  std::printf("the poller held the lock %ld times and was refused %ld times\n", held, refused);
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs the import with its standard output on /dev/null: its time, or -1
// when it did not end with 0.
double timedRun(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double started = now();
  pid_t pid = -1;
  int status = 0;
  bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0 &&
             ::waitpid(pid, &status, 0) == pid;
  double took = now() - started;
  posix_spawn_file_actions_destroy(&actions);
  return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: velmora-bench-contention BASE VELMORA ARGS...\n");
    return 2;
  }
  std::string base = argv[1], index = base + ".NDX";
  std::string savedBase = readAll(base), savedIndex = readAll(index);

  double alone = timedRun(argv + 2);
  writeAll(base, savedBase);
  writeAll(index, savedIndex);

  int stop[2];
  if (::pipe(stop) != 0) return 2;
  std::fflush(stdout);
  pid_t poller = ::fork();
  if (poller == 0) {
    ::close(stop[1]);
    runPoller(argv[1], stop[0]);
  }
  ::close(stop[0]);
  double beside = timedRun(argv + 2);
  ::close(stop[1]);
  int status = 0;
  ::waitpid(poller, &status, 0);
  writeAll(base, savedBase);
  writeAll(index, savedIndex);

  std::printf("alone %.3f s, beside the poller %.3f s: %.2f times\n", alone, beside,
              alone > 0 ? beside / alone : 0.0);
  return alone >= 0 && beside >= 0 ? 0 : 1;
}
