// Running the built programs from tests.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

/// What a finished program left behind.
struct RunResult {
  int exitCode = -1;     ///< the exit status; 128 + signal if it was killed
  std::string out;       ///< everything on standard output
  std::string err;       ///< everything on standard error
};

/// How to run it. The environment starts empty apart from PATH, HOME and
/// TERM=dumb (so no test depends on the caller's VELMORA, TAGLINE or
/// terminal), plus `env` ("NAME=value" each). Standard input is /dev/null.
struct RunOptions {
  std::vector<std::string> env;
  std::string cwd;       ///< working directory; empty: the test's own
  std::string stdinText; ///< fed to standard input when not empty
};

/// Runs `program` with `args` (argv[1] on) and waits for it.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

/// The velmora program under test.
RunResult runVelmora(const std::vector<std::string>& args, const RunOptions& options = {});
/// The velmora-base program under test.
RunResult runBaseTool(const std::vector<std::string>& args, const RunOptions& options = {});

/// The exit message velmora writes for `code` with `text`: "\aVELMORA
/// ERRORLEVEL==code:  " and the message, then "\n".
std::string exitMessage(int code, const std::string& message);

}  // namespace velmora::testing
