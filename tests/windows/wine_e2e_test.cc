// The Windows build end to end, under Wine: velmora.exe posts into bases on
// the Linux disk, which the Linux build's reader checks; the two builds
// write the same bytes for the same input; the lock on bytes 16-21 holds
// between a Windows program and a Linux process both ways; velmora.exe and
// the Linux velmora share one base. A test of the Linux build, run by
// scripts/test.sh once the Windows build is there: VELMORA_WINDOWS_BUILD
// names its folder (build-windows), and without it every test is skipped.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "msgbase/format.h"
#include "msgbase/message_header.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "tmux_pane.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

std::string windowsBuild() {
  const char* dir = std::getenv("VELMORA_WINDOWS_BUILD");
  return dir ? dir : "";
}

#define NEED_WINDOWS_BUILD()                                                       \
  if (windowsBuild().empty()) GTEST_SKIP() << "VELMORA_WINDOWS_BUILD is not set"

// Runs a Windows program of the build under Wine, in the build's own prefix.
RunResult runWindows(const std::string& program, const std::vector<std::string>& args,
                     RunOptions options = {}) {
  std::vector<std::string> all{windowsBuild() + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  options.env.push_back("WINEPREFIX=" + windowsBuild() + "/wine");
  // Wine reads Unix file names and arguments in the locale's character set.
  options.env.push_back("LANG=C.UTF-8");
  const std::string runner = std::string(VELMORA_SOURCE_DIR) + "/scripts/wine-run.sh";
  RunResult result = runProgram(runner, all, options);
  // Both programs write a line to standard error for every exit but 0, so a
  // failure with no output at all is Wine's: now and then a program does not
  // start under a busy wine server and Wine ends with 1 and says nothing.
  // Such a start did nothing, so it is tried once more.
  if (result.exitCode != 0 && result.out.empty() && result.err.empty()) {
    result = runProgram(runner, all, options);
  }
  return result;
}

// The base and its index as bytes, with the date and time of every message
// header masked when `maskDates`.
std::string baseBytes(const std::string& base, bool maskDates) {
  std::string bytes = readWholeFile(base);
  if (maskDates) {
    for (const MessageRecord& m : readCheckedBase(base)) {
      std::size_t at = static_cast<std::size_t>(m.block - 1) * kBlockSize;
      bytes.replace(at + message_header::kDate, message_header::kDateLength,
                    message_header::kDateLength, '#');
      bytes.replace(at + message_header::kTime, message_header::kTimeLength,
                    message_header::kTimeLength, '#');
    }
  }
  return bytes + "|" + readWholeFile(base + kIndexSuffix);
}

const char kDated[] = "DATE: 03-10-91\r\nTIME: 14:05\r\n";

// One posting, made by both builds in folders of their own from the same
// input files (so names and subjects are the same), compared byte for byte.
struct Posting {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<std::string> args;                           // after the base
  std::vector<std::string> env;
  bool maskDates;
};

TEST(WineEndToEnd, BothBuildsWriteTheSameBytes) {
  NEED_WINDOWS_BUILD();
  std::string news = readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/examples/NEWS.TXT");
  std::string longText;
  for (int i = 0; i < 400; ++i) longText += "Line " + std::to_string(i) + " of a long bulletin.\r\n";
  Posting postings[] = {
      {"the sample news", {{"NEWS.TXT", kDated + news}}, {"NEWS.TXT"}, {}, false},
      {"receiver only, echo, subject", {{"NEWS.TXT", kDated + news}},
       {"-r", "-e", "-sWeekly_news", "-tjohn_doe", "NEWS.TXT"}, {}, false},
      {"two files and a long one in parts",
       {{"A.TXT", std::string(kDated) + "first\r\n"}, {"LONG.TXT", kDated + longText}},
       {"A.TXT", "LONG.TXT"}, {}, false},
      {"UTF-8 text", {{"UTF8.TXT", std::string(kDated) + "Grüße – 5 € ő ☺ ╔═╗ ½\r\n"}},
       {"UTF8.TXT"}, {"VELMORA_CHARSET=utf-8"}, false},
      {"names, a subject and a file name in UTF-8", {{"Café.txt", std::string(kDated) + "Hello\r\n"}},
       {"-r", "-tJosé_Pérez", "-fJörg_Müller", "Café.txt", "-sGrüße"}, {"VELMORA_CHARSET=utf-8"}, false},
      {"names in the VELMORA word", {{"A.TXT", std::string(kDated) + "Hello\r\n"}},
       {"A.TXT"}, {"VELMORA=-r -tJosé_Pérez", "VELMORA_CHARSET=utf-8"}, false},
      {"a file name in UTF-8 as its subject", {{"Résumé.txt", std::string(kDated) + "Hello\r\n"}},
       {"Résumé.txt"}, {"VELMORA_CHARSET=utf-8"}, false},
      {"a date of this century", {{"NEWS.TXT", "DATE: 03-10-05\r\nTIME: 14:05\r\n" + news}},
       {"NEWS.TXT"}, {}, false},
      {"today's date", {{"NEWS.TXT", news}}, {"NEWS.TXT"}, {}, true},
      {"the file's date", {{"NEWS.TXT", news}}, {"-d", "NEWS.TXT"}, {}, false},
  };
  for (const Posting& p : postings) {
    SCOPED_TRACE(p.label);
    ScratchDir dir;
    for (const auto& [name, contents] : p.files) dir.write(name, contents);
    ASSERT_EQ(0, ::mkdir(dir.file("L").c_str(), 0777));
    ASSERT_EQ(0, ::mkdir(dir.file("W").c_str(), 0777));
    ASSERT_EQ(0, runBaseTool({"create", dir.file("L/MSGS")}).exitCode);
    ASSERT_EQ(0, runBaseTool({"create", dir.file("W/MSGS")}).exitCode);
    std::vector<std::string> linuxArgs{"L/MSGS"}, windowsArgs{"W\\MSGS"};
    linuxArgs.insert(linuxArgs.end(), p.args.begin(), p.args.end());
    windowsArgs.insert(windowsArgs.end(), p.args.begin(), p.args.end());
    RunResult l = runVelmora(linuxArgs, {p.env, dir.path(), ""});
    RunResult w = runWindows("velmora.exe", windowsArgs, {p.env, dir.path(), ""});
    EXPECT_EQ(0, l.exitCode) << l.err;
    EXPECT_EQ(0, w.exitCode) << w.err;
    EXPECT_EQ("", w.err);
    EXPECT_FALSE(readCheckedBase(dir.file("W/MSGS")).empty());
    EXPECT_EQ(baseBytes(dir.file("L/MSGS"), p.maskDates), baseBytes(dir.file("W/MSGS"), p.maskDates));
  }
}

// Text piped into velmora.exe, named CON, is posted as the Linux build posts
// the same text piped in as /dev/stdin: the same message text, one message
// per part.
TEST(WineEndToEnd, StandardInputAsConIsPostedAsLinuxPostsDevStdin) {
  NEED_WINDOWS_BUILD();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Piped line " + std::to_string(i) + " of the report.\r\n";
  ScratchDir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("L").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(dir.file("W").c_str(), 0777));
  ASSERT_EQ(0, runBaseTool({"create", dir.file("L/MSGS")}).exitCode);
  ASSERT_EQ(0, runBaseTool({"create", dir.file("W/MSGS")}).exitCode);
  RunResult l = runVelmora({"L/MSGS", "/dev/stdin"}, {{}, dir.path(), text});
  RunResult w = runWindows("velmora.exe", {"W\\MSGS", "CON"}, {{}, dir.path(), text});
  EXPECT_EQ(0, l.exitCode) << l.err;
  EXPECT_EQ(0, w.exitCode) << w.err;
  std::vector<MessageRecord> fromLinux = readCheckedBase(dir.file("L/MSGS"));
  std::vector<MessageRecord> fromWindows = readCheckedBase(dir.file("W/MSGS"));
  ASSERT_LT(1u, fromLinux.size());
  ASSERT_EQ(fromLinux.size(), fromWindows.size());
  for (std::size_t i = 0; i < fromLinux.size(); ++i) EXPECT_EQ(fromLinux[i].text, fromWindows[i].text) << i;
}

