// What the process is started with, end to end: closed standard
// descriptors, stop signals, a file size limit, and a standard output that
// takes nothing. In each case the base and its index stay whole and the
// exit code says what happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "msgbase/writer.h"
#include "reliability_support.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// How the child is started beyond its arguments: descriptors to leave
// closed, a file size limit, and where standard output and error go
// (files of the scratch folder, read back after the run).
struct ChildSetup {
  bool closeOut = false;
  bool closeErr = false;
  long fileSizeLimit = -1;         ///< RLIMIT_FSIZE in bytes; -1: none
  std::string outPath, errPath;    ///< empty: /dev/null
  std::string outDevice;           ///< e.g. /dev/full in place of outPath
  std::string inPath;              ///< opened for reading and writing as standard input; empty: /dev/null
};

pid_t startChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const ChildSetup& setup) {
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=dumb"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) envText.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& e : env) envText.push_back(e);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string out = !setup.outDevice.empty() ? setup.outDevice
                    : setup.outPath.empty()  ? "/dev/null"
                                             : setup.outPath;
  std::string err = setup.errPath.empty() ? "/dev/null" : setup.errPath;
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int in = setup.inPath.empty() ? ::open("/dev/null", O_RDONLY) : ::open(setup.inPath.c_str(), O_RDWR);
  int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || o < 0 || e < 0) ::_exit(120);
  ::dup2(in, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  for (int fd : {in, o, e}) {
    if (fd > 2) ::close(fd);
  }
  if (setup.closeOut) ::close(1);
  if (setup.closeErr) ::close(2);
  if (setup.fileSizeLimit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                           static_cast<rlim_t>(setup.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
  }
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(122);
}

int runChild(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const ChildSetup& setup) {
  pid_t pid = startChild(program, args, env, setup);
  return pid < 0 ? -1 : waitProgram(pid);
}

struct BaseBytes {
  std::string base, index, idx;  // idx: "" where the base has no .IDX
  bool operator==(const BaseBytes&) const = default;
};

BaseBytes bytesOf(const std::string& base) {
  return {readWholeFile(base), readWholeFile(base + ".NDX"), readWholeFile(base + ".IDX")};
}

// Closed descriptors 1 and 2: the base and the index would be opened onto
// them, and the plan or the exit message written into them.
TEST(ProcessSurroundings, ClosedStandardDescriptorsLeaveTheBaseAlone) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "A line of news.\n");
  postToBase(base, {news});
  struct Case {
    const char* name;
    bool closeOut, closeErr;
  };
  const Case cases[] = {{"stdout", true, false}, {"stderr", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup;
    setup.closeOut = c.closeOut;
    setup.closeErr = c.closeErr;
    // A dry run writes its plan to standard output and changes nothing.
    BaseBytes before = bytesOf(base);
    EXPECT_EQ(0, runChild(VELMORA_BIN, {base, news}, {"VELMORA_DRYRUN=1"}, setup));
    EXPECT_TRUE(before == bytesOf(base));
    // A run that fails writes its exit message to standard error only.
    EXPECT_EQ(6, runChild(VELMORA_BIN, {base, dir.file("MISSING.TXT")}, {}, setup));
    EXPECT_TRUE(before == bytesOf(base));
    // A posting adds exactly one message and keeps the base consistent.
    std::size_t count = readCheckedBase(base).size();
    EXPECT_EQ(0, runChild(VELMORA_BIN, {base, news}, {}, setup));
    BaseBytes after = bytesOf(base);
    EXPECT_EQ(before.base.size() + 256, after.base.size());
    // The index grows by its entry only when it had no room kept for it.
    EXPECT_EQ(std::max<std::size_t>(before.index.size(), (count + 1) * 4), after.index.size());
    EXPECT_EQ(count + 1, readCheckedBase(base).size());
    // velmora-base's listing and check go nowhere, and touch nothing.
    before = after;
    EXPECT_EQ(0, runChild(VELMORA_BASE_BIN, {"list", base}, {}, setup));
    EXPECT_EQ(0, runChild(VELMORA_BASE_BIN, {"check", base}, {}, setup));
    EXPECT_TRUE(before == bytesOf(base));
  }
}

