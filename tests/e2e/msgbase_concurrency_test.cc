#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "msgbase/writer.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

constexpr int kWriters = 8;
constexpr int kMessagesEach = 100;

// The lock notice waits a hundredth of the screen's second: long enough for
// another writer to finish its update, short enough to keep the test quick.
Status shortWait(int) {
  ::usleep(10000);
  return Status();
}

// One writer process: posts its messages under the lock, one by one.
[[noreturn]] void writeMessages(const std::string& path, int writer) {
  BaseWriter base(WriterOptions{false, false, shortWait});
  static char text[8064];
  for (int i = 0; i < kMessagesEach; ++i) {
    int length = std::snprintf(text, sizeof text, "writer %d message %d\xE3", writer, i);
    if (!base.open(path.c_str()).ok()) ::_exit(1);
    Message message{"all", "writer", "Load", "01-02-03", "04:05", false, false,
                    {text, static_cast<std::uint16_t>(length)}, {}};
    if (!base.post(message).ok()) ::_exit(1);
  }
  base.close();
  ::_exit(0);
}


TEST(Concurrency, EightWritersNumberWithoutGapsOrDuplicates) {
  MemoryTempDir memory;
  ScratchDir dir;
  std::string path = dir.file("LOAD");
  ASSERT_EQ(0, runBaseTool({"create", path}).exitCode);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) writeMessages(path, w);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  BaseSummary summary;
  std::vector<MessageRecord> messages;
  std::string error;
  ASSERT_TRUE(readMessageBase(path, &summary, &messages, &error)) << error;
  EXPECT_EQ(kWriters * kMessagesEach, summary.high);
  EXPECT_EQ(kWriters * kMessagesEach, summary.active);
  ASSERT_EQ(static_cast<std::size_t>(kWriters * kMessagesEach), messages.size());
  std::vector<int> perWriter(kWriters, 0);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(static_cast<std::int32_t>(i + 1), messages[i].number);
    int writer = messages[i].text[7] - '0';
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << messages[i].text;
    // Each writer's messages arrive in its own order.
    EXPECT_EQ("writer " + std::to_string(writer) + " message " + std::to_string(perWriter[writer]++) + "\xE3",
              messages[i].text);
  }
  RunResult r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 800 messages, high 800, low 1, active 800: consistent\n", r.out);
}

}  // namespace
}  // namespace velmora::testing
