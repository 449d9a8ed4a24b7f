// The run log (VELMORA_LOG) and posted files moved aside (VELMORA_POSTED)
// end to end: one dated line for every run, whatever its end; each file
// moved once all its messages are committed, and no file that is not.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modern_support.h"

namespace velmora::testing::modern {
namespace {

namespace fs = std::filesystem;

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The run's part of a log line: everything after the date and time.
std::string withoutDate(const std::string& line) {
  static const std::regex dated("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (.*\n)$");
  std::smatch m;
  if (!std::regex_match(line, m, dated)) {
    ADD_FAILURE() << "not a dated line: " << line;
    return line;
  }
  return m[1];
}

// Every run appends one line, created 0644, for every end: what it posted,
// what matched nothing, and the exit with its message and cause; a dry run
// writes none. No bell, no control byte.
TEST(RunLogE2E, OneLinePerRunWhateverItsEnd) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string a = dir.write("A.TXT", "a\n"), b = dir.write("B.TXT", "CC: NIGHT OWL\nb\n");
  std::string log = dir.file("velmora.log");
  const std::string head = "VELMORA 2.20 base " + base + ": ";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string line;  // "" for none
  } cases[] = {
      {{base, a, b}, {}, 0, head + "posted 3 messages, 1-3, from 2 files; exit 0\n"},
      {{base, a, dir.file("NONE*.TXT")}, {}, 0,
       head + "posted 1 message, 4, from 1 file; no file matches: " + dir.file("NONE*.TXT") + "; exit 0\n"},
      {{"--force", base, a}, {}, 8, "VELMORA 2.20: posted no messages; exit 8 Unknown command switch [--force]\n"},
      {{dir.file("NOBASE"), a}, {}, 4,
       "VELMORA 2.20 base " + dir.file("NOBASE") +
           ": posted no messages; exit 4 Error accessing Messagebase [" + dir.file("NOBASE") +
           "]: No such file or directory\n"},
      {{base, dir.file("NONE.TXT")}, {}, 6,
       head + "posted no messages; no file matches: " + dir.file("NONE.TXT") + "; exit 6 Nothing to do!\n"},
      {{base, a}, {"VELMORA_DRYRUN=1"}, 0, ""},
  };
  std::string expected;
  for (const auto& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("VELMORA_LOG=" + log);
    RunResult r = runVelmora(c.args, {env, "", ""});
    EXPECT_EQ(c.code, r.exitCode) << r.err;
    std::string all = readWholeFile(log);
    ASSERT_EQ(expected, all.substr(0, expected.size()));
    std::string added = all.substr(expected.size());
    EXPECT_EQ(c.line, added.empty() ? "" : withoutDate(added)) << c.args[0];
    expected = all;
  }
  for (char c : expected) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << static_cast<int>(c);
  struct stat info;
  ASSERT_EQ(0, ::stat(log.c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 0777);
}

// A log that cannot be written is a warning on standard error and the run
// ends as it would have: a folder, a FIFO without a reader (which never
// holds the run up), a path in a folder that is not there.
TEST(RunLogE2E, ALogThatCannotBeWrittenIsAWarning) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string a = dir.write("A.TXT", "a\n");
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
  fs::create_directory(dir.file("folder"));
  for (const std::string& log : {dir.file("folder"), dir.file("fifo"), dir.file("none/velmora.log")}) {
    SCOPED_TRACE(log);
    RunResult r = runVelmora({base, a}, {{"VELMORA_LOG=" + log}, "", ""});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(0u, r.err.rfind("VELMORA: cannot write the log [" + log + "]: ", 0)) << r.err;
    r = runVelmora({base, dir.file("NONE.TXT")}, {{"VELMORA_LOG=" + log}, "", ""});
    EXPECT_EQ(6, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("VELMORA: cannot write the log [" + log + "]: ")) << r.err;
  }
  EXPECT_EQ(3u, readCheckedBase(base).size());