// A journal kept by velmora.exe: a rerun posts nothing and says so; the
// journal's line names the base by its volume serial number and file index.
TEST(WineEndToEnd, AJournalOfVelmoraExeSkipsARerun) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  dir.write("NEWS.TXT", "news of the week\r\n");
  std::vector<std::string> env = {"VELMORA_JOURNAL=POSTED.LOG"};
  RunResult first = runWindows("velmora.exe", {"MSGS", "NEWS.TXT"}, {env, dir.path(), ""});
  EXPECT_EQ(0, first.exitCode) << first.err;
  RunResult again = runWindows("velmora.exe", {"MSGS", "NEWS.TXT"}, {env, dir.path(), ""});
  EXPECT_EQ(0, again.exitCode) << again.err;
  // Standard error is a text stream on Windows: its lines end in CR LF.
  EXPECT_EQ("VELMORA: skipped 1 message already posted\r\n", again.err);
  EXPECT_EQ(1u, readCheckedBase(base).size());
  std::string journal = readWholeFile(dir.file("POSTED.LOG"));
  EXPECT_EQ(1, std::count(journal.begin(), journal.end(), '\n')) << journal;
  EXPECT_NE(std::string::npos, journal.find("\"baseInode\":")) << journal;
  EXPECT_NE(std::string::npos, journal.find("\"basePath\":\"Z:")) << journal;
}

// The receipt file or the journal may not be the base or its index, by
// whatever name: nothing is posted, code 5.
TEST(WineEndToEnd, AReceiptOrJournalThatIsTheBaseIsRefused) {
  NEED_WINDOWS_BUILD();
  for (const char* setting : {"VELMORA_RECEIPT=msgs", "VELMORA_JOURNAL=MSGS.NDX"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    std::string base = makeBase(dir);
    dir.write("NEWS.TXT", "news\r\n");
    std::string before = baseBytes(base, false);
    RunResult r = runWindows("velmora.exe", {"MSGS", "NEWS.TXT"}, {{setting}, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_EQ(before, baseBytes(base, false));
  }
}

TEST(WineEndToEnd, VelmoraBaseExeMakesTheBaseTheLinuxBuildMakes) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  ASSERT_EQ(0, runBaseTool({"create", dir.file("LINUX"), "--index-blocks", "1"}).exitCode);
  RunResult w = runWindows("velmora-base.exe", {"create", "WINDOWS", "--index-blocks", "1"},
                           {{}, dir.path(), ""});
  ASSERT_EQ(0, w.exitCode) << w.err;
  EXPECT_EQ(baseBytes(dir.file("LINUX"), false), baseBytes(dir.file("WINDOWS"), false));
  RunResult again = runWindows("velmora-base.exe", {"create", "WINDOWS"}, {{}, dir.path(), ""});
  EXPECT_EQ(2, again.exitCode);
}

std::string expectedRetries(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; ++i) lines += "retry " + std::to_string(i) + "\n";
  return lines;
}

TEST(WineEndToEnd, ALinuxLockKeepsTheWindowsWriterOutUntilItGoes) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  int fd = holdBaseLock(base);
  // Let go once the writer has shown its third notice.
  std::thread releaser([&] {
    for (int i = 0; i < 6000 && access((base + ".WAITING").c_str(), F_OK) != 0; ++i) ::usleep(10000);
    ::close(fd);
  });
  RunResult r = runWindows("velmora_lock_probe.exe", {"post", "MSGS"}, {{}, dir.path(), ""});
  releaser.join();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(0u, r.out.find(expectedRetries(1, 3))) << r.out;
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("posted from Windows", messages[0].text);
}

