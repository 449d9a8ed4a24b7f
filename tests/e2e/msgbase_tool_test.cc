/*
 * Drives the velmora-base command line tool against message bases in scratch directories and
 * checks its exit code, its output and the bytes it leaves in the base and its .NDX and .IDX
 * indexes. A test starts from a copied fixture or a base made with create, adds messages through
 * the writer or the velmora program, and in the damage cases patches the files by hand to the
 * state a stopped posting or a bad disk would leave. Offsets are counted from blocks of 128 bytes
 * numbered from 1: block 1 is the base's header, so block n starts at byte (n - 1) * 128. Tests
 * share no files, but within a test the steps build on each other, and snapshots must be taken
 * before the step they are compared with.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/mbf.h"
#include "platform/files.h"
#include "msgbase/writer.h"
#include "base_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "stopped_commit.h"
#include "mbf_bytes.h"

namespace velmora::testing {
namespace {

// Appends one message through the writer library, without the tool, and returns its number, or -1
// when the open or the posting fails. The sender, date and time are fixed so that tests can
// compare listings as whole strings. In the text, byte E3 ends a line. The length goes into 16
// bits, so a text must stay below 65536 bytes.
std::int32_t post(const std::string& path, const char* receiver, const char* subject,
                  const std::string& text, bool receiverOnly, bool echo) {
  char to[26], from[] = "sysop";
  // strncpy writes no terminator when the name fills the 25 characters it may copy, so the last
  // byte is set by hand; a longer receiver is cut to 25.
  std::strncpy(to, receiver, sizeof to - 1);
  to[sizeof to - 1] = '\0';
  BaseWriter writer(WriterOptions{});
  if (!writer.open(path.c_str()).ok()) return -1;
  Message message{to, from, subject, "12-24-99", "23:59", receiverOnly, echo,
                  {text.data(), static_cast<std::uint16_t>(text.size())}, {}};
  Result<std::int32_t> n = writer.post(message);
  return n.ok() ? n.value() : -1;
}

// Pins the text and exit code of the calls that touch no base, then runs a table of malformed
// calls that must all end with exit code 2 and a message starting with the program's name on
// stderr.
TEST(BaseTool, HelpVersionAndUsageErrors) {
  ScratchDir dir;
  RunResult r = runBaseTool({"--version"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("velmora-base 2.20\n", r.out);
  r = runBaseTool({"--help"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("Usage: velmora-base"));
  // The exit codes are part of the tool's contract and the other tests rely on them, so this
  // paragraph is compared word for word, line breaks included.
  EXPECT_NE(std::string::npos, r.out.find("Exit codes: 0 ok (repair: nothing to repair, or repaired), 1 the base is\n"
                                          "inconsistent (check), the change is refused (kill, undelete) or there is\n"
                                          "something to repair (repair without --apply) or a tail it leaves (repair),\n"
                                          "2 usage or I/O error, or the base stayed locked."));
  // The command word help prints the same text, as -h does.
  for (const char* help : {"help", "-h"}) {
    RunResult same = runBaseTool({help});
    EXPECT_EQ(0, same.exitCode) << help;
    EXPECT_EQ(r.out, same.out) << help;
    EXPECT_EQ("", same.err) << help;
  }
  // Covers missing and unknown commands, missing, surplus or non-numeric operands, a range that
  // runs backwards (3-2), options given to a command that does not take them, values missing or
  // out of range, and a value given to a switch, as in --raw=1. The one case with a real path is
  // repair on a base that does not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"list"}, {"frob", "X"}, {"show", "X"}, {"show", "X", "two"}, {"create", "X", "--index-blocks", "-1"},
           {"show", "X", "3-2"}, {"list", "X", "--idx"}, {"list", "X", "--from"}, {"list", "X", "--frob"},
           {"show", "X", "1", "--raw", "--json"}, {"create", "X", "--no-ndx"}, {"kill", "X"}, {"kill", "X", "two"},
           {"check", "X", "1"}, {"list", "X", "--from="}, {"list", "X", "--raw=1"}, {"list", "X", "--last=two"},
           {"create", "X", "--index-blocks=-1"}, {"repair", "X", "1"}, {"repair", "X", "--raw"},
           {"repair", dir.file("NONE")}, {"repair", "X", "--apply=1"}}) {
    r = runBaseTool(args);
    EXPECT_EQ(2, r.exitCode) << (args.empty() ? "" : args[0]);
    EXPECT_NE(std::string::npos, r.err.find("velmora-base: ")) << r.err;
  }
}

// Creates bases in each index layout, posts to several of them to show that the writer accepts
// them, and checks that a refused create leaves what was there as it was.
TEST(BaseTool, CreateMakesAnEmptyBaseAndNeverOverwrites) {
  ScratchDir dir;
  std::string path = dir.file("MAIN");
  RunResult r = runBaseTool({"create", path});
  ASSERT_EQ(0, r.exitCode) << r.err;
  // Bytes 12-15 and the index size as the board's own base has them.
  EXPECT_EQ(mbf(0) + mbf(1) + mbf(0) + std::string("\x00\x00\x80\xA0", 4) + std::string(112, ' '),
            readWholeFile(path));
  // Bytes 0 to 11 hold the high number, the low number and the active count, which differ between
  // an empty base and the fixture; from byte 12 to the end of the 128-byte header the two must
  // agree.
  EXPECT_EQ(fixtureFile("").substr(12, 116), readWholeFile(path).substr(12));
  // The default is 4 index blocks of 1024 entries of 4 bytes, 16384 zero bytes in all. The
  // --index-blocks cases below follow the same sum: 2 blocks give 8192 bytes and 0 blocks an empty
  // file.
  EXPECT_EQ(std::string(4 * 1024 * 4, '\0'), readWholeFile(path + ".NDX"));
  EXPECT_EQ(fixtureFile(".NDX").size(), readWholeFile(path + ".NDX").size());
  EXPECT_FALSE(pathExists((path + ".IDX").c_str()));
  EXPECT_EQ(1, post(path, "all", "First", "One\xE3", false, false));

  r = runBaseTool({"create", path});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("exists already"));
  // The header block plus the one message of two blocks posted above: the refused create has not
  // cut the base back to an empty one.
  EXPECT_EQ(128u + 256u, readWholeFile(path).size());

  // A base made anew beside the commit record of an earlier one: a clean
  // record is no matter, one in progress is refused, as the writer would
  // take it for the new base's.
  std::string again = dir.file("AGAIN");
  ASSERT_EQ(0, runBaseTool({"create", again}).exitCode);
  EXPECT_EQ(1, post(again, "all", "First", "One\xE3", false, false));
  // Removes the base and its index but not the .VCR commit record that the posting left, which is
  // what the next create finds.
  for (const char* suffix : {"", ".NDX"}) ::remove((again + suffix).c_str());
  EXPECT_EQ(0, runBaseTool({"create", again}).exitCode);
  // The snapshot must be taken while the base is still empty: it supplies the old header for the
  // patched file and the earlier state that the stopped commit record describes.
  BaseFiles empty = readBaseFiles(again);
  EXPECT_EQ(1, post(again, "all", "First", "One\xE3", false, false));
  // Old header in front of the new message blocks: the state between a posting's append and its
  // header rewrite.
  writeWholeFile(again, empty.base + readWholeFile(again).substr(128));
  writeStoppedCommitRecord(again, empty);
  for (const char* suffix : {"", ".NDX"}) ::remove((again + suffix).c_str());
  r = runBaseTool({"create", again});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find(".VCR holds a stopped commit of an earlier base")) << r.err;
  EXPECT_FALSE(pathExists(again.c_str()));

  std::string growing = dir.file("GROWING");
  // With no room set aside for entries, the first posting has to make the index longer, and check
  // must accept the result.
  ASSERT_EQ(0, runBaseTool({"create", growing, "--index-blocks", "0"}).exitCode);
  EXPECT_EQ("", readWholeFile(growing + ".NDX"));
  EXPECT_EQ(1, post(growing, "all", "First", "One\xE3", false, false));
  EXPECT_EQ(0, runBaseTool({"check", growing}).exitCode);

  // The 15.x index beside the old one, or alone: empty, as the board keeps
  // it no longer than its messages.
  std::string both = dir.file("BOTH");
  ASSERT_EQ(0, runBaseTool({"create", "--idx", both}).exitCode);
  EXPECT_EQ("", readWholeFile(both + ".IDX"));
  EXPECT_EQ(16384u, readWholeFile(both + ".NDX").size());
  std::string idxOnly = dir.file("IDXONLY");
  ASSERT_EQ(0, runBaseTool({"create", idxOnly, "--no-ndx", "--idx"}).exitCode);
  EXPECT_TRUE(pathExists((idxOnly + ".IDX").c_str()));
  EXPECT_FALSE(pathExists((idxOnly + ".NDX").c_str()));
  r = runBaseTool({"check", idxOnly});
  EXPECT_EQ(0, r.exitCode) << r.out;
  // Leaving out the .NDX without asking for the .IDX would make a base with no index at all, so
  // the call is refused before the base file is created.
  r = runBaseTool({"create", dir.file("NONE"), "--no-ndx"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("--no-ndx needs --idx"));
  EXPECT_FALSE(pathExists(dir.file("NONE").c_str()));

  std::string sized = dir.file("SIZED");
  ASSERT_EQ(0, runBaseTool({"create", sized, "--index-blocks", "2"}).exitCode);
  EXPECT_EQ(std::string(2 * 1024 * 4, '\0'), readWholeFile(sized + ".NDX"));
  EXPECT_EQ(1, post(sized, "all", "First", "One\xE3", false, false));
  EXPECT_EQ(0, runBaseTool({"check", sized}).exitCode);

  // A lone index is not overwritten either, nor left beside a new base.
  dir.write("LONE.NDX", "keep");
  EXPECT_EQ(2, runBaseTool({"create", dir.file("LONE")}).exitCode);
  EXPECT_EQ("keep", readWholeFile(dir.file("LONE.NDX")));
  // The index has a lower-case suffix here while create makes .IDX, so this also shows that an
  // existing index is found whatever the case of its suffix.
  dir.write("LONE2.idx", "keep");
  EXPECT_EQ(2, runBaseTool({"create", dir.file("LONE2"), "--no-ndx", "--idx"}).exitCode);
  EXPECT_EQ("keep", readWholeFile(dir.file("LONE2.idx")));
  EXPECT_FALSE(pathExists(dir.file("LONE2").c_str()));
}

// Adds a fifth message to the four of the fixture and compares what list, show and check print for
// it, in the plain form and in JSON.
TEST(BaseTool, ListShowAndCheckTheBoardsBaseAfterAPosting) {
  ScratchDir dir;
  std::string path = copyFixture(dir);
  // The echo argument is false, yet the expected output marks message 5 as echo mail: the E: that
  // starts the subject is enough. The receiver is given in lower case and is expected in capitals.
  ASSERT_EQ(5, post(path, "john smith", "E:Hello", "Line one\xE3Line two\xE3", true, false));
  RunResult r = runBaseTool({"list", path});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      "NUMBER DATE     TIME  TO              FROM            SUBJECT               FLG\n"
      "     1 04-05-24 22:20 SYSOP           SYSOP           Test                  %\n"
      "     2 04-05-24 22:20 ALL             SYSOP           Public Message\n"
      "     3 04-05-24 22:21 ALL             SYSOP           Another message       $\n"
      "     4 04-05-24 22:22 ALL             SYSOP           Public Message\n"
      "     5 12-24-99 23:59 JOHN SMITH      SYSOP           E:Hello               *E\n",
      r.out);
  // The blocks and the private flag, as list showed them before it fitted
  // 80 columns, are in the JSON form.
  r = runBaseTool({"list", path, "--json"});
  EXPECT_EQ(0, r.exitCode);
  // Each message here takes two blocks, one for its header and one for its text, so the first
  // block goes up by 2 from block 2, the one behind the base's header.
  const char* blocks[] = {"\"block\":2,", "\"block\":4,", "\"block\":6,", "\"block\":8,", "\"block\":10,"};
  std::size_t at = 0;
  for (const char* block : blocks) {
    // Each search starts where the last one matched, so the blocks must also appear in message
    // order.
    at = r.out.find(block, at);
    EXPECT_NE(std::string::npos, at) << block;
  }
  EXPECT_NE(std::string::npos, r.out.find("\"number\":5,\"block\":10,\"receiver\":\"JOHN SMITH\",\"sender\":\"SYSOP\","
                                          "\"subject\":\"E:Hello\",\"date\":\"12-24-99\",\"time\":\"23:59\","
                                          "\"receiverOnly\":true,\"echo\":true,\"status\":\"*\",\"killed\":false"));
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
  // A number that show cannot find is an error with exit code 2, whereas kill and undelete answer
  // a number out of range with 1, as a refused change.
  r = runBaseTool({"show", path, "6"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("no message 6"));
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 5 messages, high 5, low 1, active 5: consistent\n", r.out);
}

// Damages a copy of the fixture in two ways at once to show that check goes on after the first
// problem, then compares its verdict on a stopped posting with and without a commit record.
TEST(BaseTool, CheckReportsEachProblem) {
  ScratchDir dir;
  std::string path = copyFixture(dir);
  std::string base = readWholeFile(path);
  // Message 3's index entry points at message 2, and a torn block follows.
  std::string index = readWholeFile(path + ".NDX");
  // An .NDX entry is 4 bytes, so message n's is at (n - 1) * 4: byte 8 is message 3, whose block
  // is 6. Block 4 is where message 2 starts.
  index.replace(8, 4, mbf(4));
  writeWholeFile(path + ".NDX", index);
  // The fixture has 1152 bytes, a header and four messages of 256; the 4 extra bytes make the 1156
  // of the error text.
  writeWholeFile(path, base + "torn");
  RunResult r = runBaseTool({"check", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("error: the base is not a whole number of 128-byte blocks (1156 bytes)\n"));
  EXPECT_NE(std::string::npos, r.out.find("error: index entry of message 3 (block 4): points at message 2\n"));
  EXPECT_NE(std::string::npos, r.out.find(": INCONSISTENT\n"));

  // A posting stopped between its append and its header rewrite: a warning
  // that names the rollback, on the word of its commit record. Without one
  // the whole message behind high is what a set-back header leaves too: an
  // error that names repair.
  for (bool recorded : {true, false}) {
    ScratchDir own;
    std::string interrupted = copyFixture(own);
    // Read before the posting, since the commit record must describe the files as they were when
    // the commit began.
    BaseFiles before = readBaseFiles(interrupted);
    ASSERT_EQ(5, post(interrupted, "all", "Late", "x\xE3", false, false));
    std::string after = readWholeFile(interrupted);
    // Only the header goes back, to high number 4; message 5's blocks and its index entry stay.
    // The fixture's header saved at the top serves here because this copy starts from the same
    // bytes.
    writeWholeFile(interrupted, base.substr(0, 128) + after.substr(128));
    if (recorded) writeStoppedCommitRecord(interrupted, before);
    r = runBaseTool({"check", interrupted});
    // With the record, check counts 4 messages and exits 0, as the next posting will clear the
    // tail away. Without it, the message behind the high number is counted too, giving 5 messages
    // against high 4, and the exit code is 1.
    EXPECT_EQ(recorded ? 0 : 1, r.exitCode) << r.out;
    EXPECT_EQ(recorded ? "warning: the commit record holds a commit stopped before its header rewrite (a posting "
                         "interrupted before the header rewrite): the next posting rolls it back, the base from " +
                             std::to_string(after.size()) + " to " + std::to_string(base.size()) +
                             " bytes and its index entries as they were\n" + interrupted +
                             ": 4 messages, high 4, low 1, active 4: consistent\n"
                       : "error: message 5 lies whole behind the header's high number 4, each with its index "
                         "entry, and no commit record explains them (a header set back over them, or a posting "
                         "stopped before its header rewrite that kept no record): the next posting refuses the "
                         "base; velmora-base repair shows what it can do\n" + interrupted +
                             ": 5 messages, high 4, low 1, active 4: INCONSISTENT\n",
              r.out);
  }

  r = runBaseTool({"check", dir.file("MISSING")});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("MISSING"));
}

// A header set back over whole messages (high and active count written
// back to 0 or 1, or the high number alone, the count left as it was: the
// count repair writes is the active messages it announces up to, never
// the old count plus theirs): the next posting refuses the base with 4 and writes
// nothing, check calls it inconsistent and names repair, and repair shows
// the whole messages and, with --apply, announces them; the posting after
// that numbers on behind them. On all three index layouts.
TEST(BaseTool, AHeaderSetBackOverWholeMessagesIsRefusedAndRepaired) {
  // The options for create. No option gives the .NDX alone, both give the .IDX alone, and --idx by
  // itself gives both files; the trace text below tells them apart by the number of options.
  const std::vector<std::vector<std::string>> layouts = {{}, {"--idx", "--no-ndx"}, {"--idx"}};
  for (const auto& layout : layouts) {
    // Half the variant is the high number written and its lowest bit tells whether the count goes
    // with it: 0 is high 0 and count 0, 1 is high 0 with the count left, 2 is high 1 and count 1,
    // 3 is high 1 with the count left.
    for (int variant = 0; variant < 4; ++variant) {
      std::int32_t setBackTo = variant / 2;
      bool countToo = variant % 2 == 0;
      SCOPED_TRACE(std::to_string(setBackTo) + (countToo ? "" : ", the count left") +
                   (layout.empty() ? ", .NDX" : layout.size() == 2 ? ", .IDX" : ", both"));
      ScratchDir dir;
      std::string path = makeBase(dir, "B", layout);
      for (const char* name : {"F1.TXT", "F2.TXT", "F3.TXT"}) {
        std::string file = dir.write(name, std::string("line of ") + name + "\n");
        ASSERT_EQ(0, runVelmora({"-n", path, file}).exitCode);
      }
      std::string base = readWholeFile(path);
      // A header of 128 bytes and three messages of 256. The block numbers and ranges expected
      // below hold only for messages of this size.
      ASSERT_EQ(896u, base.size());
      // The high number is in bytes 0 to 3 and the active count in bytes 8 to 11. The low number
      // between them is not touched.
      base.replace(0, 4, mbf(setBackTo));
      if (countToo) base.replace(8, 4, mbf(setBackTo));
      writeWholeFile(path, base);
      BaseFiles before = readBaseFiles(path);
      std::string late = dir.write("LATE.TXT", "late\n");
      RunResult posted = runVelmora({"-n", path, late});
      EXPECT_EQ(4, posted.exitCode);
      // The two streams are joined so that the test does not depend on which one velmora writes
      // its error to.
      EXPECT_NE(std::string::npos, (posted.out + posted.err).find("Bad Messagebase Header")) << posted.err;
      BaseFiles after = readBaseFiles(path);
      EXPECT_EQ(before.base, after.base);
      EXPECT_EQ(before.ndx, after.ndx);
      EXPECT_EQ(before.idx, after.idx);
      RunResult check = runBaseTool({"check", path});
      EXPECT_EQ(1, check.exitCode);
      EXPECT_NE(std::string::npos, check.out.find("velmora-base repair shows what it can do")) << check.out;

      RunResult shown = runBaseTool({"repair", path});
      EXPECT_EQ(1, shown.exitCode);
      // Messages up to the high number written back are still announced, so setting it to 1 leaves
      // 2 and 3 to announce, and setting it to 0 leaves all three.
      std::string numbers = setBackTo == 0 ? "3 complete messages (1 to 3)" : "2 complete messages (2 to 3)";
      // Without --apply, repair exits 1 to say there is work to do. The count must be 3 in all
      // four variants: with high 1 and the old count of 3 left standing, adding the two announced
      // messages would wrongly give 5.
      EXPECT_EQ(path + ": a header set back over " + numbers +
                    ", each with its index entry: announced, high becomes 3 and the active count 3\n" + path +
                    ": velmora-base repair " + path + " --apply does this\n",
                shown.out);
      // Showing the repair must not carry it out, so the base is compared before --apply is run.
      EXPECT_EQ(before.base, readWholeFile(path));
      RunResult applied = runBaseTool({"repair", path, "--apply"});
      EXPECT_EQ(0, applied.exitCode) << applied.err;
      EXPECT_EQ(path + ": announced messages " + std::to_string(setBackTo + 1) + " to 3: high 3, active 3\n", applied.out);
      EXPECT_EQ(0, runBaseTool({"check", path}).exitCode);
      EXPECT_EQ(path + ": nothing to repair\n", runBaseTool({"repair", path}).out);
      ASSERT_EQ(0, runVelmora({"-n", path, late}).exitCode);
      std::vector<MessageRecord> messages = readCheckedBase(path);
      ASSERT_EQ(4u, messages.size());
      EXPECT_EQ(4, messages.back().number);
    }
  }
}

// repair on a commit stopped before its header rewrite, recorded: shown,
// and with --apply rolled back to the files as they were before it; a cut
// last message without a record is cut off.
TEST(BaseTool, RepairRollsBackAStoppedCommitAndCutsACutMessage) {
  ScratchDir dir;
  std::string path = makeBase(dir, "B", {"--idx"});
  // 500 characters need at least four text blocks, so with its header block this message has five
  // or more. The second half of the test relies on that when it keeps three of them.
  std::string one = dir.write("ONE.TXT", "one\n"), two = dir.write("TWO.TXT", std::string(500, 'x') + "\n");
  ASSERT_EQ(0, runVelmora({"-n", path, one}).exitCode);
  // The state after message 1, with a base of 128 + 256 = 384 bytes. It is the source of the old
  // header and of the commit record, and what the rollback must restore.
  BaseFiles before = readBaseFiles(path);
  // Both files go in with one run and form one commit, so the rollback has to take away both
  // messages at once.
  ASSERT_EQ(0, runVelmora({"-n", path, two, one}).exitCode);
  std::string posted = readWholeFile(path);
  // The base gets its old header back while the two indexes keep the entries of the new messages.
  // That is why the index files are compared too after the rollback.
  writeWholeFile(path, before.base.substr(0, 128) + posted.substr(128));
  writeStoppedCommitRecord(path, before);
  RunResult shown = runBaseTool({"repair", path});
  EXPECT_EQ(1, shown.exitCode);
  EXPECT_EQ(path + ": a stopped commit: its record holds high number 1; rolled back, the base goes from " +
                std::to_string(posted.size()) + " to 384 bytes and its index entries to what they were\n" + path +
                ": velmora-base repair " + path + " --apply does this\n",
            shown.out);
  RunResult applied = runBaseTool({"repair", path, "--apply"});
  EXPECT_EQ(0, applied.exitCode) << applied.err;
  EXPECT_EQ(path + ": rolled back the stopped commit: the base from " + std::to_string(posted.size()) +
                " to 384 bytes\n", applied.out);
  BaseFiles after = readBaseFiles(path);
  EXPECT_EQ(before.base, after.base);
  EXPECT_EQ(before.ndx, after.ndx);
  EXPECT_EQ(before.idx, after.idx);
  EXPECT_EQ(path + ": nothing to repair\n", runBaseTool({"repair", path}).out);

  // The same commit's first message cut inside its blocks, no record.
  writeWholeFile(path, before.base + posted.substr(384, 3 * 128));
  ::remove((path + ".VCR").c_str());
  // Three blocks behind byte 384 make 768 bytes. The record was removed first, so repair has no
  // earlier state to go by and must find the cut from the blocks alone.
  shown = runBaseTool({"repair", path});
  EXPECT_EQ(path + ": a cut last message (or blocks of zeros) behind the announced messages: cut off, the base goes "
                   "from 768 to 384 bytes\n" + path + ": velmora-base repair " + path + " --apply does this\n",
            shown.out);
  EXPECT_EQ(0, runBaseTool({"repair", path, "--apply"}).exitCode);
  EXPECT_EQ(before.base, readWholeFile(path));
}

// A tail that is no message (a block of zeros where message 2 should
// begin, or message 2's block count run past the end) with message 3 whole
// behind it, its index entry leading to it, and no record: the next posting
// refuses the base, and repair, with --apply too, leaves every byte as it
// is, exits 1 and says why and what to do by hand, which then works.
TEST(BaseTool, RepairLeavesATailOfNoMessageWithWholeMessagesBehindAndSaysWhy) {
  // The same three index layouts as in the test above, told apart by the number of options.
  const std::vector<std::vector<std::string>> layouts = {{}, {"--idx", "--no-ndx"}, {"--idx"}};
  const struct {
    const char* name;
    const char* problem;
  } kinds[] = {
      {"zeros", "block 4: a block count of 0"},
      {"block count", "block 4: message 2 of 200 blocks runs past the end of the file"},
  };
  for (const auto& layout : layouts) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + (layout.empty() ? ", .NDX" : layout.size() == 2 ? ", .IDX" : ", both"));
      ScratchDir dir;
      std::string path = makeBase(dir, "B", layout);
      std::string one = dir.write("ONE.TXT", "one\n"), two = dir.write("TWO.TXT", "two\n");
      ASSERT_EQ(0, runVelmora({"-n", path, one}).exitCode);
      // One run posts messages 2 and 3, which start at bytes 384 and 640, blocks 4 and 6.
      ASSERT_EQ(0, runVelmora({"-n", path, two, one}).exitCode);
      std::string base = readWholeFile(path);
      ASSERT_EQ(896u, base.size());
      // High number and count go back to 1, which makes messages 2 and 3 an unannounced tail. If
      // the high number stayed at 3 the damage would lie among announced messages, which the next
      // test covers.
      base.replace(0, 4, mbf(1));
      base.replace(8, 4, mbf(1));
      if (kind.name[0] == 'z') {
        // Wipes both blocks of message 2 and ends just before message 3 at byte 640, which must
        // stay whole for repair to hold back.
        base.replace(384, 256, std::string(256, '\0'));
      } else {
        // Byte 9 of message 2's first block lies in its block count. The new value makes the count
        // 200, far past the end of a base of 7 blocks, while message 3 itself is untouched.
        base[384 + 9] = static_cast<char>(200);
      }
      writeWholeFile(path, base);
      BaseFiles before = readBaseFiles(path);
      // The expected text is built from the damage: message 3 at block 6 is what a cut would lose,
      // and byte 384, the end of message 1, is where the cut would be made.
      std::string left = path + ": " + kind.problem +
                         ", with 1 whole message behind it that its index entry leads to (message 3 at block 6): "
                         "left as it is: a cut at byte 384 would lose it, and announcing it would announce what "
                         "lies in front, which is no message; the next posting refuses the base\n" +
                         path + ": by hand: copy the base and its indexes aside, then put them back from a backup; "
                         "or, giving up message 3, cut the base back to 384 bytes (truncate -s 384 " + path +
                         ") and run velmora-base check " + path + " again\n";
      RunResult check = runBaseTool({"check", path});
      EXPECT_EQ(1, check.exitCode);
      EXPECT_NE(std::string::npos, check.out.find("velmora-base repair neither cuts nor announces them")) << check.out;
      EXPECT_EQ(4, runVelmora({"-n", path, one}).exitCode);
      // Both forms must print the same text, exit 1 and leave the files alone. The form with
      // --apply runs second, so the snapshot also shows that neither run changed anything.
      for (bool apply : {false, true}) {
        RunResult repaired = runBaseTool(apply ? std::vector<std::string>{"repair", path, "--apply"}
                                               : std::vector<std::string>{"repair", path});
        EXPECT_EQ(1, repaired.exitCode) << apply;
        EXPECT_EQ(left, repaired.out) << apply;
        BaseFiles after = readBaseFiles(path);
        EXPECT_EQ(before.base, after.base);
        EXPECT_EQ(before.ndx, after.ndx);
        EXPECT_EQ(before.idx, after.idx);
      }
      // What repair says to do by hand, giving up message 3.
      ASSERT_EQ(0, ::truncate(path.c_str(), 384));
      // The base now ends with message 1, which agrees with its header, so check passes although
      // the indexes still hold entries for the messages given up.
      EXPECT_EQ(0, runBaseTool({"check", path}).exitCode);
      ASSERT_EQ(0, runVelmora({"-n", path, two}).exitCode);
      // Message 3's .IDX record stays behind the high number: a warning.
      RunResult mended = runBaseTool({"check", path});
      EXPECT_EQ(0, mended.exitCode) << mended.out;
      EXPECT_NE(std::string::npos, mended.out.find("2 messages, high 2, low 1, active 2: consistent")) << mended.out;
      // Bytes 128 to 383 are message 1, which has to come through the cut and the new posting
      // unchanged.
      EXPECT_EQ(before.base.substr(128, 256), readWholeFile(path).substr(128, 256));
    }
  }
}

// An announced message gone to zeros (a failing disk) in front of the
// last announced one: no tail, whatever the walk meets there. check calls
// it an error and names no cut, repair cuts nothing (it once cut the base
// back to the zeros, and message 3 with it) and says it does not mend
// that, and the next posting appends behind message 3, as the writer
// always did.
TEST(BaseTool, AnAnnouncedMessageGoneToZerosIsNoTailToCut) {
  // The damage is the same zeroed message 2 as in the test before, but here the header keeps its
  // high number of 3, so the zeros lie among announced messages.
  const std::vector<std::vector<std::string>> layouts = {{}, {"--idx", "--no-ndx"}, {"--idx"}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.empty() ? ".NDX" : layout.size() == 2 ? ".IDX" : "both");
    ScratchDir dir;
    std::string path = makeBase(dir, "B", layout);
    std::string one = dir.write("ONE.TXT", "one\n"), two = dir.write("TWO.TXT", "two\n");
    ASSERT_EQ(0, runVelmora({"-n", path, one}).exitCode);
    ASSERT_EQ(0, runVelmora({"-n", path, two, one}).exitCode);
    std::string base = readWholeFile(path);
    ASSERT_EQ(896u, base.size());
    base.replace(384, 256, std::string(256, '\0'));
    writeWholeFile(path, base);
    BaseFiles before = readBaseFiles(path);
    RunResult check = runBaseTool({"check", path});
    EXPECT_EQ(1, check.exitCode);
    EXPECT_NE(std::string::npos, check.out.find("error: block 4: a block count of 0\n")) << check.out;
    // The text for a tail says that repair neither cuts nor announces; this damage must not be
    // described in those words.
    EXPECT_EQ(std::string::npos, check.out.find("cuts")) << check.out;
    for (bool apply : {false, true}) {
      RunResult repaired = runBaseTool(apply ? std::vector<std::string>{"repair", path, "--apply"}
                                             : std::vector<std::string>{"repair", path});
      // Exit code 0 means that repair has nothing to do, not that the base is sound: check gives 1
      // for the same files.
      EXPECT_EQ(0, repaired.exitCode) << apply;
      EXPECT_EQ(path + ": nothing to repair: block 4: a block count of 0 is damage that no stopped posting leaves, "
                       "and repair does not mend it (velmora-base check " + path + " names what it finds)\n",
                repaired.out) << apply;
      BaseFiles after = readBaseFiles(path);
      EXPECT_EQ(before.base, after.base);
      EXPECT_EQ(before.ndx, after.ndx);
      EXPECT_EQ(before.idx, after.idx);
    }
    ASSERT_EQ(0, runVelmora({"-n", path, two}).exitCode);
    std::string after = readWholeFile(path);
    // One more message of 256 bytes behind the 896. The comparison below covers all 768 old
    // message bytes, the zeros included, so the posting neither fills nor moves them.
    ASSERT_EQ(1152u, after.size());
    EXPECT_EQ(base.substr(128), after.substr(128, 768));
  }
}

// The message numbers a plain list shows, after its heading.
std::vector<int> listedNumbers(const RunResult& r) {
  std::vector<int> numbers;
  // Points at the line break that ends the heading. From here on it stands on the break in front
  // of the next line, and the loop ends when nothing follows it.
  std::size_t at = r.out.find('\n');
  EXPECT_EQ(0u, r.out.find("NUMBER DATE")) << r.out;
  while (at != std::string::npos && at + 1 < r.out.size()) {
    std::size_t end = r.out.find('\n', at + 1);
    std::string line = r.out.substr(at + 1, end - at - 1);
    // 79 characters is the widest line that leaves the last column of an 80-column screen free.
    EXPECT_LE(line.size(), 79u) << line;
    // The number is right-aligned in the first 6 columns, and atoi skips the blanks in front of
    // it.
    numbers.push_back(std::atoi(line.substr(0, 6).c_str()));
    at = end;
  }
  return numbers;
}

// Runs list with its filters through a table of calls, with options before and after the command
// and the path, then shows single messages and ranges. Message 5 is posted so that one message has
// a receiver other than ALL or SYSOP.
TEST(BaseTool, ListFiltersShowRangesAndOptionsAnywhere) {
  ScratchDir dir;
  std::string path = copyFixture(dir, "TEST.NDX", "TEST.IDX");
  ASSERT_EQ(5, post(path, "john smith", "Hello", "Hi\xE3", false, false));
  // Names match whatever their case. --last counts after the other filters: with --to-name ALL and
  // --last 1 the answer is 4, the last message to ALL, although 5 is the last in the base. Message
  // 1 is the one addressed to SYSOP, so --from 4 with that name finds nothing.
  const struct {
    std::vector<std::string> args;
    std::vector<int> numbers;  // empty: "no messages"
  } cases[] = {
      {{"list", path}, {1, 2, 3, 4, 5}},
      {{"list", path, "--from", "3"}, {3, 4, 5}},
      {{"list", "--to-name", "all", path}, {2, 3, 4}},
      {{"list", path, "--to-name", "John Smith"}, {5}},
      {{"--last", "2", "list", path}, {4, 5}},
      {{"list", path, "--to-name", "ALL", "--last", "1"}, {4}},
      {{"list", path, "--from", "4", "--to-name", "sysop"}, {}},
      {{"list", path, "--last", "0"}, {}},
      {{"list", path, "--from", "6"}, {}},
      // "--opt=value" wherever "--opt value" is taken.
      {{"list", path, "--from=3"}, {3, 4, 5}},
      {{"list", "--to-name=John Smith", path}, {5}},
      {{"--last=2", "list", path}, {4, 5}},
      {{"list", path, "--to-name=all", "--last=1"}, {4}},
  };
  for (const auto& c : cases) {
    RunResult r = runBaseTool(c.args);
    // An empty selection is not an error: even --from 6, past the last message, exits 0 and prints
    // "no messages".
    EXPECT_EQ(0, r.exitCode) << r.err;
    if (c.numbers.empty()) {
      EXPECT_EQ("no messages\n", r.out);
    } else {
      EXPECT_EQ(c.numbers, listedNumbers(r)) << r.out;
    }
  }
  std::string empty = dir.file("EMPTY");
  ASSERT_EQ(0, runBaseTool({"create", empty}).exitCode);
  EXPECT_EQ("no messages\n", runBaseTool({"list", empty}).out);
  // The JSON form prints nothing at all for an empty base, so that a program reading it does not
  // meet a line that is no JSON.
  EXPECT_EQ("", runBaseTool({"list", "--json", empty}).out);

  RunResult r = runBaseTool({"show", "--raw", path, "1"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(0u, r.out.find("Message:   1 (block 2, 2 blocks)\n"));
  r = runBaseTool({"show", path, "2-4"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The line breaks in front of messages 3 and 4 stand for the blank line that separates messages
  // shown as a range.
  std::size_t two = r.out.find("Message:   2 "), three = r.out.find("\n\nMessage:   3 "),
              four = r.out.find("\n\nMessage:   4 ");
  EXPECT_TRUE(two == 0 && three != std::string::npos && four > three) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Message:   5 "));
  // A range may run past the last message as long as part of it exists: 4-9 reaches message 5,
  // while 7-9 holds no message and fails.
  r = runBaseTool({"show", path, "4-9"});
  EXPECT_NE(std::string::npos, r.out.find("Message:   5 "));
  r = runBaseTool({"show", path, "7-9"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("no message 7-9"));
  r = runBaseTool({"show", "--json", path, "1-2"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(0u, r.out.find("{\"base\":\"" + path + "\",\"number\":1,\"block\":2,"));
  EXPECT_NE(std::string::npos, r.out.find("\"text\":\"Test Message\\n\"}\n{\"base\":"));
  EXPECT_NE(std::string::npos, r.out.find("\"number\":2,\"block\":4,"));
  EXPECT_NE(std::string::npos, r.out.find("\"text\":\"Hello World!\\n\"}\n"));
  // One object per line: the line breaks inside the texts are escaped as \n, so two messages give
  // exactly two real ones.
  EXPECT_EQ(2, std::count(r.out.begin(), r.out.end(), '\n'));
}

// A 15.x board's base: the .IDX alone (in lower case, as a DOS program
// leaves it), and both indexes that disagree.
TEST(BaseTool, ListShowAndCheckABaseWithTheIdx) {
  ScratchDir dir;
  std::string path = copyFixture(dir, "", "TEST.idx");
  RunResult r = runBaseTool({"list", path});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), listedNumbers(r));
  r = runBaseTool({"show", path, "2"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nHello World!\n"));
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 4 messages, high 4, low 1, active 4: consistent\n", r.out);

  // Record 2 names no message, record 3 another date.
  std::string idx = fixtureFile(".IDX");
  // An .IDX record is 64 bytes, so record n starts at (n - 1) * 64, and its first 4 bytes are the
  // byte offset of the message in the base. Zeroing those of record 2 leaves message 2 without a
  // record.
  idx.replace(64, 4, std::string(4, '\0'));
  // Record 3 starts at 128 and holds its day number at byte 59, low byte first: 4B B1 is B14B hex,
  // 45387, one more than the 45386 of the message's own date.
  idx.replace(128 + 59, 2, "\x4B\xB1");
  writeWholeFile(dir.file("TEST.idx"), idx);
  dir.write("TEST.NDX", fixtureFile(".NDX"));
  r = runBaseTool({"check", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("error: message 2 at block 4: no .IDX record\n")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("error: .IDX record of message 3 (offset 640): day 45387 (04-06-24) is not the header's "
                       "date 04-05-24 (day 45386)\n"));
  // The .NDX counts in blocks and the .IDX in bytes, so check has to convert before it compares;
  // here block 4 meets offset 0.
  EXPECT_NE(std::string::npos,
            r.out.find("error: message 2: the .NDX entry (block 4) and the .IDX record (offset 0) disagree\n"));

  std::remove(dir.file("TEST.idx").c_str());
  std::remove(dir.file("TEST.NDX").c_str());
  // With both indexes gone check still reads the base and reports their absence as an
  // inconsistency with exit code 1, whereas kill below gives up with 2.
  r = runBaseTool({"check", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.out.find("error: no index: neither the .NDX nor the .IDX file exists\n"));
}

// Gives the 4 bytes of an offset as the .IDX stores it, lowest byte first.
std::string littleEndian(std::int32_t value) {
  std::string out(4, '\0');
  // Shifting the unsigned value takes the two's complement bytes of a negative offset: -384 is
  // FFFFFE80 hex and becomes 80 FE FF FF.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
  return out;
}

// Checks kill and undelete byte for byte against patched copies of the fixture, then a set of
// refusals, and finally bases with one index, with none, and with an index that is another file
// under a second name.
TEST(BaseTool, KillAndUndeleteAsTheBoardDoes) {
  ScratchDir dir;
  std::string path = copyFixture(dir, "TEST.NDX", "TEST.IDX");
  // A number given twice is killed once, and counted once.
  RunResult r = runBaseTool({"kill", path, "2", "4", "2"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(path + ": message 2 killed\n" + path + ": message 4 killed\n", r.out);
  // Active flags 0xE2, both index entries negative, two active messages.
  std::string base = fixtureFile(""), ndx = fixtureFile(".NDX"), idx = fixtureFile(".IDX");
  // The active flag is byte 120 of a message's first block; messages 2 and 4 start at bytes 384
  // and 896.
  base[384 + 120] = '\xE2';
  base[896 + 120] = '\xE2';
  // The count goes from 4 to 2. Counting the repeated number 2 again would give 1. The high number
  // stays at 4, since a killed message keeps its place.
  base.replace(8, 4, mbf(2));
  // A killed message keeps its position in both indexes with the sign turned: block 4 becomes -4
  // in the .NDX and, for the same message, byte offset 384 becomes -384 in the .IDX.
  ndx.replace(4, 4, mbf(-4));
  ndx.replace(12, 4, mbf(-8));
  idx.replace(64, 4, littleEndian(-384));
  idx.replace(192, 4, littleEndian(-896));
  EXPECT_EQ(base, readWholeFile(path));
  EXPECT_EQ(ndx, readWholeFile(path + ".NDX"));
  EXPECT_EQ(idx, readWholeFile(path + ".IDX"));
  r = runBaseTool({"check", path});
  EXPECT_EQ(0, r.exitCode) << r.out;
  EXPECT_EQ(path + ": 4 messages, high 4, low 1, active 2: consistent\n", r.out);
  r = runBaseTool({"list", path, "--from", "4"});
  EXPECT_NE(std::string::npos, r.out.find("Public Message          K\n")) << r.out;

  // The last case is the one that shows kill checks all its numbers before it writes: message 1
  // could be killed, but as 4 is killed already, neither is touched.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"kill", path, "2"}, "message 2 is killed already"},
      {{"undelete", path, "1"}, "message 1 is not killed"},
      {{"kill", path, "5"}, "message 5 is outside 1..4"},
      {{"undelete", path, "0"}, "message 0 is outside 1..4"},
      {{"kill", path, "1", "4"}, "message 4 is killed already"},
  };
  for (const auto& c : refused) {
    r = runBaseTool(c.args);
    EXPECT_EQ(1, r.exitCode) << c.message;
    EXPECT_NE(std::string::npos, r.err.find(path + ": " + c.message + "\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("nothing was changed")) << r.err;
    EXPECT_EQ(base, readWholeFile(path)) << c.message;
    EXPECT_EQ(ndx, readWholeFile(path + ".NDX")) << c.message;
    EXPECT_EQ(idx, readWholeFile(path + ".IDX")) << c.message;
  }

  // The numbers are given in the opposite order to the kill, and all three files must match the
  // fixture again in every byte.
  r = runBaseTool({"undelete", path, "4", "2"});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(fixtureFile(""), readWholeFile(path));
  EXPECT_EQ(fixtureFile(".NDX"), readWholeFile(path + ".NDX"));
  EXPECT_EQ(fixtureFile(".IDX"), readWholeFile(path + ".IDX"));

  // Whichever index there is.
  ScratchDir ndxOnly, idxOnly;
  std::string p1 = copyFixture(ndxOnly), p2 = copyFixture(idxOnly, "", "TEST.idx");
  EXPECT_EQ(0, runBaseTool({"kill", p1, "3"}).exitCode);
  EXPECT_EQ(0, runBaseTool({"kill", p2, "3"}).exitCode);
  // Message 3 starts at block 6, byte 640. Its entry is at byte 8 of the .NDX and its record at
  // byte 128 of the .IDX.
  EXPECT_EQ(mbf(-6), readWholeFile(p1 + ".NDX").substr(8, 4));
  EXPECT_EQ(littleEndian(-640), readWholeFile(p2 + ".idx").substr(128, 4));
  EXPECT_EQ(0, runBaseTool({"check", p1}).exitCode);
  EXPECT_EQ(0, runBaseTool({"check", p2}).exitCode);
  ScratchDir noIndex;
  // An empty index name copies the base without an index. Kill must then refuse before it sets the
  // flag in the base, or the change would be half made.
  std::string p3 = copyFixture(noIndex, "");
  r = runBaseTool({"kill", p3, "1"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(std::string::npos, r.err.find("no index"));
  EXPECT_EQ(fixtureFile(""), readWholeFile(p3));
  // An index that is the base, or the .IDX that is the .NDX, under another
  // name: nothing is changed.
  ScratchDir linked, twice;
  std::string p4 = copyFixture(linked, ""), p5 = copyFixture(twice);
  // Writing an index entry through either link would land in the wrong file: in the base for the
  // first, in the other index for the second. One is a symbolic and one a hard link, so comparing
  // names would not find them both.
  ASSERT_EQ(0, ::symlink(p4.c_str(), (p4 + ".NDX").c_str()));
  ASSERT_EQ(0, ::link((p5 + ".NDX").c_str(), (p5 + ".IDX").c_str()));
  for (const std::string& p : {p4, p5}) {
    r = runBaseTool({"kill", p, "1"});
    EXPECT_EQ(2, r.exitCode) << p;
    EXPECT_NE(std::string::npos, r.err.find("is the base or its other index")) << r.err;
    EXPECT_EQ(fixtureFile(""), readWholeFile(p)) << p;
    // In the other base the .NDX is a link to the base itself, which the line above has already
    // compared.
    if (p == p5) {
      EXPECT_EQ(fixtureFile(".NDX"), readWholeFile(p + ".NDX"));
    }
  }
}

// kill takes the lock on bytes 16-21 and nothing else: a lock elsewhere, as
// DOSBox-X takes for DOS share modes, does not hold it up; one on those
// bytes does until it goes, a second between attempts: held for 5 s, it is
// waited for.
TEST(BaseTool, KillWaitsForTheLockOnBytes16To21Only) {
  ScratchDir dir;
  std::string path = copyFixture(dir);
  FileHandle other = openReadWrite(path.c_str());
  ASSERT_NE(kNoFile, other);
  // These two ranges cover bytes 0 to 15 and everything from 22 to beyond 4 GiB, leaving just 16
  // to 21 free. The empty stderr below shows that kill did not have to wait.
  ASSERT_TRUE(lockRange(other, 0, 16));
  ASSERT_TRUE(lockRange(other, 22, (std::int64_t{1} << 32) + 1));
  RunResult r = runBaseTool({"kill", path, "1"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  // Closed before the fork, so that these locks are gone and the child does not inherit the
  // handle.
  closeFile(other);

  // The child reports through this pipe once it has tried for the lock. Without it the tool could
  // start before the lock is held and pass without waiting.
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child takes bytes 16 to 21, reports, sleeps 5 s and ends, which releases the lock. It
  // leaves through _exit so that it neither goes on with the tests nor flushes output buffers
  // copied from the parent.
  if (holder == 0) {
    FileHandle file = openReadWrite(path.c_str());
    bool locked = file != kNoFile && lockRange(file, 16, 6);
    // Opening or locking may fail in the child, where an assertion would not reach the parent, so
    // the result travels as a letter and the parent stops unless it reads y.
    char byte = locked ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::usleep(5000 * 1000);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  ASSERT_EQ('y', byte);
  r = runBaseTool({"undelete", path, "1"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  // The whole of stderr is compared, so the notice must come once and not again at each attempt.
  // The lock goes after 5 s, well inside the 30 s the tool is ready to wait.
  EXPECT_EQ("velmora-base: message base locked, retrying for 30 s\n", r.err);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The kill under the outer locks and this undelete cancel out, so the base must be the fixture
  // again.
  EXPECT_EQ(fixtureFile(""), readWholeFile(path));
}

}  // namespace
}  // namespace velmora::testing
