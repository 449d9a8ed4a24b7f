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


// With each set of indexes a board keeps: the .NDX (14.x), both, and the
// .IDX alone (15.x with "Maintain Old MSGS.NDX File" off). Every index
// agrees with the message headers afterwards.
TEST(Concurrency, EightWritersNumberWithoutGapsOrDuplicates) {
  const struct {
    const char* name;
    std::vector<std::string> create;
    bool ndx, idx;
  } cases[] = {
      {".NDX", {}, true, false},
      {"both indexes", {"--idx"}, true, true},
      {".IDX", {"--idx", "--no-ndx"}, false, true},
  };
  MemoryTempDir memory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("LOAD");
    std::vector<std::string> create = {"create", path};
    create.insert(create.end(), c.create.begin(), c.create.end());
    ASSERT_EQ(0, runBaseTool(create).exitCode);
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
    EXPECT_EQ(c.ndx, summary.ndxPresent);
    EXPECT_EQ(c.idx, summary.idxPresent);
    if (c.idx) {
      ASSERT_EQ(messages.size(), summary.idx.size());
    }
    std::vector<int> perWriter(kWriters, 0);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(static_cast<std::int32_t>(i + 1), messages[i].number);
      if (c.ndx) {
        EXPECT_EQ(messages[i].block, summary.index[i]);
      }
      if (c.idx) {
        EXPECT_EQ((messages[i].block - 1) * 128, summary.idx[i].offset);
        EXPECT_EQ(messages[i].number, summary.idx[i].number);
      }
      int writer = messages[i].text[7] - '0';
      ASSERT_TRUE(writer >= 0 && writer < kWriters) << messages[i].text;
      // Each writer's messages arrive in its own order.
      EXPECT_EQ("writer " + std::to_string(writer) + " message " + std::to_string(perWriter[writer]++) + "\xE3",
                messages[i].text);
    }
    // The check holds each index against the headers (offset, number,
    // names, status, date) and the two against each other.
    RunResult r = runBaseTool({"check", path});
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ(path + ": 800 messages, high 800, low 1, active 800: consistent\n", r.out);
  }
}

}  // namespace
}  // namespace velmora::testing