  // The base, an index, the journal: never written to, the run as it was.
  std::string journal = dir.file("journal");
  for (const std::string& log : {base, base + ".NDX", journal}) {
    SCOPED_TRACE(log);
    std::string before = baseBytes(base);
    RunResult r = runVelmora({base, dir.file("NONE.TXT")}, {{"VELMORA_LOG=" + log, "VELMORA_JOURNAL=" + journal}, "", ""});
    EXPECT_EQ(6, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("VELMORA: cannot write the log [" + log + "]: it is ")) << r.err;
    EXPECT_EQ(before, baseBytes(base));
  }
  EXPECT_EQ("", readWholeFile(journal));
}

// Each file is moved once all its messages (parts and carbon copies) are
// committed, under its own name or with a suffix when the name is taken;
// piped input, @list files and CC lists stay. A folder that is not there
// ends the run before anything is posted.
TEST(PostedFilesE2E, PostedFilesMoveAndNothingElse) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("done"));
  std::string a = dir.write("in/A.TXT", "CC: !" + dir.file("in/CC.LST") + "\n" + std::string(9000, 'x') + "\n");
  dir.write("in/CC.LST", "NIGHT OWL\n");
  std::string b = dir.write("in/b.txt", "b\n");
  std::string list = dir.write("in/FILES.LST", dir.file("in/b.txt") + "\n");
  dir.write("done/b.txt", "an older b\n");
  std::string log = dir.file("velmora.log");
  std::vector<std::string> env = {"VELMORA_POSTED=" + dir.file("done"), "VELMORA_LOG=" + log};

  // A dry run moves nothing and says where each file would go.
  RunResult r = runVelmora({base, dir.file("in/a.txt"), "@" + list}, {{env[0], "VELMORA_DRYRUN=1"}, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::vector<JsonObject> plan = jsonLines(r.out);
  ASSERT_EQ(7u, plan.size());
  EXPECT_EQ(str(a), plan[5].at("move"));
  EXPECT_EQ(str(dir.file("done/A.TXT")), plan[5].at("to"));
  EXPECT_EQ(str(dir.file("in/b.txt")), plan[6].at("move"));
  EXPECT_EQ(str(dir.file("done/b.txt.1")), plan[6].at("to"));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "CC.LST", "FILES.LST", "b.txt"}), namesIn(dir.file("in")));
  EXPECT_EQ(0u, readCheckedBase(base).size());

  r = runVelmora({base, dir.file("in/a.txt"), "@" + list, "/dev/stdin"}, {env, "", "piped\n"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(6u, readCheckedBase(base).size());
  EXPECT_EQ((std::set<std::string>{"CC.LST", "FILES.LST"}), namesIn(dir.file("in")));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "b.txt", "b.txt.1"}), namesIn(dir.file("done")));
  EXPECT_EQ("an older b\n", readWholeFile(dir.file("done/b.txt")));
  EXPECT_EQ("b\n", readWholeFile(dir.file("done/b.txt.1")));
  EXPECT_EQ("VELMORA 2.20 base " + base + ": posted 6 messages, 1-6, from 3 files; moved 2 files into " +
                dir.file("done") + "; exit 0\n",
            withoutDate(readWholeFile(log)));

  // A folder that is not there: nothing posted, nothing moved.
  std::string c = dir.write("in/C.TXT", "c\n");
  r = runVelmora({base, c}, {{"VELMORA_POSTED=" + dir.file("nowhere")}, "", ""});
  EXPECT_EQ(5, r.exitCode);
  EXPECT_EQ(exitMessage(5, "Error accessing file [VELMORA_POSTED=" + dir.file("nowhere") + "]"), r.err);
  EXPECT_EQ(6u, readCheckedBase(base).size());
  EXPECT_TRUE(fs::exists(c));

  // A wildcard that matches the base, its index and the log: they are no
  // inputs, so neither posted nor moved.
  std::size_t count = readCheckedBase(base).size();
  r = runVelmora({base, dir.file("MSGS*"), log}, {env, "", ""});
  EXPECT_EQ(6, r.exitCode) << r.err;
  const std::string own = "]: the message base, an index, the journal, the receipt file or the log\n";
  EXPECT_EQ("VELMORA: skipped [" + base + own + "VELMORA: skipped [" + base + ".NDX" + own +
                "VELMORA: skipped [" + log + own + exitMessage(6, "Nothing to do!"),
            r.err);
  EXPECT_TRUE(fs::exists(base));
  EXPECT_TRUE(fs::exists(base + ".NDX"));
  EXPECT_EQ(count, readCheckedBase(base).size());

  // A file named twice is moved once, after its last posting.
  r = runVelmora({base, c, dir.file("in/c.txt")}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(count + 2, readCheckedBase(base).size());
  EXPECT_FALSE(fs::exists(c));
  EXPECT_EQ("c\n", readWholeFile(dir.file("done/C.TXT")));
}

