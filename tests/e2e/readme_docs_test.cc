// What a new sysop reads: every environment variable the programs read is
// named in the usage text's "Environment:" block, in velmora(1)'s
// ENVIRONMENT section and in the README's "Environment variables" section
// (the variables are found in the sources themselves, so that one added later
// without its documentation fails here); and every command line of the README
// that posts, pasted into a crontab as it stands, posts once however often
// cron runs it.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The names given to the calls that read a variable, in the programs'
// sources (the tests left out).
std::set<std::string> variablesReadBySources() {
  static const std::regex kRead(R"((getenv|readSwitch|environmentText|utf8EnvironmentValue)\("([A-Z][A-Z0-9_]*)\")");
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(VELMORA_SOURCE_DIR) + "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file()) continue;
    if (path.size() > 8 && path.compare(path.size() - 8, 8, "_test.cc") == 0) continue;
    if (entry.path().extension() != ".cc" && entry.path().extension() != ".h") continue;
    std::string text = readWholeFile(path);
    for (std::sregex_iterator at(text.begin(), text.end(), kRead), end; at != end; ++at) {
      names.insert((*at)[2].str());
    }
  }
  return names;
}

// The part of `text` from the line `from` to the next line beginning with
// `next` (or the end).
std::string section(const std::string& text, const std::string& from, const std::string& next) {
  std::size_t start = text.find("\n" + from + "\n");
  if (start == std::string::npos) return "";
  std::size_t end = text.find("\n" + next, start + from.size() + 2);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ReadmeDocs, EveryVariableTheProgramReadsIsInTheUsageTheManPageAndTheReadme) {
  std::set<std::string> names = variablesReadBySources();
  // The scan finds what it must: a variable of each kind of reader.
  for (const char* known : {"VELMORA", "VELMORA_JOURNAL", "VELMORA_DRYRUN", "CNAMES", "TERM", "NO_COLOR"}) {
    EXPECT_EQ(1u, names.count(known)) << known << " not found in the sources";
  }

  RunResult usage = runVelmora({"--help"});
  ASSERT_EQ(0, usage.exitCode);
  std::string environment = section(usage.out, "Environment:", "\n");
  ASSERT_FALSE(environment.empty()) << usage.out;
  std::string man = section(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/man/velmora.1"), ".SH ENVIRONMENT",
                            ".SH ");
  ASSERT_FALSE(man.empty());
  // The README's section with its tables, up to the next section of its
  // level.
  std::string readme =
      section(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md"), "## Environment variables", "## ");
  ASSERT_FALSE(readme.empty());

  for (const std::string& name : names) {
    // A line of the block that begins with the name; an entry of the
    // manual's list (.TP, then the name in bold); a row of a README table.
    EXPECT_TRUE(std::regex_search(environment, std::regex("\n  ([A-Z_]+, )*" + name + "\\b")))
        << name << " is missing from the usage's Environment block";
    EXPECT_TRUE(std::regex_search(man, std::regex("\n\\.TP\n\\.BR? [^\n]*\\b" + name + "\\b")))
        << name << " has no entry of its own in velmora(1)'s ENVIRONMENT";
    EXPECT_TRUE(std::regex_search(readme, std::regex("\n\\| [^\n]*`" + name + "[`=]")))
        << name << " has no row in the README's Environment variables";
  }
}

// The README's command lines that run velmora: the indented lines that call
// it, outside the cron script (ReadmeCronE2E runs that) and the Windows
// section; a crontab line without its five time fields.
std::vector<std::string> readmeCommandsThatPost() {
  std::istringstream readme(readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/README.md"));
  static const std::regex kCallsVelmora(R"((^|[ |;&/])velmora )");
  static const std::regex kCrontabTimes(R"(^[0-9*][0-9*/,-]* +[0-9*/,-]+ +[0-9*/,-]+ +[0-9*/,-]+ +[0-9*/,-]+ +)");
  std::vector<std::string> commands;
  bool inCronScript = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("<!-- cron-example", 0) == 0) inCronScript = true;
    if (line == "<!-- end of cron-example -->") inCronScript = false;
    if (line.rfind("## Windows", 0) == 0) break;
    if (inCronScript || line.rfind("    ", 0) != 0) continue;
    std::string command = std::regex_replace(line.substr(4), kCrontabTimes, "");
    if (command.rfind("#", 0) == 0 || command.find("[options...]") != std::string::npos) continue;
    if (std::regex_search(command, kCallsVelmora)) commands.push_back(command);
  }
  return commands;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A text file of `text`, `name` in the board's folder (or below it), made
// before the command runs.
struct File {
  std::string name;
  std::string bytes;
};

// One README command: a text only its line holds, the files it needs, and
// the messages the base holds after cron has run it twice (-1: text that is
// new at every run, posted at every run by intent; not run), and the exit
// status of the second run.
struct Example {
  const char* holds;
  std::vector<File> files;
  int messages;
  int rerunExit = 0;
};

TEST(ReadmeDocs, EveryCommandThatPostsPostsOnceWhenCronRunsItTwice) {
  const std::string kStars = std::string(40, '*') + "\r\n";
  const std::string capture = readWholeFile(std::string(VELMORA_SOURCE_DIR) + "/examples/CAPTURE.CAP");
  // Conference 1 of RNETCONF: the main board's base, by a DOS path.
  std::string rnetconf(160, '\xEE');
  std::string field = "C:\\MAIN\\MSGS";
  field.resize(29, '\0');
  rnetconf.replace(80 + 12, field.size(), field);
  const Example examples[] = {
      {"examples/NEWS.TXT", {}, 2},
      {"fortune", {}, -1},
      {"capture/*.CAP", {{"capture/SWAP.CAP", capture}}, 3},
      {"-q/srv/pcb/answers/ANSWER1",
       {{"ANSWER1", kStars + "From: JANE SMITH, SPRINGFIELD\r\nQ1? Yes\r\n" + kStars + "From: JOHN DOE, OGDEN\r\nQ1? No\r\n"},
        {"CALLER1", "01-15-24 (14:05) JANE SMITH (SPRINGFIELD)\r\n"}},
       2,
       1},  // no answer file left: the line stops at its test
      {"bulletin.txt", {{"RNETCONF", rnetconf}, {"bulletin.txt", "The board is down on Sunday.\n"}}, 1},
      // The dry run posts nothing, and plans what the script would post:
      // its wildcard finds the lower-case name as velmora's does.
      {"VELMORA_DRYRUN=1", {{"reports/A.TXT", "a\n"}, {"reports/b.txt", "b\n"}}, 0},
      {"VELMORA_RETURN_RECEIPT=yes", {{"notice.txt", "The node list moves.\n"}}, 1},
      {"nodelist.txt", {{"fido/nodelist.txt", "ATTACH: NODELIST.ZIP\nThis week's node list.\n"},
                        {"fido/NODELIST.ZIP", "PK"}, {"main/attach/.keep", ""}}, 1},
  };
  std::vector<std::string> commands = readmeCommandsThatPost();
  EXPECT_EQ(std::size(examples), commands.size());
  for (const std::string& line : commands) {
    const Example* example = nullptr;
    for (const Example& e : examples) {
      if (line.find(e.holds) != std::string::npos) example = &e;
    }
    if (!example) {
      ADD_FAILURE() << "a README command that posts has no row here: " << line;
      continue;
    }
    if (example->messages < 0) continue;
    ScratchDir board;
    fs::create_directories(board.file("main"));
    std::string base = makeBase(board, "main/MSGS", {"--idx"});
    for (const File& f : example->files) {
      fs::create_directories(fs::path(board.file(f.name)).parent_path());
      board.write(f.name, f.bytes);
    }
    std::string command = replaced(line, "/usr/share/doc/velmora/examples", std::string(VELMORA_SOURCE_DIR) + "/examples");
    command = replaced(command, "/usr/bin/velmora", VELMORA_BIN);
    command = std::regex_replace(command, std::regex("(^|[ |;&])velmora "), "$1" + std::string(VELMORA_BIN) + " ");
    command = replaced(command, "/srv/fido", board.file("fido"));
    command = replaced(command, "/srv/pcb", board.path());
    ASSERT_EQ(std::string::npos, command.find("/srv/")) << command;
    // Drive C: for the DOS path of RNETCONF, which the board's table holds.
    RunOptions options{{"VELMORA_DRIVES=C=" + board.path()}, board.path(), ""};
    for (int run = 1; run <= 2; ++run) {
      RunResult r = runProgram("/bin/sh", {"-c", command}, options);
      EXPECT_EQ(run == 1 ? 0 : example->rerunExit, r.exitCode) << line << "\nrun " << run << ": " << r.err;
      EXPECT_EQ(example->messages, static_cast<int>(readCheckedBase(base).size())) << line << "\nrun " << run;
      if (std::string(example->holds) == "VELMORA_DRYRUN=1") {
        EXPECT_NE(std::string::npos, r.out.find("b.txt")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("A.TXT")) << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
