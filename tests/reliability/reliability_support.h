// What the reliability tests share: starting the programs without waiting
// for them, and reading a base back with its check.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"

extern char** environ;

namespace velmora::testing {

/// Starts `program` with `args`, standard input, output and error on
/// /dev/null, in an environment with PATH, HOME and TERM=dumb only (plus
/// `env`), and returns its process id; -1 if it could not start.
inline pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=dumb"};
  for (const std::string& e : env) envText.push_back(e);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

/// Waits for a started program: its exit status, or 128 + the signal.
inline int waitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

/// A base read back, with the findings of its check.
struct ReadBack {
  bool ok = false;
  std::string error;
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::vector<std::string> errors, warnings;
};

inline ReadBack readBack(const std::string& path) {
  ReadBack r;
  r.ok = readMessageBase(path, &r.summary, &r.messages, &r.error);
  if (!r.ok) return r;
  for (const CheckFinding& f : checkMessageBase(r.summary, r.messages)) {
    (f.warning ? r.warnings : r.errors).push_back(f.text);
  }
  return r;
}


}  // namespace velmora::testing