// Whether the process waits in a system call that sleeps: the wait between
// two lock attempts.
bool sleeping(pid_t pid) {
  std::string wchan = readWholeFile("/proc/" + std::to_string(pid) + "/wchan");
  return wchan.find("nanosleep") != std::string::npos;
}

// A run that waits for a lock the test holds, stopped by each of the four
// signals (and by two at once): code 9 and its message, nothing posted, and
// the base as it was.
TEST(ProcessSurroundings, StopSignalWhileWaitingForTheLockPostsNothing) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "A line of news.\n");
  postToBase(base, {news});
  std::string errPath = dir.file("ERR");
  for (std::vector<int> signals : std::vector<std::vector<int>>{
           {SIGTERM}, {SIGINT}, {SIGHUP}, {SIGQUIT}, {SIGINT, SIGTERM}}) {
    SCOPED_TRACE(signals[0]);
    BaseBytes before = bytesOf(base);
    int held = ::open(base.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 16;
    lock.l_len = 6;
    ASSERT_EQ(0, ::fcntl(held, F_SETLK, &lock));
    ChildSetup setup;
    setup.errPath = errPath;
    std::remove(errPath.c_str());
    pid_t pid = startChild(VELMORA_BIN, {base, news, news}, {}, setup);
    ASSERT_GT(pid, 0);
    // The quick attempts first, then the wait of a second, explained once.
    int polls = 0;
    while (readWholeFile(errPath).find("retrying") == std::string::npos && ++polls < 200000) ::usleep(100);
    while (!sleeping(pid) && ++polls < 200000) ::usleep(100);
    ASSERT_TRUE(sleeping(pid)) << "the run never waited for the lock";
    for (int s : signals) ::kill(pid, s);
    EXPECT_EQ(9, waitProgram(pid));
    // Headless, the wait is explained once, however many retries it took.
    EXPECT_EQ("VELMORA: message base locked, retrying for 30 s\n" +
                  exitMessage(9, "User requested abort!"),
              readWholeFile(errPath));
    ::close(held);
    EXPECT_TRUE(before == bytesOf(base));
    readCheckedBase(base);
  }
}

// Whether the process waits for a file: in a poll or a pause between two
// tries, or (where nothing would end the wait) in the open of a FIFO or the
// read of a pipe.
bool waitingForAFile(pid_t pid) {
  std::string wchan = readWholeFile("/proc/" + std::to_string(pid) + "/wchan");
  for (const char* wait : {"poll", "nanosleep", "fifo", "pipe", "partner"}) {
    if (wchan.find(wait) != std::string::npos) return true;
  }
  return false;
}

// A run that waits on a file it opens or reads: an @list FIFO without a
// writer, an @list on a pipe whose writer never ends it, a receipt FIFO
// without a reader. A stop signal ends it with code 9, nothing posted.
TEST(ProcessSurroundings, StopSignalWhileAFileKeepsTheRunWaitingPostsNothing) {
  struct Case {
    const char* label;
    bool standardInput;  // the @list is /dev/stdin, a pipe kept open
    bool receipt;        // the FIFO is the receipt file, not the @list
  } const cases[] = {
      {"an @list FIFO without a writer", false, false},
      {"an @list on a pipe that never ends", true, false},
      {"a receipt FIFO without a reader", false, true},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.label) + " " + std::to_string(signal));
      ScratchDir dir;
      std::string base = makeBase(dir);
      std::string news = dir.write("NEWS.TXT", "A line of news.\n");
      std::string fifo = dir.file("FIFO");
      ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
      BaseBytes before = bytesOf(base);
      ChildSetup setup;
      setup.errPath = dir.file("ERR");
      std::vector<std::string> env;
      std::vector<std::string> args = {base, "@" + fifo};
      if (c.standardInput) {
        setup.inPath = fifo;
        args = {base, "@/dev/stdin"};
      }
      if (c.receipt) {
        env = {"VELMORA_RECEIPT=" + fifo};
        args = {base, news};
      }
      pid_t pid = startChild(VELMORA_BIN, args, env, setup);
      ASSERT_GT(pid, 0);
      int polls = 0;
      while (!waitingForAFile(pid) && ++polls < 100000) ::usleep(100);
      ASSERT_TRUE(waitingForAFile(pid)) << "the run never waited";
      ::kill(pid, signal);
      // A run that does not end is killed, and the test fails.
      int status = 0;
      for (polls = 0; ::waitpid(pid, &status, WNOHANG) == 0 && polls < 1000; ++polls) ::usleep(10000);
      if (polls == 1000) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run went on waiting after the stop signal";
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
      EXPECT_EQ(exitMessage(9, "User requested abort!"), readWholeFile(setup.errPath));
      EXPECT_TRUE(before == bytesOf(base));
    }
  }
}