TEST(WineEndToEnd, ALockHeldThroughThirtyRetriesEndsWithCode4) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::string before = readWholeFile(base);
  int fd = holdBaseLock(base);
  RunResult r = runWindows("velmora_lock_probe.exe", {"post", "MSGS"}, {{}, dir.path(), ""});
  ::close(fd);
  EXPECT_EQ(4, r.exitCode);
  EXPECT_EQ(expectedRetries(1, 30), r.out);
  EXPECT_NE(std::string::npos, r.err.find("ERRORLEVEL==4:  Error accessing Messagebase [MSGS]")) << r.err;
  EXPECT_EQ(before, readWholeFile(base));
}

TEST(WineEndToEnd, AWindowsLockKeepsLinuxLocksOut) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  RunResult r;
  std::thread holder([&] { r = runWindows("velmora_lock_probe.exe", {"hold", "MSGS"}, {{}, dir.path(), ""}); });
  for (int i = 0; i < 6000 && access((base + ".HELD").c_str(), F_OK) != 0; ++i) ::usleep(10000);
  int fd = ::open(base.c_str(), O_RDWR);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = base_header::kLockOffset;
  l.l_len = base_header::kLockLength;
  EXPECT_NE(0, ::fcntl(fd, F_SETLK, &l));
  EXPECT_NE(0, ::lockf(fd, F_TLOCK, 0));
  writeWholeFile(base + ".GO", "");
  holder.join();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(0, ::fcntl(fd, F_SETLK, &l));
  ::close(fd);
}

TEST(WineEndToEnd, VelmoraExeAndLinuxVelmoraShareOneBase) {
  NEED_WINDOWS_BUILD();
  constexpr int kEach = 100;
  ScratchDir dir;
  std::string base = makeBase(dir);
  std::vector<std::string> linuxArgs{"MSGS"}, windowsArgs{"MSGS"};
  for (int i = 0; i < kEach; ++i) {
    std::string l = 'L' + std::to_string(i) + ".TXT", w = 'W' + std::to_string(i) + ".TXT";
    dir.write(l, "from Linux " + std::to_string(i) + "\r\n");
    dir.write(w, "from Windows " + std::to_string(i) + "\r\n");
    linuxArgs.push_back(l);
    windowsArgs.push_back(w);
  }
  RunResult w;
  std::thread windows([&] { w = runWindows("velmora.exe", windowsArgs, {{}, dir.path(), ""}); });
  RunResult l = runVelmora(linuxArgs, {{}, dir.path(), ""});
  windows.join();
  EXPECT_EQ(0, l.exitCode) << l.err;
  EXPECT_EQ(0, w.exitCode) << w.err;
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(static_cast<std::size_t>(2 * kEach), messages.size());
  std::multiset<std::string> texts;
  // The text as it stands, without the line end and the fill behind it.
  for (const MessageRecord& m : messages) {
    texts.insert(m.text.substr(0, m.text.find_last_not_of(" \xE3") + 1));
  }
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(1u, texts.count("from Linux " + std::to_string(i))) << i;
    EXPECT_EQ(1u, texts.count("from Windows " + std::to_string(i))) << i;
  }
}

// The README's batch file for Windows, taken from README.md between its
// marker comments and run under Wine's cmd as written: only C:\PCB (the
// reports, the base, the log and the journal) moves into a scratch folder,
// and C:\VELMORA to the folder the zip made where it was unpacked. A report
// is deleted only when its run posted it: a missing base keeps every report,
// a base that is there takes them all, whatever their case.
std::string readmeBatchFile(const std::string& pcb, const std::string& velmoraFolder) {
  std::istringstream readme(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md"));
  std::string line, batch;
  bool inside = false, ended = false;
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- batch-example", 0) == 0) {
      inside = true;
    } else if (line == "<!-- end of batch-example -->") {
      ended = inside;
      break;
    } else if (inside && line.rfind("    ", 0) == 0) {
      batch += line.substr(4) + "\r\n";
    } else if (inside && !line.empty()) {
      ADD_FAILURE() << "not part of the indented batch file: " << line;
    }
  }
  EXPECT_TRUE(ended) << "README.md has no batch-example block";
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = batch.find(from); at != std::string::npos; at = batch.find(from, at + to.size())) {
      batch.replace(at, from.size(), to);
    }
  };
  EXPECT_NE(std::string::npos, batch.find("C:\\VELMORA\\velmora.exe")) << batch;
  replaceAll("C:\\VELMORA\\", velmoraFolder + "\\");
  replaceAll("C:\\PCB", pcb);
  return batch;
}

