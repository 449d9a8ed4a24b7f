// The README's batch script for cron, taken from README.md between its marker
// comments and run as written (only its folders, the program's path and the
// log moved into a scratch folder): it must move aside exactly the files that
// were posted, whatever their case and however many there are, and log one
// line a run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "msgbase/format.h"
#include "msgbase/mbf.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

const char kBegin[] = "<!-- cron-example";
const char kEnd[] = "<!-- end of cron-example -->";

// The script as the README shows it: the indented block between the markers.
std::string readmeScript() {
  std::istringstream readme(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md"));
  std::string line, script;
  bool inside = false, ended = false;
  while (std::getline(readme, line)) {
    if (line.rfind(kBegin, 0) == 0) {
      inside = true;
    } else if (line == kEnd) {
      ended = inside;
      break;
    } else if (inside) {
      if (!line.empty() && line.rfind("    ", 0) != 0) {
        ADD_FAILURE() << "not part of the indented script: " << line;
      }
      script += line.size() > 4 ? line.substr(4) : "";
      script += "\n";
    }
  }
  EXPECT_TRUE(ended) << "README.md has no cron example between the markers";
  return script;
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  std::size_t count = 0;
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
    text->replace(at, from.size(), to);
    at += to.size();
    ++count;
  }
  EXPECT_GT(count, 0u) << "the script no longer names " << from;
}

// A board's folders in a scratch folder: the base made by velmora-base, the
// reports folder and the README's script.
class Board {
 public:
  Board() {
    for (const char* folder : {"main", "reports", "bin", "tmp"}) {
      fs::create_directories(dir_.file(folder));
    }
    base_ = makeBase(dir_, "main/MSGS");
    std::string script = readmeScript();
    // The program's path first: "/usr/bin/velmora" holds no "/srv/pcb".
    replaceAll(&script, "/usr/bin/velmora", VELMORA_BIN);
    replaceAll(&script, "/srv/pcb", dir_.path());
    EXPECT_EQ(std::string::npos, script.find("/srv/")) << script;
    EXPECT_EQ(std::string::npos, script.find("/var/")) << script;
    script_ = dir_.write("bin/post-reports", script);
    ::chmod(script_.c_str(), 0755);
  }

  std::string report(const std::string& name, const std::string& bytes) const {
    return dir_.write("reports/" + name, bytes);
  }

  std::string reportPath(const std::string& name) const { return dir_.file("reports/" + name); }

  // The script as cron runs it; with `sizeLimit` blocks of 512 bytes, under
  // that file size limit (a disk that fills up).
  RunResult runScript(int sizeLimit = 0) const {
    RunOptions options{{"TMPDIR=" + dir_.file("tmp")}, dir_.path(), ""};
    if (sizeLimit > 0) {
      return runProgram("/bin/sh", {"-c", "ulimit -f " + std::to_string(sizeLimit) + " && exec /bin/sh \"$0\"",
                                    script_},
                        options);
    }
    return runProgram("/bin/sh", {script_}, options);
  }

  const std::string& base() const { return base_; }

  // The names in the reports folder, and in the folder of posted reports.
  std::set<std::string> reports() const { return namesIn("reports"); }
  std::set<std::string> posted() const { return namesIn("posted"); }

  // The file each message came from: every report's text names its file.
  std::vector<std::string> postedNames() const {
    std::vector<std::string> names;
    for (const MessageRecord& m : readCheckedBase(base_)) {
      EXPECT_EQ(0u, m.text.rfind("report ", 0)) << m.text;
      names.push_back(m.text.substr(7, m.text.find('\xE3') - 7));
      EXPECT_EQ("SYSOP", m.receiver);
      EXPECT_EQ('*', m.status);
    }
    return names;
  }

  // An empty base whose next message number is `next`.
  void numberFrom(std::int32_t next) const {
    std::string bytes = readWholeFile(base_);
    std::uint8_t mbf[kMbfSize];
    longToMbf(next - 1, mbf);
    bytes.replace(base_header::kHigh, kMbfSize, reinterpret_cast<const char*>(mbf), kMbfSize);
    longToMbf(next, mbf);
    bytes.replace(base_header::kLow, kMbfSize, reinterpret_cast<const char*>(mbf), kMbfSize);
    writeWholeFile(base_, bytes);
  }