// A stop signal while a run waits after its commit: for room in a receipt
// pipe whose reader reads nothing, and for the journal's lock that a prune
// holds (the commit's messages and index entries are then taken back).
// Code 9 either way; what was committed stays, what was not is not.
TEST(ProcessSurroundings, StopSignalWhileACommitWaitsForItsReceiptOrJournal) {
  for (bool receipt : {true, false}) {
    SCOPED_TRACE(receipt ? "a receipt pipe that stays full" : "the journal's lock held");
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::vector<std::string> args = {base};
    for (int i = 0; i < (receipt ? 240 : 1); ++i) {
      args.push_back(dir.write("F" + std::to_string(i) + ".TXT", "text " + std::to_string(i) + "\n"));
    }
    std::string fifo = dir.file("FIFO");
    std::string journal = dir.file("J");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    int held = -1;
    std::vector<std::string> env;
    if (receipt) {
      held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      env = {"VELMORA_RECEIPT=" + fifo};
    } else {
      held = ::open(journal.c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = static_cast<off_t>(std::int64_t{1} << 62);
      lock.l_len = 1;
      ASSERT_EQ(0, ::fcntl(held, F_OFD_SETLK, &lock));
      env = {"VELMORA_JOURNAL=" + journal};
    }
    ASSERT_GE(held, 0);
    std::string before = readWholeFile(base);
    ChildSetup setup;
    setup.errPath = dir.file("ERR");
    pid_t pid = startChild(VELMORA_BIN, args, env, setup);
    ASSERT_GT(pid, 0);
    int polls = 0;
    while (!waitingForAFile(pid) && ++polls < 100000) ::usleep(100);
    ASSERT_TRUE(waitingForAFile(pid)) << "the run never waited";
    ::kill(pid, SIGINT);
    int status = 0;
    for (polls = 0; ::waitpid(pid, &status, WNOHANG) == 0 && polls < 1000; ++polls) ::usleep(10000);
    if (polls == 1000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run went on waiting after the stop signal";
    }
    ::close(held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    EXPECT_EQ(exitMessage(9, "User requested abort!"), readWholeFile(setup.errPath));
    std::vector<MessageRecord> posted = readCheckedBase(base);
    if (receipt) {
      EXPECT_EQ(240u, posted.size());
    } else {
      EXPECT_TRUE(before == readWholeFile(base));
      EXPECT_EQ("", readWholeFile(journal));
    }
  }
}

// A signal that arrives while a commit is being written (here at the
// index write, the append and the header rewrite, injected by strace) lets
// that commit complete, with its header rewrite and flushes, and posts
// nothing after it: the first file's parts fill more than one commit, and
// the second file is never posted.
TEST(ProcessSurroundings, StopSignalDuringAPostingCompletesThatMessage) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string lines;
  while (lines.size() < kMaxCommitBytes + 64 * 1024) lines += "The first message.\n";
  std::string first = dir.write("FIRST.TXT", lines);
  std::string second = dir.write("SECOND.TXT", "The second message.\n");
  // The index entries are the first positioned write, the append the
  // second, the header rewrite the third.
  // The leak check of a sanitizer build stops the world through ptrace,
  // which a traced process cannot.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  for (const char* when : {"1", "2", "3"}) {
    SCOPED_TRACE(when);
    std::string before = readWholeFile(base);
    std::size_t postedBefore = readCheckedBase(base).size();
    RunResult r = runProgram("/usr/bin/strace",
                             {"-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                              std::string("inject=pwrite64:signal=TERM:when=") + when,
                              VELMORA_BIN, base, first, second},
                             {{noLeakCheck}, "", ""});
    if (r.exitCode != 9 && r.err.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "strace cannot trace here: " << r.err;
    }
    EXPECT_EQ(9, r.exitCode) << r.err;
    EXPECT_EQ(exitMessage(9, "User requested abort!"), r.err);
    std::vector<MessageRecord> messages = readCheckedBase(base);
    ASSERT_GT(messages.size(), postedBefore + 1);
    for (std::size_t i = postedBefore; i < messages.size(); ++i) {
      EXPECT_NE(std::string::npos, messages[i].text.find("The first message.")) << i;
    }
    std::size_t grown = readWholeFile(base).size() - before.size();
    EXPECT_GT(grown, 0u);
    EXPECT_LE(grown, kMaxCommitBytes);
  }
}