// A Linux path as Wine's drive Z: names it.
std::string onDriveZ(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

TEST(WineEndToEnd, TheReadmeBatchFileDeletesOnlyWhatItPosted) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  fs::create_directory(dir.file("REPORTS"));
  fs::create_directory(dir.file("MAIN"));
  const std::vector<std::string> reports = {"DAILY.TXT", "Uploads.txt", "WEEKLY.TXT"};
  for (const std::string& name : reports) dir.write("REPORTS/" + name, "The report " + name + "\n");
  dir.write("REPORTS/KEEP.DOC", "not a report\r\n");
  // The zip unpacked into the scratch folder's C as the README says, into C:\.
  fs::create_directory(dir.file("C"));
  std::string zip = windowsBuild() + "/velmora-" VELMORA_VERSION "-windows-x64.zip";
  ASSERT_TRUE(fs::exists(zip)) << zip;
  RunResult unpacked = runProgram(VELMORA_CMAKE, {"-E", "chdir", dir.file("C"), VELMORA_CMAKE, "-E", "tar", "xf", zip});
  ASSERT_EQ(0, unpacked.exitCode) << unpacked.err;
  for (const char* file : {"velmora.exe", "velmora-base.exe", "README.TXT", "examples/NEWS.TXT"}) {
    EXPECT_TRUE(fs::is_regular_file(dir.file("C/VELMORA/") + file)) << file;
  }
  dir.write("POSTREP.BAT", readmeBatchFile(onDriveZ(dir.path()), onDriveZ(dir.file("C/VELMORA"))));
  auto runBatch = [&] {
    RunOptions options;
    options.env.push_back("WINEPREFIX=" + windowsBuild() + "/wine");
    return runProgram(std::string(VELMORA_SOURCE_DIR) + "/scripts/wine-run.sh",
                      {"cmd", "/c", onDriveZ(dir.file("POSTREP.BAT"))}, options);
  };
  // No base yet: every run ends with 4 (cmd ends with the last one's code),
  // and every report stays.
  RunResult r = runBatch();
  for (const std::string& name : reports) EXPECT_TRUE(fs::exists(dir.file("REPORTS/" + name))) << name;
  EXPECT_NE(std::string::npos, readWholeFile(dir.file("VELMORA.LOG")).find("message base locked or damaged"));
  // With the base there, each report is posted once and then deleted.
  std::string base = makeBase(dir, "MAIN/MSGS");
  r = runBatch();
  EXPECT_EQ(0, r.exitCode) << r.err;
  for (const std::string& name : reports) EXPECT_FALSE(fs::exists(dir.file("REPORTS/" + name))) << name;
  EXPECT_TRUE(fs::exists(dir.file("REPORTS/KEEP.DOC")));
  // Each message is the report's line, then the ID tagline (-i).
  std::multiset<std::string> firstLines;
  for (const MessageRecord& m : readCheckedBase(base)) firstLines.insert(m.text.substr(0, m.text.find('\xE3')));
  EXPECT_EQ(reports.size(), firstLines.size());
  for (const std::string& name : reports) {
    EXPECT_EQ(1u, firstLines.count("The report " + name)) << name << " in " << ::testing::PrintToString(firstLines);
  }
}

// Whether Wine is there as scripts/wine-run.sh looks for it.
bool wineInstalled() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (::access(((dir.empty() ? "." : dir) + "/wine64").c_str(), X_OK) == 0) return true;
  }
  return ::access("/usr/lib/wine/wine64", X_OK) == 0;
}

// A text padded with blanks to `width` characters.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// velmora.exe on Wine's console in a terminal (a tmux pane of 80 x 25): the
// status screen mid-run, while the commit of the three files' messages waits
// for a base a Linux process holds locked. The header, the message panel
// with the last message, the file window with the three names, the top of
// the status window (its text lies under the lock notice) and the notice.
TEST(WineEndToEnd, TheStatusScreenOnWinesConsoleMidRun) {
  NEED_WINDOWS_BUILD();
  std::string tmux = findTmux();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  if (!wineInstalled()) GTEST_SKIP() << "wine64 is not installed";
  ScratchDir dir;
  std::string base = makeBase(dir);
  for (const char* name : {"F1.TXT", "F2.TXT", "F3.TXT"}) dir.write(name, std::string("The file ") + name + "\r\n");
  int held = holdBaseLock(base);
  TmuxServer server(tmux);
  // Wine writes the console's cells in the locale's character set: UTF-8,
  // so the box characters reach the pane as they are.
  std::string command = "cd '" + dir.path() + "' && LC_ALL=C.UTF-8 WINEPREFIX='" + windowsBuild() + "/wine' '" +
                        VELMORA_SOURCE_DIR + "/scripts/wine-run.sh' '" + windowsBuild() +
                        "/velmora.exe' MSGS 'F*.TXT'; printf 'rc=%s' $?; exec sleep 600";
  RunResult started = server.run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command});
  ASSERT_EQ(0, started.exitCode) << started.err;
  // Wine's first start in a fresh prefix takes a while: a bound of two minutes.
  std::vector<std::string> lines = server.waitFor("INUSE or LOCKED!", 2400);
  ::close(held);
  ASSERT_GE(lines.size(), 16u) << "no lock notice in the pane";
  SCOPED_TRACE(paneText(lines));
  EXPECT_EQ("\u250c", paneCells(lines[0], 0, 1));
  EXPECT_EQ(" VELMORA       Textfile to PCBoard 14.x/15.x Messagebase Utility         2.20 ",
            paneCells(lines[1], 1, 78));
  EXPECT_EQ("\u2514", paneCells(lines[4], 0, 1));
  // The message panel (columns 1-63) and the file window (66-78), rows 6-8.
  EXPECT_EQ(padded("  To: " + padded("ALL", 25) + " Security: Public", 63), paneCells(lines[6], 1, 63));
  EXPECT_EQ(padded("From: " + padded("SYSOP (VELMORA PROCESS)", 25) + " EchoFlag: Local", 63),
            paneCells(lines[7], 1, 63));
  EXPECT_EQ(padded("Subj: " + padded("TXT: F3.TXT", 25) + " MsgsFile: MSGS", 63), paneCells(lines[8], 1, 63));
  EXPECT_EQ("F1      .TXT ", paneCells(lines[6], 66, 13));
  EXPECT_EQ("F2      .TXT ", paneCells(lines[7], 66, 13));
  EXPECT_EQ("F3      .TXT ", paneCells(lines[8], 66, 13));
  // The status window's top border, columns 30-50 of row 11, above the
  // notice of rows 12-15.
  EXPECT_EQ("\u250c", paneCells(lines[11], 30, 1));
  EXPECT_EQ("\u2510", paneCells(lines[11], 50, 1));
  EXPECT_EQ("INUSE or LOCKED!  Retry 0", paneCells(lines[13], 19, 25));
  // With the lock gone the three messages are posted.
  EXPECT_FALSE(server.waitFor("rc=0", 2400).empty());
  EXPECT_EQ(3u, readCheckedBase(base).size());
}