  std::string log() const { return readWholeFile(dir_.file("velmora.log")); }
  // The log's lines without their date and time.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) {
      EXPECT_GT(line.size(), 20u) << line;
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return lines;
  }
  std::string head() const { return "VELMORA 2.20 base " + base_ + ": "; }
  std::string postedFolder() const { return dir_.file("posted"); }
  bool tmpIsEmpty() const { return fs::is_empty(dir_.file("tmp")); }

 private:
  std::set<std::string> namesIn(const char* folder) const {
    std::set<std::string> names;
    if (!fs::exists(dir_.file(folder))) return names;
    for (const auto& entry : fs::directory_iterator(dir_.file(folder))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  MemoryTempDir memory_;
  ScratchDir dir_;
  std::string base_;
  std::string script_;
};

std::string reportText(const std::string& name) { return "report " + name + "\n"; }

// 300 reports in names of every case: a run posts 249, moves those into the
// posted folder and leaves the other 51, saying so; the next run posts and
// moves them; a third finds nothing to do. Files the wildcard does not
// match stay. One line a run in the log.
TEST(ReadmeCronE2E, MovesExactlyThePostedFilesOfAFolderOfThreeHundred) {
  Board board;
  std::set<std::string> all;
  for (int i = 0; i < 290; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "NEWS%03d.TXT", i);
    all.insert(name);
  }
  all.insert("uploads.txt");
  for (int i = 0; i < 4; ++i) all.insert("Daily" + std::to_string(i) + ".Txt");
  for (int i = 0; i < 5; ++i) all.insert("notes" + std::to_string(i) + ".txt");
  ASSERT_EQ(300u, all.size());
  for (const std::string& name : all) board.report(name, reportText(name));
  const std::set<std::string> others = {"KEEP.DOC", "uploads.txt.old"};
  for (const std::string& name : others) board.report(name, "not a report\n");

  RunResult r = board.runScript();
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("VELMORA: 51 files left for the next run (a run takes 249)\n", r.err);
  std::vector<std::string> posted = board.postedNames();
  std::set<std::string> postedSet(posted.begin(), posted.end());
  EXPECT_EQ(249u, posted.size());
  EXPECT_EQ(249u, postedSet.size());
  EXPECT_EQ(postedSet, board.posted());
  std::set<std::string> expected = others;
  for (const std::string& name : all) {
    if (!postedSet.count(name)) expected.insert(name);
  }
  EXPECT_EQ(expected, board.reports());
  EXPECT_EQ(51u + others.size(), board.reports().size());
  std::vector<std::string> lines = board.logLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind(board.head() + "posted 249 messages, 1-249, from 249 files; moved 249 files into " +
                                   board.postedFolder() + "; 51 files left for the next run (a run takes 249): ",
                               0))
      << lines[0];
  EXPECT_EQ("; exit 0", lines[0].substr(lines[0].size() - 8));

  r = board.runScript();
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("", r.err);
  posted = board.postedNames();
  EXPECT_EQ(all, std::set<std::string>(posted.begin(), posted.end()));
  EXPECT_EQ(300u, posted.size());
  EXPECT_EQ(others, board.reports());
  EXPECT_EQ(all, board.posted());

  r = board.runScript();
  EXPECT_EQ(6, r.exitCode) << r.out << r.err;
  EXPECT_EQ(300u, board.postedNames().size());
  EXPECT_EQ(others, board.reports());
  lines = board.logLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(board.head() + "posted 51 messages, 250-300, from 51 files; moved 51 files into " + board.postedFolder() +
                "; exit 0",
            lines[1]);
  EXPECT_EQ(board.head() + "posted no messages; no file matches: " + board.reportPath("*.TXT") +
                "; exit 6 Nothing to do!",
            lines[2]);
  EXPECT_TRUE(board.tmpIsEmpty());
}

// A run that fails part-way (the base runs out of message numbers after
// five messages: exit code 4): the files it posted are moved, the files it
// never reached stay, and the log says why the run ended. The next run,
// still out of numbers, moves nothing.
TEST(ReadmeCronE2E, AFailedRunMovesWhatItPostedAndLeavesTheRest) {
  Board board;
  board.numberFrom(kMaxMessageNumber - 4);
  std::set<std::string> all;
  for (int i = 0; i < 20; ++i) {
    std::string name = 'R' + std::to_string(100 + i) + ".TXT";
    all.insert(name);
    board.report(name, reportText(name));
  }

  RunResult r = board.runScript();
  EXPECT_EQ(4, r.exitCode) << r.out << r.err;
  std::vector<std::string> posted = board.postedNames();
  ASSERT_EQ(5u, posted.size());
  std::set<std::string> expected;
  for (const std::string& name : all) {
    if (std::find(posted.begin(), posted.end(), name) == posted.end()) expected.insert(name);
  }
  EXPECT_EQ(expected, board.reports());
  EXPECT_EQ(std::set<std::string>(posted.begin(), posted.end()), board.posted());
  std::vector<std::string> lines = board.logLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(board.head() + "posted 5 messages, 999995-999999, from 5 files; moved 5 files into " +
                board.postedFolder() +
                "; not posted, left in place: R105.TXT, R106.TXT, R107.TXT, R108.TXT, R109.TXT, R110.TXT, R111.TXT, "
                "R112.TXT, R113.TXT, R114.TXT, R115.TXT, R116.TXT, R117.TXT, R118.TXT, R119.TXT; exit 4 Error "
                "accessing Messagebase [Message Number questionable]",
            lines[0]);
  EXPECT_TRUE(board.tmpIsEmpty());

  // Still out of numbers: nothing is posted, nothing moved.
  r = board.runScript();
  EXPECT_EQ(4, r.exitCode) << r.out << r.err;
  EXPECT_EQ(5u, board.postedNames().size());
  EXPECT_EQ(expected, board.reports());
  EXPECT_EQ(2u, board.logLines().size());
}

