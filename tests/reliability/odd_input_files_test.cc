// Input files that fail or behave unlike a plain file on a good disk: reads
// that fail part-way through, FIFOs and other non-regular files where one
// small file is read whole, and answer files too large for their positions.
// Each ends with that file's exit code and leaves the base and its index
// byte for byte as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "conference_tables.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

class OddInputFiles : public ::testing::Test {
 protected:
  // Runs velmora in the scratch folder and checks that the base is as it was.
  RunResult runUnchanged(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    std::string before = readWholeFile(base), indexBefore = readWholeFile(base + ".NDX");
    RunResult r = runVelmora(args, {env, dir.path(), ""});
    EXPECT_EQ(before, readWholeFile(base)) << args.back();
    EXPECT_EQ(indexBefore, readWholeFile(base + ".NDX")) << args.back();
    return r;
  }
  ScratchDir dir;
  std::string base = makeBase(dir);
};

std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + " of the text\r\n";
  return text;
}

// The environment that loads the failing-disk shim onto `path`. The
// sanitizer runtime would refuse a library loaded before it; the shim
// wraps only read and pread, which the runtime wraps as well.
std::vector<std::string> failingReads(const std::string& path) {
  return {"LD_PRELOAD=" VELMORA_READ_ERROR_SHIM, "VELMORA_SHIM_EIO_FILE=" + path,
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// A disk that fails part-way through a file: the first read delivers 100
// bytes, the next fails. The run ends with the file's own code and posts
// nothing of the message it was reading, whichever reader met the failure.
TEST_F(OddInputFiles, AReadErrorPartWayThroughEndsTheRunAndPostsNothing) {
  std::string text = dir.write("NEWS.TXT", numberedLines(40));
  std::string capture = dir.write(
      "CAPTURE.CAP", "Date: 03-10-91 (14:05)   Number: 100\r\n  To: ALL\r\nFrom: ANN\r\n"
                     "Subj: Meeting\r\n" + std::string(70, '-') + "\r\n" + numberedLines(40));
  std::string answers = dir.write("ANSWER1", "*****\r\nFrom: ANN\r\n" + numberedLines(40));
  std::string goodAnswers = dir.write("ANSWER2", "*****\r\nFrom: ANN\r\nQ1? Yes\r\n");
  std::string log;
  for (int i = 0; i < 20; ++i) log += std::string(62, i == 0 ? '-' : 'x') + "\r\n";
  std::string callers = dir.write("CALLER1", log);
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the base word
    std::string failing;
    int code;
    std::string message;
  } cases[] = {
      {"text file", {text}, text, 5, "Error accessing file [" + text + "]"},
      {"text file with -n", {"-n", text}, text, 5, "Error accessing file [" + text + "]"},
      {"capture", {"-j", capture}, capture, 5, "Error accessing file [" + capture + "]"},
      {"answer file", {"-q" + answers}, answers, 11, "Error accessing ANSWERx [" + answers + "]"},
      {"caller log", {"-q" + goodAnswers, callers}, callers, 12,
       "Error accessing CALLERx [" + callers + "]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + (c.args[0][1] == 'q' ? 1 : 0), base);
    RunResult r = runUnchanged(args, failingReads(c.failing));
    EXPECT_EQ(c.code, r.exitCode) << c.name;
    EXPECT_EQ(exitMessage(c.code, c.message), r.err) << c.name;
  }
  // The shim itself: without it the same files post.
  EXPECT_EQ(0, runVelmora({base, text}, {{}, dir.path(), ""}).exitCode);
}

// A table record of `size` bytes holding `path` (cut or padded to 29 bytes)
// at `offset`.
std::string tableRecord(std::size_t size, std::size_t offset, const std::string& path) {
  std::string record(size, '\0');
  record.replace(offset, path.size(), path);
  return record;
}

// PCBOARD.SYS, a conference table or a carbon-copy list that is a FIFO
// nobody writes: it counts as a file that cannot be opened, and the run
// does not wait for a writer. The guard's kill (code 137) would show a run
// that waited.
TEST_F(OddInputFiles, AFifoInPlaceOfASmallFileIsRefusedWithoutWaiting) {
  std::string fifo = dir.file("FIFO");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::string text = dir.write("NEWS.TXT", "CC: !" + fifo + "\nnews\n");
  std::string plain = dir.write("PLAIN.TXT", "news\n");
  // The CNAMES.$$$ that the lookup reaches once RNETCONF is passed over.
  dir.write("CNAMES.$$$", tableRecord(568, 33, base));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string err;
  } cases[] = {
      {"-u", {"-u" + fifo, base, plain}, {}, 10, "Invalid PCBOARD.SYS file [" + fifo + "]"},
      {"-v", {"-v" + fifo, base, plain}, {}, 10, "Invalid PCBOARD.SYS file [" + fifo + "]"},
      {"CC list", {base, text}, {}, 2, "Error accessing @LIST file [" + fifo + "]"},
      // RNETCONF is passed over; CNAMES.$$$ gives the base, which has
      // nothing to do.
      {"RNETCONF", {"0"}, {"RNETCONF=" + fifo}, 6, "Nothing to do!"},
      {"CONFINFO", {"0"}, {"RNETCONF=" + dir.file("NONE"), "CONFINFO=" + fifo}, 6,
       "Nothing to do!"},
      {"CNAMES.@@@", {"0"}, {"RNETCONF=" + dir.file("NONE"), "CNAMES=" + dir.file("CN")}, 6,
       "Nothing to do!"},
      // CA.@@@ gives the base; the CNAMES.ADD beside it is read for no settings.
      {"CNAMES.ADD", {"0"}, {"RNETCONF=" + dir.file("NONE"), "CNAMES=" + dir.file("CA")}, 6,
       "Nothing to do!"},
  };
  ASSERT_EQ(0, ::mkfifo(dir.file("CN.@@@").c_str(), 0600));
  dir.write("CA.@@@", boardCnames(548, {"MSGS"}, 1));
  ASSERT_EQ(0, ::mkfifo(dir.file("CA.ADD").c_str(), 0600));
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-s", "KILL", "30", VELMORA_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string before = readWholeFile(base);
    RunResult r = runProgram("/usr/bin/timeout", args, {c.env, dir.path(), ""});
    EXPECT_EQ(c.code, r.exitCode) << c.name;
    EXPECT_EQ(exitMessage(c.code, c.err), r.err) << c.name;
    EXPECT_EQ(before, readWholeFile(base)) << c.name;
  }
}

// An @list still comes from a pipe: "@/dev/stdin" reads the names a script
// writes into it.
TEST_F(OddInputFiles, AnAtListFromAPipePosts) {
  std::string plain = dir.write("PLAIN.TXT", "news\n");
  RunResult r = runVelmora({base, "@/dev/stdin"}, {{}, dir.path(), plain + "\n" + plain + "\n"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(2u, readCheckedBase(base).size());
}

}  // namespace
}  // namespace velmora::testing
