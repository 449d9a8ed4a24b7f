// velmora-bench-pairs: two commands timed in alternation, so that what the
// machine does meanwhile falls on both alike.
//
//   velmora-bench-pairs RUNS PREPARE -- A... -- B...
//
// Runs PREPARE (a program without arguments, e.g. the script that makes an
// empty base), then A, then PREPARE again, then B, RUNS times, each with its
// output to /dev/null and no shell in between, and prints one line per pair:
// A's and B's wall time in seconds. scripts/bench.sh takes the median of the
// ratios and their least and greatest as the noise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// Runs `argv` to its end with its output to /dev/null; its wall time in
// seconds, or a negative number when it could not run or failed.
double timed(char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: velmora-bench-pairs RUNS PREPARE -- A... -- B...\n", stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  char* prepare[] = {argv[2], nullptr};
  std::vector<char*> a, b;
  int at = 3;
  if (std::strcmp(argv[at], "--") != 0) return 2;
  for (++at; at < argc && std::strcmp(argv[at], "--") != 0; ++at) a.push_back(argv[at]);
  for (++at; at < argc; ++at) b.push_back(argv[at]);
  if (a.empty() || b.empty()) return 2;
  a.push_back(nullptr);
  b.push_back(nullptr);
  for (int run = 0; run < runs; ++run) {
    if (timed(prepare) < 0) return 1;
    double first = timed(a.data());
    if (timed(prepare) < 0) return 1;
    double second = timed(b.data());
    if (first < 0 || second < 0) {
      std::fprintf(stderr, "a command failed in pair %d\n", run + 1);
      return 1;
    }
    std::printf("%.6f %.6f\n", first, second);
  }
  return 0;
}
