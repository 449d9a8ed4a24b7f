#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "msgbase/mbf.h"
#include "msgbase/writer.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "mbf_bytes.h"

namespace velmora::testing {
namespace {

std::int32_t post(const std::string& path, const char* receiver, const char* subject,
                  const std::string& text, bool receiverOnly, bool echo) {
  char to[26], from[] = "sysop";
  std::strncpy(to, receiver, sizeof to - 1);
  to[sizeof to - 1] = '\0';
  BaseWriter writer(WriterOptions{});
  if (!writer.open(path.c_str()).ok()) return -1;
  Message message{to, from, subject, "12-24-99", "23:59", receiverOnly, echo,
                  {text.data(), static_cast<std::uint16_t>(text.size())}, {}};
  Result<std::int32_t> n = writer.post(message);
  return n.ok() ? n.value() : -1;
}

std::string copyFixture(const ScratchDir& dir) {
  std::string fixture = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/pcboard-base/TEST";
  dir.write("TEST.NDX", readWholeFile(fixture + ".NDX"));
  return dir.write("TEST", readWholeFile(fixture));
}

TEST(BaseTool, HelpVersionAndUsageErrors) {
  RunResult r = runBaseTool({"--version"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("velmora-base 2.20\n", r.out);
  r = runBaseTool({"--help"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("Usage: velmora-base"));
  EXPECT_NE(std::string::npos, r.out.find("Exit codes: 0 ok, 1 the base is inconsistent (check), 2 usage or I/O error."));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"list"}, {"frob", "X"}, {"show", "X"}, {"show", "X", "two"}, {"create", "X", "--index-blocks", "-1"}}) {
    r = runBaseTool(args);
    EXPECT_EQ(2, r.exitCode) << (args.empty() ? "" : args[0]);
    EXPECT_NE(std::string::npos, r.err.find("velmora-base: ")) << r.err;
  }
}

TEST(BaseTool, CreateMakesAnEmptyBaseAndNeverOverwrites) {
  ScratchDir dir;
  std::string path = dir.file("MAIN");
  RunResult r = runBaseTool({"create", path});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(mbf(0) + mbf(1) + mbf(0) + std::string(116, ' '), readWholeFile(path));
  EXPECT_EQ("", readWholeFile(path + ".NDX"));
  EXPECT_EQ(1, post(path, "all", "First", "One\xE3", false, false));

  r = runBaseTool({"create", path});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("exists already"));
  EXPECT_EQ(128u + 256u, readWholeFile(path).size());

  std::string sized = dir.file("SIZED");
  ASSERT_EQ(0, runBaseTool({"create", sized, "--index-blocks", "2"}).exitCode);
  EXPECT_EQ(std::string(2 * 1024 * 4, '\0'), readWholeFile(sized + ".NDX"));
  EXPECT_EQ(1, post(sized, "all", "First", "One\xE3", false, false));
  EXPECT_EQ(0, runBaseTool({"check", sized}).exitCode);

  // A lone index is not overwritten either.
  dir.write("LONE.NDX", "keep");
  EXPECT_EQ(2, runBaseTool({"create", dir.file("LONE")}).exitCode);
  EXPECT_EQ("keep", readWholeFile(dir.file("LONE.NDX")));
}

TEST(BaseTool, ListShowAndCheckTheBoardsBaseAfterAPosting) {
  ScratchDir dir;
  std::string path = copyFixture(dir);
  ASSERT_EQ(5, post(path, "john smith", "E:Hello", "Line one\xE3Line two\xE3", true, false));
  RunResult r = runBaseTool({"list", path});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      "      1       2  04-05-24 22:20  SYSOP                      SYSOP                      Test                       [%] public\n"
      "      2       4  04-05-24 22:20  ALL                        SYSOP                      Public Message             [ ] public\n"
      "      3       6  04-05-24 22:21  ALL                        SYSOP                      Another message            [$] public\n"
      "      4       8  04-05-24 22:22  ALL                        SYSOP                      Public Message             [ ] public\n"
      "      5      10  12-24-99 23:59  JOHN SMITH                 SYSOP                      E:Hello                    [*] private echo\n",
      r.out);
  r = runBaseTool({"show", path, "5"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      "Message:   5 (block 10, 2 blocks)\n"
      "Status:    [*] private\n"
      "Date:      12-24-99 23:59\n"
      "To:        JOHN SMITH\n"
      "From:      SYSOP\n"
      "Subject:   E:Hello\n"
      "Echo:      yes\n"
      "\n"
      "Line one\n"
      "Line two\n",
      r.out);
  r = runBaseTool({"show", path, "4"});
  EXPECT_NE(std::string::npos, r.out.find("Reply to:  2\n"));
  r = runBaseTool({"show", path, "3"});
  EXPECT_NE(std::string::npos, r.out.find("Password:  GROUPPW\n"));
  r = runBaseTool({"show", path, "6"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("no message 6"));
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 5 messages, high 5, low 1, active 5: consistent\n", r.out);
}

TEST(BaseTool, CheckReportsEachProblem) {
  ScratchDir dir;
  std::string path = copyFixture(dir);
  std::string base = readWholeFile(path);
  // Message 3's index entry points at message 2, and a torn block follows.
  std::string index = readWholeFile(path + ".NDX");
  index.replace(8, 4, mbf(4));
  writeWholeFile(path + ".NDX", index);
  writeWholeFile(path, base + "torn");
  RunResult r = runBaseTool({"check", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("error: the base is not a whole number of 128-byte blocks (1156 bytes)\n"));
  EXPECT_NE(std::string::npos, r.out.find("error: index entry of message 3 (block 4): points at message 2\n"));
  EXPECT_NE(std::string::npos, r.out.find(": INCONSISTENT\n"));

  // A posting stopped between its append and its header rewrite: a warning.
  std::string interrupted = copyFixture(dir);
  ASSERT_EQ(5, post(interrupted, "all", "Late", "x\xE3", false, false));
  std::string after = readWholeFile(interrupted);
  writeWholeFile(interrupted, base.substr(0, 128) + after.substr(128));
  r = runBaseTool({"check", interrupted});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos,
            r.out.find("warning: message 5 at block 10: numbered above the header's high number 4 "
                       "(a posting interrupted before the header rewrite)\n"));

  r = runBaseTool({"check", dir.file("MISSING")});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("MISSING"));
}

}  // namespace
}  // namespace velmora::testing
