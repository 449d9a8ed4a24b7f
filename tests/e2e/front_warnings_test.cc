// The lines a headless run writes on standard error beside its exit message:
// a file specification that matches nothing, a wait for a locked base, and
// the run's notes.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "conference_tables.h"
#include "platform/files.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// Names from the command line and from an @list, plain and wildcards: one
// line each for those that match nothing, in their order; the others are
// posted, and the exit code is what it was without the lines.
TEST(FrontWarnings, EveryNameThatMatchesNothingIsNamedOnceAndTheRunGoesOn) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  dir.write("NEWS.TXT", "news\n");
  dir.write("LIST.LST", "NEWS.TXT GONE.TXT\r\n*.NONE\n");
  RunResult r = runVelmora({base, "news.txt", "NOPE.TXT", "@LIST.LST", "N*.TXT", "X??.TXT"},
                           {{}, dir.path(), ""});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      "VELMORA: no file matches [NOPE.TXT]\n"
      "VELMORA: no file matches [GONE.TXT]\n"
      "VELMORA: no file matches [*.NONE]\n"
      "VELMORA: no file matches [X??.TXT]\n",
      r.err);
  EXPECT_EQ(3u, readCheckedBase(base).size());
}

// A wildcard that matches the run's own files (the base, its indexes, the
// journal and the receipt file, here in the folder of the inputs) passes
// them over with one line each and posts the rest; a wildcard folds the
// code page's accented letters. The subject made from the name in UTF-8,
// without VELMORA_CHARSET=utf-8, is told of once at the end.
TEST(FrontWarnings, TheRunsOwnFilesAreSkippedByName) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  dir.write("R\xC3\xA9sum\xC3\xA9.TXT", "the r\xC3\xA9sum\xC3\xA9\n");
  dir.write("POSTED.JNL", "");
  dir.write("RECEIPT.LOG", "");
  std::vector<std::string> env = {"VELMORA_JOURNAL=POSTED.JNL", "VELMORA_RECEIPT=RECEIPT.LOG"};
  RunResult r = runVelmora({"MSGS", "*"}, {env, dir.path(), ""});
  EXPECT_EQ(0, r.exitCode);
  const char* own = "]: the message base, an index, its commit record, the journal, the receipt file or the log\n";
  EXPECT_EQ(std::string("VELMORA: skipped [MSGS") + own + "VELMORA: skipped [MSGS.IDX" + own +
                "VELMORA: skipped [MSGS.NDX" + own + "VELMORA: skipped [POSTED.JNL" + own +
                "VELMORA: skipped [RECEIPT.LOG" + own +
                "VELMORA: a name or subject is in UTF-8 and is not converted; set VELMORA_CHARSET=utf-8 to "
                "convert names, subjects and text to the board's code page 437\n",
            r.err);
  ASSERT_EQ(1u, readCheckedBase(base).size());
  EXPECT_EQ(0u, readCheckedBase(base)[0].text.find("the r\xC3\xA9sum\xC3\xA9"));
  RunResult folded = runVelmora({"MSGS", "R\xC3\x89S*"}, {{}, dir.path(), ""});
  EXPECT_EQ(0, folded.exitCode) << folded.err;
  EXPECT_EQ(2u, readCheckedBase(base).size());
}

// The run's notes come at its end, each once, in their own order whatever
// order the files gave rise to them in, and also when the run ends in a
// failure: before its exit message. The base is conference 1, whose
// CNAMES.ADD record says ForceEcho, with an .IDX (a return receipt on a
// public message is then ignored).
TEST(FrontWarnings, TheRunsNotesComeOnceAtItsEndAlsoWhenItFails) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  dir.write("CNAMES.@@@", boardCnames(548, {"OTHER", "MSGS"}, 2));
  dir.write("CNAMES.ADD", cnamesAddRecord(0, "") + cnamesAddRecord(1, ""));
  dir.write("R\xC3\xA9sum\xC3\xA9.TXT", "RETURN-RECEIPT:\nthe r\xC3\xA9sum\xC3\xA9\n");
  dir.write("A.TXT", "NOECHO:\nRETURN-RECEIPT:\nFirst\n");
  dir.write("B.TXT", "NOECHO:\nSecond\n");
  dir.write("C.TXT", "PACKOUT: soon\nThird\n");
  RunResult r = runVelmora({"1", "R\xC3\xA9sum\xC3\xA9.TXT", "A.TXT", "B.TXT", "C.TXT"}, {{}, dir.path(), ""});
  EXPECT_EQ(5, r.exitCode);
  EXPECT_EQ("VELMORA: NOECHO: not followed [A.TXT]: conference 1 echoes every message\n"
            "VELMORA: a name or subject is in UTF-8 and is not converted; set VELMORA_CHARSET=utf-8 to "
            "convert names, subjects and text to the board's code page 437\n"
            "VELMORA: return receipt ignored on public messages: only a receiver-only message asks for one\n" +
                exitMessage(5, "Error accessing file [C.TXT: PACKOUT: soon is no calendar day (MM-DD-YY or MM/DD/YY)]"),
            r.err);
  EXPECT_EQ(3u, readCheckedBase(base).size());
}

// A base another program holds locked for a while: the run waits, says so
// in one line however many retries it takes, and posts when the lock goes.
TEST(FrontWarnings, AHeadlessRunWaitingForTheLockSaysSoOnce) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string news = dir.write("NEWS.TXT", "news\n");
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    FileHandle file = openReadWrite(base.c_str());
    char byte = file != kNoFile && lockRange(file, 16, 6) ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::usleep(2500 * 1000);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  ASSERT_EQ('y', byte);
  RunResult r = runVelmora({base, news, news});
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("VELMORA: message base locked, retrying for 30 s\n", r.err);
  EXPECT_EQ(2u, readCheckedBase(base).size());
}

}  // namespace
}  // namespace velmora::testing