// The first text of each message of the base, in the order posted.
std::vector<std::string> messageTexts(const std::string& base) {
  std::vector<std::string> texts;
  for (const MessageRecord& m : readCheckedBase(base)) {
    texts.push_back(m.text.substr(0, m.text.find_last_not_of(" \xE3") + 1));
  }
  return texts;
}

// Names Windows keeps for devices: a wildcard never opens a file named so
// (the Linux build posts them all), and named directly only the bare CON
// and NUL are taken; a port, or a device name with a folder or an extension
// (a file made by another system), is refused with the input's code at once.
TEST(WineEndToEnd, DeviceNamesAreNeverOpenedAsInputFiles) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  fs::create_directory(dir.file("dev"));
  for (const char* name : {"AUX.TXT", "nul.txt", "com1.txt", "ok.txt"}) dir.write(std::string("dev/") + name, "from " + std::string(name) + "\r\n");
  RunResult r = runWindows("velmora.exe", {"MSGS", "dev\\*.txt"}, {{}, dir.path(), ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(std::vector<std::string>{"from ok.txt"}, messageTexts(base));
  EXPECT_EQ("VELMORA: skipped [dev\\AUX.TXT]: Windows takes the name for a device\r\n"
            "VELMORA: skipped [dev\\com1.txt]: Windows takes the name for a device\r\n"
            "VELMORA: skipped [dev\\nul.txt]: Windows takes the name for a device\r\n",
            r.err);
  for (const char* port : {"COM1", "AUX", "COM1.TXT", "lpt2", "PRN", "dev\\aux.txt", "dev\\nul.txt", "CON.TXT"}) {
    SCOPED_TRACE(port);
    RunResult d = runWindows("velmora.exe", {"MSGS", port}, {{}, dir.path(), ""});
    EXPECT_EQ(5, d.exitCode);
    EXPECT_NE(std::string::npos, d.err.find("Error accessing file [" + std::string(port) + "]")) << d.err;
  }
  EXPECT_EQ(1u, readCheckedBase(base).size());
  RunResult nul = runWindows("velmora.exe", {"MSGS", "NUL", "dev\\ok.txt"}, {{}, dir.path(), ""});
  EXPECT_EQ(0, nul.exitCode) << nul.err;
  // The literal prefix names the file itself.
  RunResult literal = runWindows("velmora.exe", {"MSGS", "\\\\?\\" + onDriveZ(dir.file("dev/nul.txt"))},
                                 {{}, dir.path(), ""});
  EXPECT_EQ(0, literal.exitCode) << literal.err;
  EXPECT_EQ("from nul.txt", messageTexts(base).back());
}

// CON is standard input as the process got it: redirected from a file,
// piped by cmd (which pipes through a file of its own), or a Unix pipe; the
// text is posted as the Linux build posts /dev/stdin.
TEST(WineEndToEnd, ConIsStandardInputWhateverItIs) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Redirected line " + std::to_string(i) + "\r\n";
  dir.write("redir.txt", text);
  std::string linuxBase = makeBase(dir, "L");
  std::string sh = std::string(VELMORA_SOURCE_DIR) + "/scripts/wine-run.sh";
  RunResult l = runProgram("/bin/sh", {"-c", "exec \"$0\" L /dev/stdin < redir.txt", VELMORA_BIN}, {{}, dir.path(), ""});
  ASSERT_EQ(0, l.exitCode) << l.err;
  std::string exe = onDriveZ(windowsBuild()) + "\\velmora.exe";
  std::string prefix = "WINEPREFIX=" + windowsBuild() + "/wine";
  struct Case {
    const char* label;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"redirected from a file", "/bin/sh", {"-c", "exec \"$0\" \"$1\" W CON < redir.txt", sh, windowsBuild() + "/velmora.exe"}},
      {"piped by cmd", sh, {"cmd", "/c", "type redir.txt | " + exe + " W CON"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string base = makeBase(dir, "W");
    RunResult w = runProgram(c.program, c.args, {{prefix}, dir.path(), ""});
    EXPECT_EQ(0, w.exitCode) << w.err;
    EXPECT_EQ(messageTexts(linuxBase), messageTexts(base));
    fs::remove(base);
    fs::remove(base + ".NDX");
  }
}

// A stop (Ctrl-C, here SIGINT, which Wine hands to the console handler)
// ends the wait for standard input that has not ended: code 9, nothing
// posted.
TEST(WineEndToEnd, AStopEndsTheWaitForStandardInput) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  int in[2];
  ASSERT_EQ(0, ::pipe(in));
  std::string sh = std::string(VELMORA_SOURCE_DIR) + "/scripts/wine-run.sh";
  std::string exe = windowsBuild() + "/velmora.exe";
  std::string prefix = "WINEPREFIX=" + windowsBuild() + "/wine";
  std::string errPath = dir.file("err.txt");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 1);
    ::dup2(err, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    std::string home = std::string("HOME=") + (std::getenv("HOME") ? std::getenv("HOME") : "/tmp");
    char* argv[] = {sh.data(), exe.data(), const_cast<char*>("MSGS"), const_cast<char*>("CON"), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), home.data(), prefix.data(), nullptr};
    ::execve(sh.c_str(), argv, envp);
    ::_exit(122);
  }
  ::close(in[0]);
  // Once the first bytes are taken, the program waits for more.
  ASSERT_EQ(6, ::write(in[1], "first\n", 6));
  int left = 6;
  for (int i = 0; i < 6000 && left > 0; ++i) {
    ASSERT_EQ(0, ::ioctl(in[1], FIONREAD, &left));
    if (left > 0) ::usleep(10000);
  }
  ASSERT_EQ(0, left);
  int status = 0;
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    ::kill(pid, SIGINT);
    ::usleep(100000);
  }
  // A program the stop did not end is ended here, and fails the test.
  if (::waitpid(pid, &status, WNOHANG) == 0) ::kill(pid, SIGKILL);
  ::close(in[1]);
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(9, WEXITSTATUS(status)) << readWholeFile(errPath);
  EXPECT_TRUE(readCheckedBase(base).empty());
}

