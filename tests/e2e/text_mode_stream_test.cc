// Input files that are streams, end to end: text piped in as /dev/stdin,
// a capture piped in with -j, a named FIFO, a FIFO a wildcard does not
// find, and a stop signal while the run waits for a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "msgbase/inspect.h"
#include "run_program.h"
#include "scratch_dir.h"

#define LE "\xE3"

namespace velmora::testing {
namespace {

std::string lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

std::string inBody(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Line " + std::to_string(i) + LE;
  return text;
}

std::string trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

// Piped in, a text of 100 lines with header lines is posted as a file of
// that content would be: two parts, each to the receiver and the carbon
// copy, subject "TXT: STDIN" numbered; named twice, it is posted twice.
TEST(StreamInputE2E, TextPipedInIsPostedLikeATextFile) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  RunResult r = runVelmora({base, "/dev/stdin", "-x1", "/dev/stdin"},
                           {{}, "", "TO: Night Owl\nCC: Day Bird\nPRIVATE:\n" + lines(1, 100)});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  std::vector<MessageRecord> m = readCheckedBase(base);
  ASSERT_EQ(4u, m.size());
  const char* receivers[] = {"NIGHT OWL", "DAY BIRD", "NIGHT OWL", "DAY BIRD"};
  for (std::size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(receivers[i], m[i].receiver);
    EXPECT_EQ('*', m[i].status);
    EXPECT_EQ("TXT: STDIN" + std::string(14, ' ') + "1", m[i].subject);
    EXPECT_EQ(inBody(1, 94) + "(continued)" LE, trimmed(m[i].text));
  }
  // Without -x1: the second part too.
  r = runVelmora({base, "/dev/stdin"}, {{}, "", lines(1, 100)});
  ASSERT_EQ(0, r.exitCode) << r.err;
  m = readCheckedBase(base);
  ASSERT_EQ(6u, m.size());
  EXPECT_EQ("TXT: STDIN" + std::string(14, ' ') + "2", m[5].subject);
  EXPECT_EQ("(continued)" LE + inBody(95, 100), trimmed(m[5].text));
}

TEST(StreamInputE2E, ACapturePipedInWithJ) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string capture;
  for (const char* to : {"ANN", "BOB"}) {
    capture += std::string("Date: 03-10-91 (14:05)   Number: 100\r\n  To: ") + to +
               "\r\nFrom: CAROL\r\nSubj: Hello\r\n" + std::string(70, '-') + "\r\nHi " + to +
               "\r\n";
  }
  RunResult r = runVelmora({"-j", base, "/dev/stdin"}, {{}, "", capture});
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::vector<MessageRecord> m = readCheckedBase(base);
  ASSERT_EQ(2u, m.size());
  EXPECT_EQ("ANN", m[0].receiver);
  EXPECT_EQ("BOB", m[1].receiver);
  EXPECT_EQ("Hello", m[1].subject);
  EXPECT_EQ("03-10-91", m[1].date);
  EXPECT_EQ("Hi BOB " LE, trimmed(m[1].text));
}

// A named FIFO whose writer comes after the run has started; a wildcard
// that would match its name finds ordinary files only.
TEST(StreamInputE2E, ANamedFifoIsReadAndAWildcardDoesNotFindIt) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string fifo = dir.file("NEWS.TXT");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    ::usleep(100 * 1000);
    int out = ::open(fifo.c_str(), O_WRONLY);
    (void)!::write(out, "Fresh news\n", 11);
    ::close(out);
  });
  RunResult r = runVelmora({base, fifo});
  writer.join();
  ASSERT_EQ(0, r.exitCode) << r.err;
  std::vector<MessageRecord> m = readCheckedBase(base);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ("TXT: NEWS.TXT", m[0].subject);
  EXPECT_EQ("Fresh news" LE, trimmed(m[0].text));

  r = runVelmora({base, dir.file("*.TXT")});
  EXPECT_EQ(6, r.exitCode);
  EXPECT_EQ("VELMORA: no file matches [" + dir.file("*.TXT") + "]\n" +
                exitMessage(6, "Nothing to do!"),
            r.err);
}

// Whether the process waits in poll: the wait for the pipe's bytes.
bool polling(pid_t pid) {
  std::string wchan = readWholeFile("/proc/" + std::to_string(pid) + "/wchan");
  return wchan.find("poll") != std::string::npos;
}

// A pipe whose writer stays and writes nothing: a stop signal ends the run
// with code 9 and nothing is posted.
TEST(StreamInputE2E, AStopSignalEndsAWaitForAPipe) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string before = readWholeFile(base);
  std::string errPath = dir.file("ERR");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int in[2];
    ASSERT_EQ(0, ::pipe(in));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      int out = ::open("/dev/null", O_WRONLY);
      ::dup2(out, 1);
      ::execl(VELMORA_BIN, VELMORA_BIN, base.c_str(), "/dev/stdin", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    int polls = 0;
    while (!polling(pid) && ++polls < 100000) ::usleep(100);
    ASSERT_TRUE(polling(pid)) << "the run never waited for the pipe";
    ::kill(pid, signal);
    int status = 0;
    int waited = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && ++waited < 5000) ::usleep(1000);
    if (waited >= 5000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run did not end on the signal";
    }
    ::close(in[1]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(9, WEXITSTATUS(status));
    EXPECT_EQ(exitMessage(9, "User requested abort!"), readWholeFile(errPath));
    EXPECT_EQ(before, readWholeFile(base));
  }
}

}  // namespace
}  // namespace velmora::testing