// A run that fails in the middle of a file (the disk fills up in its second
// commit): the file posted whole before it is moved, the file posted in part
// stays and the log names it, the file never reached stays. With the
// journal the rerun posts only what is missing, then moves both. A file
// whose messages are all in the journal (a run stopped between its commit
// and the move leaves it so) is moved by the next run, which posts nothing.
TEST(PostedFilesE2E, AFilePostedInPartStaysUntilTheRerunPostsTheRest) {
  ScratchDir dir;
  std::string base = makeBase(dir);
  fs::create_directories(dir.file("done"));
  std::string a = dir.write("A.TXT", "a\n");
  // 2.5 MB of text: more than two commits of 1 MB each.
  std::string big;
  for (int i = 0; big.size() < 2500 * 1024; ++i) big += "line " + std::to_string(i) + std::string(60, '.') + "\n";
  std::string b = dir.write("B.TXT", big);
  std::string c = dir.write("C.TXT", "c\n");
  std::string log = dir.file("velmora.log");
  std::vector<std::string> env = {"VELMORA_POSTED=" + dir.file("done"), "VELMORA_LOG=" + log,
                                  "VELMORA_JOURNAL=" + dir.file("journal")};
  // No file may grow past 1.5 MB: the base's second commit fails.
  RunResult r = runProgram("/bin/sh", {"-c", "ulimit -f 3072 && exec \"$0\" \"$@\"", VELMORA_BIN, base, a, b, c},
                           {env, "", ""});
  EXPECT_EQ(13, r.exitCode) << r.err;
  std::size_t committed = readCheckedBase(base).size();
  ASSERT_GT(committed, 2u);
  EXPECT_EQ((std::set<std::string>{"A.TXT"}), namesIn(dir.file("done")));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(c));
  std::string first = readWholeFile(log);
  std::string n = std::to_string(committed);
  EXPECT_EQ("VELMORA 2.20 base " + base + ": posted " + n + " messages, 1-" + n + ", from 2 files; moved 1 file into " +
                dir.file("done") + "; partly posted, left in place: " + b + " (" + std::to_string(committed - 1) +
                " messages posted); 1 file not reached; exit 13 Unexpected DOS Error [File too large]\n",
            withoutDate(first));

  r = runVelmora({base, b, c}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::string skipped = std::to_string(committed - 1);
  EXPECT_EQ("VELMORA: skipped " + skipped + " messages already posted\n", r.err);
  std::size_t total = readCheckedBase(base).size();
  std::string last = std::to_string(total);
  EXPECT_EQ((std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}), namesIn(dir.file("done")));
  EXPECT_EQ(big, readWholeFile(dir.file("done/B.TXT")));
  EXPECT_EQ("VELMORA 2.20 base " + base + ": posted " + std::to_string(total - committed) + " messages, " +
                std::to_string(committed + 1) + "-" + last + ", from 2 files; the journal skipped " + skipped +
                " messages already posted, of 1 file: B.TXT; moved 2 files into " + dir.file("done") + "; exit 0\n",
            withoutDate(readWholeFile(log).substr(first.size())));

  // Posted by a run without the folder, as a run stopped before its move
  // leaves it: the next run posts nothing of it and moves it.
  std::string d = dir.write("D.TXT", "d\n");
  ASSERT_EQ(0, runVelmora({base, d}, {{env[2]}, "", ""}).exitCode);
  r = runVelmora({base, d}, {env, "", ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("VELMORA: skipped 1 message already posted\n", r.err);
  EXPECT_EQ(total + 1, readCheckedBase(base).size());
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ("d\n", readWholeFile(dir.file("done/D.TXT")));
}

}  // namespace
}  // namespace velmora::testing::modern