// The literal prefix and network paths are paths for the base, with either
// slash, on the command line and in an @list; the 79 characters are the
// board's, not UTF-8 bytes; a base with a trailing dot (which Windows drops)
// is refused as on Linux. No such word ends with 0 without posting.
TEST(WineEndToEnd, LongAndNetworkPathsAreBasePaths) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir);
  dir.write("NEWS.TXT", "news\r\n");
  std::string z = onDriveZ(dir.path());
  std::string zSlashes = z;
  std::replace(zSlashes.begin(), zSlashes.end(), '\\', '/');
  // 45 Cyrillic letters: 90 bytes of UTF-8, 45 characters for the board.
  std::string cyrillic;
  for (int i = 0; i < 45; ++i) cyrillic += "\xD0\x96";
  fs::create_directory(dir.file(cyrillic));
  makeBase(dir, cyrillic + "/MSGS");
  dir.write("LIST.TXT", "\\\\?\\" + z + "\\NEWS.TXT\r\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::size_t posted;  // messages in MSGS afterwards
  };
  const Case cases[] = {
      {{"\\\\?\\" + z + "\\MSGS", "NEWS.TXT"}, 0, 1},
      {{"//?/" + zSlashes + "/MSGS", "NEWS.TXT"}, 0, 2},
      {{"MSGS", "@LIST.TXT"}, 0, 3},
      {{"//localhost/share/MSGS", "NEWS.TXT"}, 4, 3},
      {{"\\\\localhost\\share\\MSGS", "NEWS.TXT"}, 4, 3},
      {{"MSGS.", "NEWS.TXT"}, 4, 3},
      {{cyrillic + "\\MSGS", "NEWS.TXT"}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = runWindows("velmora.exe", c.args, {{}, dir.path(), ""});
    EXPECT_EQ(c.code, r.exitCode) << r.err;
    EXPECT_EQ(c.posted, readCheckedBase(base).size());
  }
  EXPECT_EQ(1u, readCheckedBase(dir.file(cyrillic + "/MSGS")).size());
  RunResult l = runVelmora({"MSGS.", "NEWS.TXT"}, {{}, dir.path(), ""});
  EXPECT_EQ(4, l.exitCode);
}

// @lists as Windows tools write them: a UTF-8 byte order mark, the
// console's code page (437 in Wine's default prefix), names in quotes with
// blanks, UTF-16 as PowerShell writes it; both builds post the same files.
TEST(WineEndToEnd, AtListsAsWindowsToolsWriteThem) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  dir.write("R\xC3\xA9sum\xC3\xA9.TXT", "the r\xC3\xA9sum\xC3\xA9\r\n");
  dir.write("My Reports.TXT", "with blanks\r\n");
  dir.write("NEWS.TXT", "news\r\n");
  dir.write("BOM.LST", "\xEF\xBB\xBFNEWS.TXT\r\n");
  dir.write("OEM.LST", "R\x82sum\x82.TXT\r\n");
  dir.write("QUOTED.LST", "\"My Reports.TXT\" NEWS.TXT\r\n");
  dir.write("UTF16.LST", std::string("\xFF\xFEN\0E\0W\0S\0.\0T\0X\0T\0\r\0\n\0", 22));
  for (const char* list : {"@BOM.LST", "@OEM.LST", "@QUOTED.LST", "@UTF16.LST"}) {
    SCOPED_TRACE(list);
    std::string w = makeBase(dir, "W"), l = makeBase(dir, "L");
    RunResult wr = runWindows("velmora.exe", {"W", list}, {{}, dir.path(), ""});
    RunResult lr = runVelmora({"L", list}, {{}, dir.path(), ""});
    EXPECT_EQ(0, wr.exitCode) << wr.err;
    EXPECT_EQ(0, lr.exitCode) << lr.err;
    // Résumé.TXT's subject, "TXT: Résumé.TXT", is UTF-8, which a run
    // without VELMORA_CHARSET=utf-8 posts as it is and tells of once.
    bool accented = std::string(list) == "@OEM.LST";
    EXPECT_EQ(accented ? "VELMORA: a name or subject is in UTF-8 and is not converted; set "
                         "VELMORA_CHARSET=utf-8 to convert names, subjects and text to the board's "
                         "code page 437\r\n"
                       : "",
              wr.err);
    EXPECT_FALSE(messageTexts(w).empty());
    EXPECT_EQ(messageTexts(l), messageTexts(w));
    for (const std::string& b : {w, l}) {
      fs::remove(b);
      fs::remove(b + ".NDX");
    }
  }
}

