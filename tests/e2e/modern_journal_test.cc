// The journal of committed messages (VELMORA_JOURNAL) end to end: reruns
// that skip what is posted, a rerun after a run that failed in the middle
// of a file, a dry run, and the files it refuses.
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modern_support.h"
#include "msgbase/journal.h"
#include "platform/digest.h"

namespace velmora::testing::modern {
namespace {

std::string lines(int count, std::size_t width = 0) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "Line " + std::to_string(i);
    if (line.size() < width) line.resize(width, '.');
    text += line + "\n";
  }
  return text;
}

std::string hexDigest(const std::string& bytes) {
  char hex[kDigestHexSize];
  digestToHex(digestOf(bytes.data(), bytes.size()), hex);
  return hex;
}

// A text file of two parts with a carbon copy and a file of one part, then
// a capture of two messages: each rerun posts nothing and says how many it
// skipped; a changed file is posted again, the rest is not; -z skips too.
TEST(JournalE2E, RerunsSkipWhatIsPostedAndSayHowMany) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  const std::string newsText = "CC: Night Owl\n" + lines(120);
  std::string news = dir.write("NEWS.TXT", newsText);
  std::string note = dir.write("NOTE.TXT", "Hi\n");
  std::string journal = dir.file("journal.jsonl");
  std::vector<std::string> env = {"VELMORA_JOURNAL=" + journal};
  ASSERT_EQ(5u, postToBase(base, {news, note}, env).size());
  std::string posted = baseBytes(base);
  std::vector<JsonObject> got = jsonLines(readWholeFile(journal));
  ASSERT_EQ(5u, got.size());
  struct stat info;
  ASSERT_EQ(0, ::stat(journal.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  std::set<std::string> keys;
  for (const JsonObject& line : got) {
    EXPECT_EQ(23u, line.size());
    EXPECT_EQ(66u, line.at("stored").size());
    EXPECT_EQ(str(base), line.at("base"));
    EXPECT_EQ(str(base), line.at("basePath"));
    EXPECT_EQ(str(std::to_string(::stat(base.c_str(), &info) == 0 ? info.st_ino : 0)).substr(2),
              line.at("baseInode").substr(2));
    EXPECT_EQ(66u, line.at("key").size());
    keys.insert(line.at("key"));
  }
  EXPECT_EQ(5u, keys.size());
  EXPECT_EQ(str(hexDigest(newsText)), got[0].at("digest"));
  EXPECT_EQ(str(hexDigest("Hi\n")), got[4].at("digest"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{base, news, note}, {"-z", base, note, news}}) {
    RunResult r = runVelmora(args, {env, "", ""});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("VELMORA: skipped 5 messages already posted\n", r.err);
    EXPECT_EQ(posted, baseBytes(base));
  }
  EXPECT_EQ(5u, jsonLines(readWholeFile(journal)).size());

  // Another content under the same name is another message.
  writeWholeFile(note, "Hi again\n");
  RunResult r = runVelmora({base, news, note}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("VELMORA: skipped 4 messages already posted\n", r.err);
  std::vector<MessageRecord> m = readCheckedBase(base);
  ASSERT_EQ(6u, m.size());
  EXPECT_EQ("Hi again" "\xE3", m[5].text);

  // Captures: the place is the message's place in the capture.
  std::string capture;
  for (const char* to : {"ANN", "BOB"}) {
    capture += std::string("Date: 03-10-91 (14:05)   Number: 100\r\n  To: ") + to +
               "\r\nFrom: CAROL\r\nSubj: Hello\r\n" + std::string(70, '-') + "\r\nHi\r\n";
  }
  std::string cap = dir.write("CAPTURE.CAP", capture);
  EXPECT_EQ(8u, postToBase(base, {"-j", cap}, env).size());
  r = runVelmora({base, "-j", cap}, {env, "", ""});
  EXPECT_EQ("VELMORA: skipped 2 messages already posted\n", r.err);
  r = runVelmora({base, note}, {env, "", ""});
  EXPECT_EQ("VELMORA: skipped 1 message already posted\n", r.err);
  EXPECT_EQ(8u, readCheckedBase(base).size());
}

// Posted through a shell with a file size limit, the run fails in the
// middle of the second of three files of two parts (exit code 13): the
// commit that took all six is cut back whole, and the journal holds none of
// them. The rerun, limit lifted, posts all six and nothing twice.
TEST(JournalE2E, ARerunAfterARunThatFailedInTheMiddleOfAFilePostsNothingTwice) {
  const std::string text = lines(150, 60);
  auto setUp = [&](const ScratchDir& dir, std::vector<std::string>* files) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
      files->push_back(dir.write(name, name + std::string("\n") + text));
    }
    return makeBase(dir);
  };
  // Where the second file's second part lies, from a run without a limit.
  ScratchDir reference;
  std::vector<std::string> referenceFiles;
  std::string referenceBase = setUp(reference, &referenceFiles);
  std::vector<MessageRecord> all = postToBase(referenceBase, referenceFiles);
  ASSERT_EQ(6u, all.size());
  std::int64_t start = (all[3].block - 1) * 128, end = start + all[3].blockCount * 128;
  std::int64_t limit = (start + 511) / 512;
  ASSERT_LT(limit * 512, end);

  ScratchDir dir;
  std::vector<std::string> files;
  std::string base = setUp(dir, &files);
  std::string journal = dir.file("journal.jsonl");
  std::vector<std::string> env = {"VELMORA_JOURNAL=" + journal};
  std::string command = "ulimit -f " + std::to_string(limit) + " && exec \"$0\" \"$@\"";
  std::vector<std::string> args = {"-c", command, VELMORA_BIN, base};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = runProgram("/bin/sh", args, {env, "", ""});
  EXPECT_EQ(13, r.exitCode) << r.err;
  EXPECT_EQ(0u, readCheckedBase(base).size());
  EXPECT_EQ(0u, jsonLines(readWholeFile(journal)).size());

  args = {base};
  args.insert(args.end(), files.begin(), files.end());
  r = runVelmora(args, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  std::vector<MessageRecord> m = readCheckedBase(base);
  ASSERT_EQ(6u, m.size());
  std::vector<std::string> bodies, expected;
  for (std::size_t i = 0; i < 6; ++i) {
    bodies.push_back(m[i].text);
    expected.push_back(all[i].text);
  }
  std::multiset<std::string> got(bodies.begin(), bodies.end()), want(expected.begin(), expected.end());
  EXPECT_EQ(want, got);
  EXPECT_EQ(6u, jsonLines(readWholeFile(journal)).size());
}

// A dry run plans only what is not posted yet and writes no journal; the
// journal may not be the base or one of its indexes, nor a file that cannot
// be opened: nothing is posted then.
TEST(JournalE2E, DryRunsAndRefusedJournals) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  std::string a = dir.write("A.TXT", "a\n"), b = dir.write("B.TXT", "b\n");
  std::string journal = dir.file("journal.jsonl");
  RunResult r = runVelmora({base, a}, {{"VELMORA_JOURNAL=" + journal, "VELMORA_DRYRUN=1"}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(1u, jsonLines(r.out).size());
  EXPECT_FALSE(pathExists(journal.c_str()));
  postToBase(base, {a}, {"VELMORA_JOURNAL=" + journal});
  std::string before = baseBytes(base), lines = readWholeFile(journal);
  r = runVelmora({base, a, b}, {{"VELMORA_JOURNAL=" + journal, "VELMORA_DRYRUN=1"}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: skipped 1 message already posted\n", r.err);
  std::vector<JsonObject> plan = jsonLines(r.out);
  ASSERT_EQ(1u, plan.size());
  EXPECT_EQ(str(b), plan[0].at("file"));
  EXPECT_EQ(lines, readWholeFile(journal));

  // Only a regular file is a journal: a device or a FIFO (one without a
  // writer would hold a dry run's open up) is refused at once.
  std::string fifo = dir.file("journal.fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A journal that cannot be opened says why; one that is one of the base's
  // own files is refused as that.
  const std::string noFile = ": No such file or directory", notRegular = ": Invalid argument";
  const std::pair<std::string, std::string> refusals[] = {
      {base, ""}, {base + ".NDX", ""}, {base + ".IDX", ""}, {base + ".VCR", ""},
      {dir.file("no/folder/journal"), noFile}, {"/dev/full", notRegular}, {"/dev/zero", notRegular},
      {"/dev/urandom", notRegular}, {fifo, notRegular}};
  for (const auto& [refused, why] : refusals) {
    for (const char* dryRun : {"VELMORA_DRYRUN=0", "VELMORA_DRYRUN=1"}) {
      SCOPED_TRACE(refused + " " + dryRun);
      // A dry run writes no journal: one not there yet has no lines.
      if (std::string(dryRun).back() == '1' && refused.rfind(dir.path(), 0) == 0 && refused != fifo) continue;
      r = runVelmora({base, b}, {{"VELMORA_JOURNAL=" + refused, dryRun}, "", ""});
      EXPECT_EQ(5, r.exitCode);
      EXPECT_EQ(exitMessage(5, "Error accessing file [VELMORA_JOURNAL=" + refused + why + "]"), r.err);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(before, baseBytes(base));
    }
  }
}

// A journal line counts only when the base holds its message as the line
// says: a message killed or read since is still posted; one whose stored
// text is not what the line's digest says is not the message the line
// names, and is posted again. A line without a stored digest (as older
// versions wrote them) counts when the header at its block carries its
// number. A damaged line (too long to be one) is passed over and reported.
TEST(JournalE2E, ALineCountsOnlyWhenTheBaseHoldsItsMessage) {
  struct Case {
    const char* label;
    std::function<void(const std::string& base, const std::string& journal)> change;
    bool postedAgain;
  } const cases[] = {
      {"as posted", [](const std::string&, const std::string&) {}, false},
      {"killed by the sysop",
       [](const std::string& base, const std::string&) { ASSERT_EQ(0, runBaseTool({"kill", base, "1"}).exitCode); },
       false},
      {"read by its receiver",
       [](const std::string& base, const std::string&) {
         std::string bytes = readWholeFile(base);
         bytes[128] = '-';
         writeWholeFile(base, bytes);
       },
       false},
      {"its text changed in the base",
       [](const std::string& base, const std::string&) {
         std::string bytes = readWholeFile(base);
         bytes[256] = 'X';
         writeWholeFile(base, bytes);
       },
       true},
      {"its number not announced",
       [](const std::string&, const std::string& journal) {
         std::string text = readWholeFile(journal);
         std::size_t at = text.find("\"number\":1,");
         writeWholeFile(journal, text.replace(at, 11, "\"number\":2,"));
       },
       true},
      {"another block",
       [](const std::string&, const std::string& journal) {
         std::string text = readWholeFile(journal);
         std::size_t at = text.find("\"block\":2,");
         writeWholeFile(journal, text.replace(at, 10, "\"block\":3,"));
       },
       true},
      {"a line without a stored digest",
       [](const std::string&, const std::string& journal) {
         std::string text = readWholeFile(journal);
         std::size_t at = text.find(",\"stored\":");
         writeWholeFile(journal, text.erase(at, 76));
       },
       false},
      {"a damaged line before it",
       [](const std::string&, const std::string& journal) {
         writeWholeFile(journal, std::string(100000, '{') + "\n" + readWholeFile(journal));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::string base = makeBase(dir);
    std::string note = dir.write("NOTE.TXT", "Hi\n");
    std::string journal = dir.file("J");
    std::vector<std::string> env = {"VELMORA_JOURNAL=" + journal};
    ASSERT_EQ(1u, postToBase(base, {note}, env).size());
    c.change(base, journal);
    RunResult r = runVelmora({base, note}, {env, "", ""});
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string damaged = std::string(c.label) == std::string("a damaged line before it")
                              ? "VELMORA: VELMORA_JOURNAL=" + journal + ": 1 damaged line skipped\n"
                              : "";
    EXPECT_EQ(damaged + (c.postedAgain ? "" : "VELMORA: skipped 1 message already posted\n"), r.err);
    std::vector<MessageRecord> m = readCheckedBase(base);
    EXPECT_EQ(c.postedAgain ? 2u : 1u, m.size());
  }
}

// Gives every file of `paths` the last-write time of the first, to the
// nanosecond: files a shell loop writes within one tick of the file
// system's clock.
void sameLastWriteTime(const std::vector<std::string>& paths) {
  struct stat first;
  ASSERT_EQ(0, ::stat(paths.at(0).c_str(), &first));
  struct timespec times[2] = {first.st_mtim, first.st_mtim};
  for (const std::string& path : paths) ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// Two input files of the same content and last-write time under two names
// share a key, and are two messages: a line or an earlier message of the
// run stands for a message only when its sender and subject as stored are
// the message's too. The same file posted again is skipped, in one run or
// the next, by a line of an earlier version (no stored digest) as well; two
// files whose SUBJECT: line gives one subject, and two identical captures,
// are one message. Each case on a base without extended headers and on one
// with an .IDX (a long subject counts whole only there).
TEST(JournalE2E, TwoFilesOfTheSameContentAndTimeAreTwoMessages) {
  const std::string longSubject = "Uploads in the conference ";  // 26 characters
  const std::string capture = "Date: 03-10-91 (14:05)   Number: 100\r\n  To: ANN\r\nFrom: CAROL\r\nSubj: Hello\r\n" +
                              std::string(70, '-') + "\r\nHi\r\n";
  auto oldFormat = [](const std::string& journal) {
    std::string text = readWholeFile(journal);
    for (std::size_t at; (at = text.find(",\"stored\":")) != std::string::npos;) text.erase(at, 76);
    writeWholeFile(journal, text);
  };
  struct Case {
    const char* label;
    std::string text;  // of A.TXT and B.TXT (A.CAP and B.CAP for a capture)
    std::vector<std::vector<std::string>> runs;
    std::vector<unsigned> skipped;  // by each run
    std::vector<std::string> subjects;
    bool extendedOnly = false;
    std::function<void(const std::string& journal)> betweenRuns = {};
  } const cases[] = {
      {"two names, one run", "hello\r\n", {{"A.TXT", "B.TXT"}}, {0}, {"TXT: A.TXT", "TXT: B.TXT"}},
      {"two names, two runs", "hello\r\n", {{"A.TXT"}, {"B.TXT"}, {"A.TXT", "B.TXT"}}, {0, 0, 2},
       {"TXT: A.TXT", "TXT: B.TXT"}},
      {"the same file rerun", "hello\r\n", {{"A.TXT"}, {"A.TXT"}}, {0, 1}, {"TXT: A.TXT"}},
      {"the same file named twice", "hello\r\n", {{"A.TXT", "A.TXT"}}, {1}, {"TXT: A.TXT"}},
      {"one subject from their SUBJECT: line", "SUBJECT: Daily\r\nhello\r\n", {{"A.TXT", "B.TXT"}, {"B.TXT"}},
       {1, 1}, {"Daily"}},
      {"long subjects that differ after the 25th character", "hello\r\n",
       {{"-s" + longSubject + "1", "A.TXT"}, {"-s" + longSubject + "2", "B.TXT"}, {"-s" + longSubject + "2", "B.TXT"}},
       {0, 0, 1}, {longSubject + "1", longSubject + "2"}, true},
      {"a line without a stored digest, its own file rerun", "hello\r\n", {{"A.TXT"}, {"A.TXT"}}, {0, 1},
       {"TXT: A.TXT"}, false, oldFormat},
      {"a line without a stored digest, the other file", "hello\r\n", {{"A.TXT"}, {"B.TXT", "A.TXT"}}, {0, 1},
       {"TXT: A.TXT", "TXT: B.TXT"}, false, oldFormat},
      {"two identical captures", capture, {{"-j", "A.CAP", "B.CAP"}}, {1}, {"Hello"}},
  };
  for (const Case& c : cases) {
    for (bool idx : {false, true}) {
      if (c.extendedOnly && !idx) continue;
      SCOPED_TRACE(std::string(c.label) + (idx ? ", .IDX" : ""));
      ScratchDir dir;
      std::string base = idx ? makeBase(dir, "MSGS", {"--idx"}) : makeBase(dir);
      const bool captured = c.runs[0][0] == "-j";
      std::vector<std::string> inputs;
      for (const char* name : {"A", "B"}) {
        inputs.push_back(dir.write(name + std::string(captured ? ".CAP" : ".TXT"), c.text));
      }
      sameLastWriteTime(inputs);
      std::string journal = dir.file("J");
      for (std::size_t run = 0; run < c.runs.size(); ++run) {
        std::vector<std::string> args = {base};
        for (const std::string& arg : c.runs[run]) args.push_back(arg[0] == '-' ? arg : dir.file(arg));
        RunResult r = runVelmora(args, {{"VELMORA_JOURNAL=" + journal}, "", ""});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(Journal::skippedLine(c.skipped[run]), r.err) << "run " << run + 1;
        if (c.betweenRuns) c.betweenRuns(journal);
      }
      std::vector<std::string> subjects;
      for (const MessageRecord& m : readCheckedBase(base)) subjects.push_back(shownSubject(m));
      EXPECT_EQ(c.subjects, subjects);
    }
  }
}

// With VELMORA_POSTED, the second of two files of the same content and
// last-write time is posted before it is moved, in the run of the first or
// in the next (the first moved aside keeps its time); a rerun of the moved
// files posts nothing.
TEST(JournalE2E, TheSecondOfTwoFilesOfTheSameContentAndTimeIsPostedBeforeItIsMoved) {
  for (bool oneRun : {true, false}) {
    SCOPED_TRACE(oneRun ? "one run" : "two runs");
    ScratchDir dir;
    std::string base = makeBase(dir);
    ASSERT_EQ(0, ::mkdir(dir.file("posted").c_str(), 0700));
    std::vector<std::string> inputs = {dir.write("A.TXT", "No uploads today.\r\n"),
                                       dir.write("B.TXT", "No uploads today.\r\n")};
    sameLastWriteTime(inputs);
    std::vector<std::string> env = {"VELMORA_JOURNAL=" + dir.file("J"), "VELMORA_POSTED=" + dir.file("posted")};
    if (oneRun) {
      postToBase(base, inputs, env);
    } else {
      postToBase(base, {inputs[0]}, env);
      postToBase(base, {inputs[1]}, env);
    }
    std::vector<std::string> subjects;
    for (const MessageRecord& m : readCheckedBase(base)) subjects.push_back(m.subject);
    EXPECT_EQ((std::vector<std::string>{"TXT: A.TXT", "TXT: B.TXT"}), subjects);
    for (const std::string& input : inputs) EXPECT_FALSE(pathExists(input.c_str())) << input;
    RunResult r = runVelmora({base, dir.file("posted/A.TXT"), dir.file("posted/B.TXT")}, {{env[0]}, "", ""});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("VELMORA: skipped 2 messages already posted\n", r.err);
    EXPECT_EQ(2u, readCheckedBase(base).size());
  }
}

// A journal write that fails (the file size limit reached by the journal,
// not by the base) is a failure: code 13 and the system's text, nothing
// announced, and the rerun posts every message once.
TEST(JournalE2E, AFailedJournalWriteIsAFailureAndTheRerunPostsEachOnce) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::vector<std::string> files;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) files.push_back(dir.write(name, name + std::string("\n")));
  std::string journal = dir.file("J");
  // Lines of other messages, 64 KiB of them: the limit is below that.
  std::string old;
  while (old.size() < 64 * 1024) old += "{\"key\":\"" + std::string(64, '0') + "\"}\n";
  writeWholeFile(journal, old);
  std::vector<std::string> env = {"VELMORA_JOURNAL=" + journal};
  std::string command = "ulimit -f 100 && exec \"$0\" \"$@\"";
  std::vector<std::string> args = {"-c", command, VELMORA_BIN, base};
  args.insert(args.end(), files.begin(), files.end());
  std::string before = readWholeFile(base);
  RunResult r = runProgram("/bin/sh", args, {env, "", ""});
  EXPECT_EQ(13, r.exitCode) << r.err;
  EXPECT_EQ(exitMessage(13, "Unexpected DOS Error [VELMORA_JOURNAL=" + journal + ": " + std::strerror(EFBIG) + "]"),
            r.err);
  EXPECT_TRUE(before == readWholeFile(base));
  EXPECT_EQ(old, readWholeFile(journal));

  args = {base};
  args.insert(args.end(), files.begin(), files.end());
  for (int run = 0; run < 2; ++run) {
    r = runVelmora(args, {env, "", ""});
    EXPECT_EQ(0, r.exitCode) << r.err;
  }
  EXPECT_EQ("VELMORA: skipped 3 messages already posted\n", r.err);
  EXPECT_EQ(3u, readCheckedBase(base).size());
}

// velmora-base prune-journal drops the lines of messages dated more than
// DAYS days ago and keeps the rest (lines without a date too); a message
// whose line went is posted again, the others are skipped.
TEST(JournalE2E, PruneDropsTheLinesOlderThanTheDaysGiven) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string a = dir.write("A.TXT", "a\n"), b = dir.write("B.TXT", "b\n");
  std::string journal = dir.file("J");
  std::vector<std::string> env = {"VELMORA_JOURNAL=" + journal};
  ASSERT_EQ(2u, postToBase(base, {a, b}, env).size());
  // A.TXT's line as if it were posted in 2001.
  std::string text = readWholeFile(journal);
  std::size_t at = text.find("\"date\":\"");
  ASSERT_NE(std::string::npos, at);
  text.replace(at + 8, 8, "01-15-01");
  writeWholeFile(journal, text + "a line of another program\n");
  struct stat info;
  RunResult r = runBaseTool({"prune-journal", journal, "365"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(journal + ": 1 line dropped, 2 kept\n", r.out);
  ASSERT_EQ(0, ::stat(journal.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  std::string kept = readWholeFile(journal);
  EXPECT_EQ(std::string::npos, kept.find("01-15-01"));
  EXPECT_NE(std::string::npos, kept.find("a line of another program\n"));
  r = runVelmora({base, a, b}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: VELMORA_JOURNAL=" + journal + ": 1 damaged line skipped\n"
            "VELMORA: skipped 1 message already posted\n",
            r.err);
  EXPECT_EQ(3u, readCheckedBase(base).size());

  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"prune-journal", journal}, {"prune-journal", journal, "x"}, {"prune-journal", journal, "-1"}}) {
    EXPECT_EQ(2, runBaseTool(wrong).exitCode);
  }
  r = runBaseTool({"prune-journal", dir.file("NONE"), "30"});
  EXPECT_EQ(2, r.exitCode);
  EXPECT_FALSE(pathExists(dir.file("NONE").c_str()));
}

// prune-journal given a file that is no journal (the base, an index, the
// run log: a slip in a crontab line) refuses it and leaves it as it was:
// the same bytes, the same file (a board that has it open keeps it), its
// mode, and nothing beside it. An empty file and a journal with a damaged
// line are journals.
TEST(JournalE2E, PruneRefusesAFileThatIsNoJournal) {
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  std::string journal = dir.file("J");
  ASSERT_EQ(1u, postToBase(base, {dir.write("A.TXT", "a\n")}, {"VELMORA_JOURNAL=" + journal}).size());
  std::string log = dir.write("velmora.log", "2026-12-21 05:30:01 VELMORA 2.20 base MSGS: posted no messages; exit 6\n");
  // A base past 64 KiB holds no line feed at all: its lines end in 0xE3.
  std::string large = makeBase(dir, "LARGE", {});
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "A line of text in a message of some length, number " + std::to_string(i) + "\n";
  ASSERT_FALSE(postToBase(large, {dir.write("LONG.TXT", text)}).empty());
  ASSERT_GT(readWholeFile(large).size(), 65536u);
  ASSERT_EQ(std::string::npos, readWholeFile(large).find('\n'));
  for (const std::string& path : {base, base + ".IDX", base + ".NDX", log, large}) {
    ::chmod(path.c_str(), 0644);
    std::string bytes = readWholeFile(path);
    struct stat before, after;
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    RunResult r = runBaseTool({"prune-journal", path, "0"});
    EXPECT_EQ(2, r.exitCode) << path;
    EXPECT_EQ("velmora-base: " + path + ": no line of it is a journal line (VELMORA_JOURNAL); nothing was changed\n",
              r.err);
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << path;
    EXPECT_EQ(0644u, after.st_mode & 0777) << path;
    EXPECT_EQ(bytes, readWholeFile(path)) << path;
    EXPECT_FALSE(pathExists((path + ".prune").c_str())) << path;
  }
  EXPECT_EQ(1u, readCheckedBase(base).size());
  std::string empty = dir.write("EMPTY", "");
  EXPECT_EQ(0, runBaseTool({"prune-journal", empty, "0"}).exitCode);
  writeWholeFile(journal, "damage\n" + readWholeFile(journal));
  RunResult r = runBaseTool({"prune-journal", journal, "3650"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(journal + ": 0 lines dropped, 2 kept\n", r.out);
}

// A receipt that cannot be written after a commit leaves that commit's
// journal lines: they were written before the header rewrite. The rerun
// posts nothing again.
TEST(JournalE2E, AFailedReceiptWriteKeepsTheJournalLines) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string note = dir.write("R1.TXT", "r1\n");
  std::string journal = dir.file("J");
  RunResult r = runVelmora({base, note}, {{"VELMORA_JOURNAL=" + journal, "VELMORA_RECEIPT=/dev/full"}, "", ""});
  EXPECT_EQ(13, r.exitCode);
  EXPECT_EQ(1u, jsonLines(readWholeFile(journal)).size());
  r = runVelmora({base, note}, {{"VELMORA_JOURNAL=" + journal}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: skipped 1 message already posted\n", r.err);
  EXPECT_EQ(1u, readCheckedBase(base).size());
}

}  // namespace
}  // namespace velmora::testing::modern
