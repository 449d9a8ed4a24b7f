// Message bases for end-to-end tests: made by the built velmora-base and read
// back through the program's own base reader, checked as velmora-base check
// checks them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {

/// A new empty base `name` (and its index) in `dir`; returns its path.
inline std::string makeBase(const ScratchDir& dir, const std::string& name = "MSGS") {
  std::string path = dir.file(name);
  RunResult r = runBaseTool({"create", path});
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

}  // namespace velmora::testing