// A wildcard that matches the run's own files (the base, its indexes, its
// commit record, the journal, the receipt file, the log) passes them over
// with a line each; a wildcard's letters fold the code page's accented
// letters.
TEST(WineEndToEnd, TheRunsOwnFilesAreNoInputsAndAccentsFold) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  std::vector<std::string> env = {"VELMORA_JOURNAL=POSTED.JNL", "VELMORA_RECEIPT=RECEIPT.LOG", "VELMORA_LOG=RUN.LOG"};
  // A first run makes the commit record, the journal, the receipt file and
  // the log.
  dir.write("FIRST.TXT", "first\r\n");
  ASSERT_EQ(0, runVelmora({"MSGS", "FIRST.TXT"}, {env, dir.path(), ""}).exitCode);
  fs::remove(dir.file("FIRST.TXT"));
  dir.write("R\xC3\xA9sum\xC3\xA9.TXT", "the r\xC3\xA9sum\xC3\xA9\r\n");
  RunResult r = runWindows("velmora.exe", {"MSGS", "*"}, {env, dir.path(), ""});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ((std::vector<std::string>{"first", "the r\xC3\xA9sum\xC3\xA9"}), messageTexts(base));
  for (const char* name : {"MSGS", "MSGS.NDX", "MSGS.IDX", "MSGS.VCR", "POSTED.JNL", "RECEIPT.LOG", "RUN.LOG"}) {
    EXPECT_NE(std::string::npos, r.err.find(std::string("skipped [") + name + "]: the message base")) << r.err;
  }
  RunResult folded = runWindows("velmora.exe", {"MSGS", "R\xC3\x89S*"}, {{}, dir.path(), ""});
  EXPECT_EQ(0, folded.exitCode) << folded.err;
  EXPECT_EQ(3u, readCheckedBase(base).size());
}

// Another program holding the base open and denying writes holds it like
// the lock: the writer retries, and after the last retry the text says why.
TEST(WineEndToEnd, ADenyWriteHolderIsWaitedForLikeTheLock) {
  NEED_WINDOWS_BUILD();
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "let go at the third retry" : "held through every retry");
    ScratchDir dir;
    std::string base = makeBase(dir);
    RunResult held;
    std::thread holder([&] { held = runWindows("velmora_lock_probe.exe", {"deny", "MSGS"}, {{}, dir.path(), ""}); });
    for (int i = 0; i < 6000 && access((base + ".HELD").c_str(), F_OK) != 0; ++i) ::usleep(10000);
    std::thread releaser([&] {
      for (int i = 0; release && i < 6000 && access((base + ".WAITING").c_str(), F_OK) != 0; ++i) ::usleep(10000);
      if (release) writeWholeFile(base + ".GO", "");
    });
    RunResult r = runWindows("velmora_lock_probe.exe", {"post", "MSGS"}, {{}, dir.path(), ""});
    releaser.join();
    writeWholeFile(base + ".GO", "");
    holder.join();
    EXPECT_EQ(0, held.exitCode);
    if (release) {
      EXPECT_EQ(0, r.exitCode) << r.err;
      EXPECT_EQ(0u, r.out.find(expectedRetries(1, 3))) << r.out;
      EXPECT_EQ(1u, readCheckedBase(base).size());
    } else {
      EXPECT_EQ(4, r.exitCode);
      EXPECT_EQ(expectedRetries(1, 30), r.out);
      EXPECT_NE(std::string::npos, r.err.find("cause: in use by another program, which denies writing\r\n"
                                              "\aVELMORA ERRORLEVEL==4:  Error accessing Messagebase [MSGS]"))
          << r.err;
      EXPECT_TRUE(readCheckedBase(base).empty());
    }
  }
  // An index held so ends the run at once, and the run log names the cause.
  ScratchDir dir;
  std::string base = makeBase(dir);
  RunResult held;
  std::thread holder([&] { held = runWindows("velmora_lock_probe.exe", {"deny", "MSGS.NDX"}, {{}, dir.path(), ""}); });
  for (int i = 0; i < 6000 && access((base + ".NDX.HELD").c_str(), F_OK) != 0; ++i) ::usleep(10000);
  dir.write("NEWS.TXT", "news\r\n");
  RunResult r = runWindows("velmora.exe", {"MSGS", "NEWS.TXT"}, {{"VELMORA_LOG=RUN.LOG"}, dir.path(), ""});
  writeWholeFile(base + ".NDX.GO", "");
  holder.join();
  EXPECT_EQ(4, r.exitCode);
  std::string log = readWholeFile(dir.file("RUN.LOG"));
  EXPECT_NE(std::string::npos,
            log.find("Error accessing Messagebase [MSGS]: .NDX: in use by another program, which denies writing"))
      << log;
}