// Past the file size limit a write fails with EFBIG: the append is cut back
// and the run ends with code 13 and the system's text, not with SIGXFSZ.
TEST(ProcessSurroundings, FileSizeLimitEndsWithCode13) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "A line of news.\n");
  postToBase(base, {news});
  std::string text;
  for (int i = 0; i < 40; ++i) text += "A longer line of text for a message of several blocks.\n";
  std::string big = dir.write("BIG.TXT", text);
  BaseBytes before = bytesOf(base);
  ChildSetup setup;
  setup.errPath = dir.file("ERR");
  // Room for the base as it is and one block more: the append does not fit.
  setup.fileSizeLimit = static_cast<long>(before.base.size()) + 128;
  EXPECT_EQ(13, runChild(VELMORA_BIN, {base, big}, {}, setup));
  EXPECT_EQ(exitMessage(13, std::string("Unexpected DOS Error [") + std::strerror(EFBIG) + "]"),
            readWholeFile(setup.errPath));
  // The index entry written before the append stays, as after any failed
  // append; the next posting takes the same slot.
  EXPECT_EQ(before.base, readWholeFile(base));
  readCheckedBase(base);
}

// A standard output that takes nothing: the plan of a dry run, and the
// listing and check of velmora-base, end with a failure code.
TEST(ProcessSurroundings, FailedStandardOutputIsAFailure) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "A line of news.\n");
  postToBase(base, {news});
  ChildSetup setup;
  setup.outDevice = "/dev/full";
  setup.errPath = dir.file("ERR");
  EXPECT_EQ(13, runChild(VELMORA_BIN, {base, news}, {"VELMORA_DRYRUN=1"}, setup));
  EXPECT_EQ(exitMessage(13, std::string("Unexpected DOS Error [standard output: ") +
                                std::strerror(ENOSPC) + "]"),
            readWholeFile(setup.errPath));
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"list", base}, {"show", base, "1"}, {"check", base}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(2, runChild(VELMORA_BASE_BIN, args, {}, setup));
    EXPECT_EQ(std::string("velmora-base: standard output: ") + std::strerror(ENOSPC) + "\n",
              readWholeFile(setup.errPath));
  }
}

// A receipt file that is the base or one of its indexes, by its own name or
// through a link, is refused before anything is posted; a link to another
// file is taken.
TEST(ProcessSurroundings, ReceiptThatIsTheBaseOrItsIndexIsRefused) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  std::string news = dir.write("NEWS.TXT", "A line of news.\n");
  postToBase(base, {news});
  ASSERT_EQ(0, ::symlink(base.c_str(), dir.file("TO-BASE").c_str()));
  ASSERT_EQ(0, ::link((base + ".NDX").c_str(), dir.file("HARD-INDEX").c_str()));
  for (const std::string& receipt :
       {base, base + ".NDX", base + ".IDX", dir.file("TO-BASE"), dir.file("HARD-INDEX")}) {
    SCOPED_TRACE(receipt);
    BaseBytes before = bytesOf(base);
    RunResult r = runVelmora({base, news}, {{"VELMORA_RECEIPT=" + receipt}, "", ""});
    EXPECT_EQ(5, r.exitCode);
    EXPECT_EQ(exitMessage(5, "Error accessing file [VELMORA_RECEIPT=" + receipt + "]"), r.err);
    EXPECT_TRUE(before == bytesOf(base));
  }
  readCheckedBase(base);
  std::string log = dir.write("LOG", "");
  ASSERT_EQ(0, ::symlink(log.c_str(), dir.file("TO-LOG").c_str()));
  postToBase(base, {news}, {"VELMORA_RECEIPT=" + dir.file("TO-LOG")});
  EXPECT_NE(std::string::npos, readWholeFile(log).find("\"number\":2"));
}

}  // namespace
}  // namespace velmora::testing
