/*
 * Starts a program with posix_spawn, gathers what it prints and turns its end into an exit code.
 * runProgram sets up three pipes, the file actions, the arguments and a small environment, then
 * hands the parent's pipe ends to drain, which feeds the input and reads both outputs together.
 * Only after drain returns is the child reaped. The wrappers below it just choose the binary.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velmora::testing {

namespace {

// Takes over all three descriptors and closes them. End of file comes only when every holder of a
// pipe's write end has closed it, so a background process that inherits the output keeps this
// waiting.
void drain(int outFd, int errFd, int inFd, const std::string& input, RunResult* result) {
  std::size_t written = 0;
  // With no input the child reads /dev/null, so this pipe end has no use.
  if (inFd >= 0 && input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  char buffer[65536];
  // Only the outputs keep the loop going; input still unsent when both have closed is dropped.
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    int count = 0;
    // Closed descriptors are left out of the array, so positions shift each round; -1 marks one
    // that was not polled.
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outFd >= 0) { outIndex = count; fds[count++] = {outFd, POLLIN, 0}; }
    if (errFd >= 0) { errIndex = count; fds[count++] = {errFd, POLLIN, 0}; }
    if (inFd >= 0) { inIndex = count; fds[count++] = {inFd, POLLOUT, 0}; }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto readInto = [&](int& fd, int index, std::string& to) {
      // POLLHUP can come without POLLIN once the writer is gone; the read then returns 0, which
      // closes the descriptor and lets the loop end.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        to.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    };
    readInto(outFd, outIndex, result->out);
    readInto(errFd, errIndex, result->err);
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps the child from inheriting the original pipe ends; the copies dup2 puts on
  // 0, 1 and 2 stay open.
  if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC) || ::pipe2(inPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinText.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  }

  // argv points into these strings, so the store must be complete before the pointers are taken.
  std::vector<std::string> argStore;
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  const char* path = std::getenv("PATH");
  envStore.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  const char* home = std::getenv("HOME");
  envStore.push_back(std::string("HOME=") + (home ? home : "/"));
  envStore.push_back("TERM=dumb");
  // Sanitizer settings travel to the program under test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) envStore.push_back(std::string(name) + "=" + value);
  }
  for (const auto& e : options.env) {
    // A later NAME= replaces an earlier one.
    std::string name = e.substr(0, e.find('='));
    // The '=' is part of the comparison: "HOME=/x" removes "HOME=/" but would leave "HOMEDIR=/y".
    for (auto it = envStore.begin(); it != envStore.end();) {
      if (it->compare(0, name.size() + 1, name + "=") == 0) {
        it = envStore.erase(it);
      } else {
        ++it;
      }
    }
    envStore.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's copies of the child's ends are closed before draining; an output write end still
  // open here would keep end of file from arriving.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  RunResult result;
  // posix_spawn returns its error instead of setting errno; exitCode stays -1.
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(inPipe[1]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  drain(outPipe[0], errPipe[0], inPipe[1], options.stdinText, &result);
  int status = 0;
  // Waiting before draining could hang, with the child blocked on a full pipe.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A program killed by SIGKILL (9) gives 137.
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

RunResult runVelmora(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(VELMORA_BIN, args, options);
}

RunResult runBaseTool(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(VELMORA_BASE_BIN, args, options);
}

std::string exitMessage(int code, const std::string& message) {
  return "\aVELMORA ERRORLEVEL==" + std::to_string(code) + ":  " + message + "\n";
}

}  // namespace velmora::testing