// velmora.exe attaches a file as the Linux build does: copied into the
// folder VELMORA_ATTACH_DIR names with backslashes, under the board's unique
// names, and the ATTACH records name them; a folder that is not there is
// refused before anything is posted. The file must lie in the text file's
// folder, as on Linux.
TEST(WineEndToEnd, AFileAttachedLandsInTheFolderUnderTheBoardsName) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  fs::create_directory(dir.file("ATT"));
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  dir.write("nodes.zip", bytes);
  dir.write("A.TXT", "ATTACH: nodes.zip\r\nThe list.\r\n");
  dir.write("B.TXT", "ATTACH: " + onDriveZ(dir.file("nodes.zip")) + "\r\nAgain.\r\n");
  std::vector<std::string> env = {"VELMORA_ATTACH_DIR=" + onDriveZ(dir.file("ATT"))};
  RunResult r = runWindows("velmora.exe", {"MSGS", "A.TXT", "B.TXT"}, {env, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(bytes, readWholeFile(dir.file("ATT/NODES.000")));
  EXPECT_EQ(bytes, readWholeFile(dir.file("ATT/NODES.001")));
  std::vector<MessageRecord> messages = readCheckedBase(base);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(0u, messages[1].storedText.find("\xFF@ATTACH :NODES.ZIP (100000) NODES.001 ")) << messages[1].storedText;
  RunResult checked = runBaseTool({"check", base, "--attach-dir", dir.file("ATT")});
  EXPECT_EQ(0, checked.exitCode);
  EXPECT_EQ(std::string::npos, checked.out.find("warning")) << checked.out;
  dir.write("C.TXT", "ATTACH: nodes.zip\r\nText\r\n");
  r = runWindows("velmora.exe", {"MSGS", "C.TXT"},
                 {{"VELMORA_ATTACH_DIR=" + onDriveZ(dir.file("ATT")) + "\\NONE"}, dir.path(), ""});
  EXPECT_EQ(5, r.exitCode) << r.err;
  EXPECT_EQ(2u, readCheckedBase(base).size());

  // The file lies in the text file's folder or below it: a relative path
  // from there, with backslashes; a ".." or a drive path that leads out is
  // refused, the base and the folder as they were.
  fs::create_directory(dir.file("IN"));
  dir.write("IN/deep.zip", "deep");
  dir.write("IN/D.TXT", "ATTACH: deep.zip\r\nText\r\n");
  r = runWindows("velmora.exe", {"MSGS", "IN\\D.TXT"}, {env, dir.path(), ""});
  ASSERT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("deep", readWholeFile(dir.file("ATT/DEEP.000")));
  for (const std::string& attach : {std::string("..\\nodes.zip"), onDriveZ(dir.file("nodes.zip"))}) {
    SCOPED_TRACE(attach);
    dir.write("IN/E.TXT", "ATTACH: " + attach + "\r\nText\r\n");
    std::string before = readWholeFile(base);
    r = runWindows("velmora.exe", {"MSGS", "IN\\E.TXT"}, {env, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("[IN\\E.TXT: ATTACH: " + attach + ": outside the text file's folder]")) << r.err;
    EXPECT_EQ(before, readWholeFile(base));
  }
  // NODES.000, NODES.001 and DEEP.000: nothing of the refused ones.
  std::size_t stored = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("ATT"))) stored += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(3u, stored);
}

// A file attached is never a device nor one of the run's own files: an
// ATTACH: line naming a device (with or without an extension) or the base
// and its indexes by any case is refused as every bad attachment is (code
// 5, at once), text from CON has no folder to take a file from, and an
// attachment folder named as a device is refused before anything is
// posted. The base and the folder stay as they were.
TEST(WineEndToEnd, AttachedFilesAreNeitherDevicesNorTheRunsOwn) {
  NEED_WINDOWS_BUILD();
  ScratchDir dir;
  std::string base = makeBase(dir, "MSGS", {"--idx"});
  fs::create_directory(dir.file("ATT"));
  dir.write("nodes.zip", "list");
  std::vector<std::string> env = {"VELMORA_ATTACH_DIR=" + onDriveZ(dir.file("ATT"))};
  const std::string device = "not a DOS file name (8 characters, a dot and 3)";
  const std::string own = "the message base, an index, its commit record, the journal, the receipt file or the log";
  const std::pair<const char*, std::string> attachments[] = {
      {"AUX", device}, {"COM1.TXT", device}, {"NUL", device},       {"CON", device},
      {"lpt1.zip", device}, {"msgs", own},  {"MSGS.NDX", own},      {"MSGS.IDX", own},
  };
  std::string before = baseBytes(base, false);
  for (const auto& [attach, says] : attachments) {
    SCOPED_TRACE(attach);
    dir.write("A.TXT", std::string("ATTACH: ") + attach + "\r\nText\r\n");
    RunResult r = runWindows("velmora.exe", {"MSGS", "A.TXT"}, {env, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(std::string("[A.TXT: ATTACH: ") + attach + ": " + says + "]")) << r.err;
  }
  RunResult piped = runWindows("velmora.exe", {"MSGS", "CON"}, {env, dir.path(), "ATTACH: nodes.zip\r\nText\r\n"});
  EXPECT_EQ(5, piped.exitCode) << piped.err;
  EXPECT_NE(std::string::npos,
            piped.err.find("[CON: ATTACH: nodes.zip: text from standard input has no folder of its own]"))
      << piped.err;
  dir.write("A.TXT", "ATTACH: nodes.zip\r\nText\r\n");
  for (const char* folder : {"NUL", "CON", "AUX", "COM1", "ATT\\NUL", "NUL\\"}) {
    SCOPED_TRACE(folder);
    RunResult r = runWindows("velmora.exe", {"MSGS", "A.TXT"}, {{std::string("VELMORA_ATTACH_DIR=") + folder}, dir.path(), ""});
    EXPECT_EQ(5, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(std::string("Error accessing file [VELMORA_ATTACH_DIR=") + folder + "]"))
        << r.err;
  }
  EXPECT_TRUE(readCheckedBase(base).empty());
  EXPECT_TRUE(before == baseBytes(base, false));
  EXPECT_TRUE(fs::is_empty(dir.file("ATT")));
}

}  // namespace
}  // namespace velmora::testing