// A disk that fills up in the middle of the second of three reports of two
// parts (exit code 13): the commit that took all six messages is cut back
// whole, so no report was posted and every one stays for the next run,
// which posts them all, nothing twice, and moves them.
TEST(ReadmeCronE2E, ARerunAfterARunThatFailedInTheMiddleOfAFilePostsNothingTwice) {
  std::string body;
  for (int i = 1; i <= 150; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(60, '.');
    body += line + "\n";
  }
  const std::set<std::string> names = {"R1.TXT", "R2.TXT", "R3.TXT"};
  // Where the second report's second part lies, from a run with room.
  std::vector<MessageRecord> all;
  {
    Board reference;
    for (const std::string& name : names) reference.report(name, reportText(name) + body);
    ASSERT_EQ(0, reference.runScript().exitCode);
    all = readCheckedBase(reference.base());
  }
  ASSERT_EQ(6u, all.size());
  std::int64_t start = (all[3].block - 1) * 128, end = start + all[3].blockCount * 128;
  int limit = static_cast<int>((start + 511) / 512);
  ASSERT_LT(limit * 512, end);

  Board board;
  for (const std::string& name : names) board.report(name, reportText(name) + body);
  RunResult r = board.runScript(limit);
  EXPECT_EQ(13, r.exitCode) << r.out << r.err;
  EXPECT_EQ(0u, readCheckedBase(board.base()).size());
  EXPECT_EQ(names, board.reports());
  EXPECT_EQ(std::set<std::string>{}, board.posted());
  std::vector<std::string> lines = board.logLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(board.head() +
                "posted no messages; not posted, left in place: R1.TXT, R2.TXT, R3.TXT; exit 13 Unexpected DOS "
                "Error [File too large]",
            lines[0]);

  r = board.runScript();
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("", r.err);
  std::vector<MessageRecord> posted = readCheckedBase(board.base());
  ASSERT_EQ(6u, posted.size());
  std::multiset<std::string> got, want;
  for (std::size_t i = 0; i < posted.size(); ++i) {
    got.insert(posted[i].subject + "|" + posted[i].text.substr(0, 40));
    want.insert(all[i].subject + "|" + all[i].text.substr(0, 40));
  }
  EXPECT_EQ(want, got);
  EXPECT_EQ(std::set<std::string>{}, board.reports());
  EXPECT_EQ(names, board.posted());
  EXPECT_EQ(2u, board.logLines().size());
  EXPECT_TRUE(board.tmpIsEmpty());
}

// The logrotate stanza of examples/, its paths moved into a scratch folder:
// it rotates the log and the journal, and keeps the journal while the log's
// last line says a report was left partly posted, whose rerun needs it.
TEST(ReadmeCronE2E, TheLogrotateStanzaKeepsAJournalThatIsStillNeeded) {
  const char* logrotate = "/usr/sbin/logrotate";
  if (::access(logrotate, X_OK) != 0) GTEST_SKIP() << "logrotate is not installed (scripts/deps.sh installs it)";
  ScratchDir dir;
  std::string stanza = readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/examples/velmora.logrotate");
  replaceAll(&stanza, "/srv/pcb", dir.path());
  std::string config = dir.write("velmora.logrotate", stanza);
  ::chmod(config.c_str(), 0644);
  std::vector<std::string> args = {"-f", "-s", dir.file("logrotate.state"), config};

  dir.write("velmora.log", "2026-12-01 05:30:01 VELMORA 2.20 base MSGS: posted 1 message, 1, from 1 file; exit 0\n");
  dir.write("velmora.journal", "{\"first\":1}\n");
  RunResult r = runProgram(logrotate, args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("velmora.log")));
  EXPECT_FALSE(fs::exists(dir.file("velmora.journal")));
  EXPECT_EQ("{\"first\":1}\n", readWholeFile(dir.file("velmora.journal.1")));
  EXPECT_TRUE(fs::exists(dir.file("velmora.log.1")));

  const std::string partly =
      "2026-12-02 05:30:01 VELMORA 2.20 base MSGS: posted 1 message, 2, from 1 file; partly posted, left in place: "
      "R.TXT (1 message posted); exit 13 Unexpected DOS Error [No space left on device]\n";
  dir.write("velmora.log", partly);
  dir.write("velmora.journal", "{\"second\":1}\n");
  r = runProgram(logrotate, args);
  EXPECT_NE(0, r.exitCode);
  EXPECT_EQ("{\"second\":1}\n", readWholeFile(dir.file("velmora.journal")));
  // The older journal is kept too (logrotate may have moved it one on).
  EXPECT_EQ("{\"first\":1}\n",
            readWholeFile(dir.file("velmora.journal.1")) + readWholeFile(dir.file("velmora.journal.2")));
  EXPECT_EQ(partly, readWholeFile(dir.file("velmora.log.1")));
}

}  // namespace
}  // namespace velmora::testing
