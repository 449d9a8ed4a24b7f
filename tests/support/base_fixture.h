// Message bases for end-to-end tests: made by the built velmora-base and read
// back through the program's own base reader, checked as velmora-base check
// checks them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/format.h"
#include "msgbase/inspect.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {

/// A file of the base the board wrote (tests/fixtures/pcboard-base): TEST
/// with `suffix` appended ("", ".NDX", ".IDX").
inline std::string fixtureFile(const std::string& suffix) {
  return readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/pcboard-base/TEST" + suffix);
}

/// A copy of the board's base in `dir`; `ndx` and `idx` name the index
/// files to copy beside it ("" leaves one out). Returns the base's path.
inline std::string copyFixture(const ScratchDir& dir, const std::string& ndx = "TEST.NDX",
                               const std::string& idx = "") {
  if (!ndx.empty()) dir.write(ndx, fixtureFile(".NDX"));
  if (!idx.empty()) dir.write(idx, fixtureFile(".IDX"));
  return dir.write("TEST", fixtureFile(""));
}

/// A new empty base `name` (and its index) in `dir`, made by velmora-base
/// create with `options` (`--idx`, `--no-ndx`); returns its path.
inline std::string makeBase(const ScratchDir& dir, const std::string& name = "MSGS",
                            const std::vector<std::string>& options = {}) {
  std::string path = dir.file(name);
  std::vector<std::string> args = {"create", path};
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = runBaseTool(args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  return path;
}

/// Every message of the base; a base that does not pass the check fails the
/// test.
inline std::vector<MessageRecord> readCheckedBase(const std::string& base) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  EXPECT_TRUE(readMessageBase(base, &summary, &messages, &error)) << error;
  for (const CheckFinding& f : checkMessageBase(summary, messages)) {
    ADD_FAILURE() << "base check: " << f.text;
  }
  return messages;
}

/// Runs velmora with the base and then `args`, expects a clean end (exit 0,
/// nothing on standard error) and returns the messages of the checked base.
inline std::vector<MessageRecord> postToBase(const std::string& base, std::vector<std::string> args,
                                             std::vector<std::string> env = {}) {
  args.insert(args.begin(), base);
  RunResult r = runVelmora(args, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  return readCheckedBase(base);
}

/// A classic fcntl lock on bytes 16-21 of `base`, as a board on Linux takes
/// it (Wine's LockFileEx meets it too); held until the descriptor it gives
/// is closed.
inline int holdBaseLock(const std::string& base) {
  int fd = ::open(base.c_str(), O_RDWR);
  EXPECT_GE(fd, 0) << base;
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = base_header::kLockOffset;
  l.l_len = base_header::kLockLength;
  EXPECT_EQ(0, ::fcntl(fd, F_SETLK, &l));
  return fd;
}

}  // namespace velmora::testing
