// A run on a small file system that fills up: a tmpfs of 1.5 MiB (more than
// what one commit appends) mounted by the test (as root; skipped where
// mounting is not allowed). The run ends with exit code 13 and the system's
// text for a full disk, the commit that met the full disk is cut back whole,
// the base still passes the check, and every message of the commits before
// is intact.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint = dir.file("disk");
    ASSERT_EQ(0, ::mkdir(mountPoint.c_str(), 0755));
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1536k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "): the full-disk test needs root in a system that allows mounts";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  ScratchDir dir;  // the input files live outside the small disk
  std::string mountPoint;
  bool mounted = false;
};

TEST_F(FullDisk, EndsWithCode13AndKeepsWhatWasPosted) {
  std::string base = mountPoint + "/FULL";
  ASSERT_EQ(0, runBaseTool({"create", base}).exitCode);
  // 240 messages of 6.5 KiB each are more than the disk holds.
  std::string list;
  for (int i = 0; i < 240; ++i) {
    std::string name = 'M' + std::to_string(i) + ".TXT";
    std::string line = "message " + std::to_string(i) + " " + std::string(60, '=') + "\n";
    std::string text;
    for (int k = 0; k < 90; ++k) text += line;
    dir.write(name, text);
    list += dir.file(name) + "\n";
  }
  std::string listFile = dir.write("LIST", list);
  // Space that a later test of the same run frees again.
  std::string filler = mountPoint + "/FILLER";
  writeWholeFile(filler, std::string(64 * 1024, 'f'));

  RunResult r = runVelmora({"-n", base, "@" + listFile});
  EXPECT_EQ(13, r.exitCode);
  EXPECT_EQ(exitMessage(13, std::string("Unexpected DOS Error [") + std::strerror(ENOSPC) + "]"), r.err);

  ReadBack back = readBack(base);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.errors.empty()) << back.errors[0];
  EXPECT_TRUE(back.warnings.empty()) << back.warnings[0];
  ASSERT_GT(back.summary.high, 10);
  ASSERT_LT(back.summary.high, 240);
  ASSERT_EQ(static_cast<std::size_t>(back.summary.high), back.messages.size());
  for (std::size_t i = 0; i < back.messages.size(); ++i) {
    const MessageRecord& m = back.messages[i];
    EXPECT_EQ(static_cast<std::int32_t>(i + 1), m.number);
    std::string expected;
    std::string line = "message " + std::to_string(i) + " " + std::string(60, '=') + "\xE3";
    for (int k = 0; k < 90; ++k) expected += line;
    EXPECT_EQ(expected, m.text) << "message " << m.number;
  }
  EXPECT_EQ(0, runBaseTool({"check", base}).exitCode);

  // Room again: the next run posts after the last whole message.
  ASSERT_EQ(0, ::unlink(filler.c_str()));
  RunResult again = runVelmora({"-n", base, dir.file("M0.TXT")});
  EXPECT_EQ(0, again.exitCode) << again.err;
  ReadBack next = readBack(base);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_TRUE(next.errors.empty() && next.warnings.empty());
  EXPECT_EQ(back.summary.high + 1, next.summary.high);
  ASSERT_EQ(back.messages.size() + 1, next.messages.size());
  EXPECT_EQ(0u, next.messages.back().text.rfind("message 0 ", 0));
}

}  // namespace
}  // namespace velmora::testing
