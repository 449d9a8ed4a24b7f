// A program in a real terminal: a tmux server of the test's own, a pane of a
// given size, and what the pane shows, read back with capture-pane.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace velmora::testing {

/// The tmux on the PATH, or empty when there is none (the test then skips).
inline std::string findTmux() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

/// A tmux server of the test's own, killed when the test ends; its one
/// session is named "run".
class TmuxServer {
 public:
  explicit TmuxServer(std::string tmux)
      // A socket of its own for every server: one that was just killed may
      // still be going away under the same name.
      : tmux_(std::move(tmux)),
        socket_("velmora-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++servers)) {}
  ~TmuxServer() { run({"kill-server"}); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return runProgram(tmux_, args);
  }
  std::string capture(bool colours) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "run"};
    if (colours) args.push_back("-e");
    return run(args).out;
  }
  /// The pane's lines once one of them holds `text`, looked at every 50 ms
  /// for at most `attempts` times; empty if none did.
  std::vector<std::string> waitFor(const std::string& text, int attempts = 600) const {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      std::vector<std::string> lines = splitLines(capture(false));
      for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

 private:
  static inline int servers = 0;
  std::string tmux_;
  std::string socket_;
};

/// The cells [from, from + count) of a pane line as UTF-8 (a box character
/// is one cell of three bytes).
inline std::string paneCells(const std::string& line, int from, int count) {
  std::string out;
  int cell = 0;
  for (std::size_t i = 0; i < line.size(); ++cell) {
    std::size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (cell >= from && cell < from + count) out += line.substr(i, length);
    i += length;
  }
  return out;
}

/// The pane's lines as one text, for a failure's trace.
inline std::string paneText(const std::vector<std::string>& lines) {
  std::string pane;
  for (const std::string& line : lines) pane += line + "\n";
  return pane;
}

}  // namespace velmora::testing
