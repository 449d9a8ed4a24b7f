/*
 * Runs parseSettings and readTagline against real files in a scratch folder and the process
 * environment, and checks what lands in the settings record and the file list. A parse test hands
 * its words to parse(), which builds an argv and fills the two file-wide records; listed() then
 * turns the file list into strings that compare by content. The records outlive a parse, so the
 * fixture resets them around each test and the table tests reset them again before each row. The
 * first word that is a name, not an option, becomes the message base, so the tests pass the base
 * ahead of the input names.
 */
#include "front/settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/charset.h"

#include "core/exit.h"
#include "failures.h"

#include "core/run_settings.h"
#include "scratch_dir.h"

namespace velmora {
namespace {

// The run's state, owned here as the run owns it.
RunSettings runSettings;
// Like the settings above it, this is filled through a reference by parse() and read back by
// listed(), so what one parse leaves here stays until resetRecords().
FileList fileList;

using testing::expectFailure;
using testing::expectOk;
using testing::valueOf;

using testing::ScratchDir;

// Every variable the front end reads; the caller's own values must not leak in.
void clearEnvironment() {
  for (const char* name : {"VELMORA", "TAGLINE", "RNETCONF", "CONFINFO", "CNAMES", "VELMORA_DRIVES"}) {
    ::unsetenv(name);
  }
}

// Puts value-initialised records in place of the used ones, so that options and file entries of an
// earlier parse cannot make a later check pass or fail.
void resetRecords() {
  runSettings = RunSettings{};
  fileList = FileList{};
}

// Builds the argv that main would get. The words are copied because argv holds pointers to
// writable characters, and the copies are not resized once their addresses are taken. The closing
// null pointer is part of the array but not of argc: parse({base, news}) makes four entries and an
// argc of 3.
Status parse(const std::vector<std::string>& words) {
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  static char program[] = "velmora";
  argv.push_back(program);
  for (auto& w : copies) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parseSettings(static_cast<int>(argv.size() - 1), argv.data(), runSettings, fileList);
}

// Only the first fileCount entries belong to the list; what lies behind them is not looked at.
std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (int i = 0; i < fileList.fileCount; ++i) out.push_back(fileList.entries[i]);
  return out;
}

// A PCBOARD.SYS of `size` bytes (filled with "x") with `name` at offset 84.
std::string pcboardSys(const std::string& name, std::size_t size = 128) {
  // The buffer first grows to hold the whole name, since replace would throw for an offset past
  // the end, and is cut to `size` last. With "JOHN DOE SMITH" and a size of 93 it is 98 bytes
  // long, then loses 5, which leaves the 9 bytes "JOHN DOE " of the name.
  std::string bytes(std::max<std::size_t>(size, 84 + name.size()), 'x');
  bytes.replace(84, name.size(), name);
  bytes.resize(size);
  return bytes;
}

// GoogleTest makes a new fixture object for each test, so the folder, the empty base file and
// NEWS.TXT are new each time. The records are no members of it, which is why SetUp has to reset
// them.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    clearEnvironment();
    resetRecords();
    base = dir.write("MSGS", "");
    news = dir.write("NEWS.TXT", "news\r\n");
  }
  void TearDown() override {
    clearEnvironment();
    resetRecords();
  }
  ScratchDir dir;
  std::string base;
  std::string news;
};

// The starting point for the other tests: the TXT header and the altering of low ASCII begin
// switched on, so -n and -g are the words that change them, and a limit of 0 stands for no limit.
TEST_F(Settings, Defaults) {
  expectOk(parse({base, news}));
  const RunSettings& s = runSettings;
  EXPECT_FALSE(s.fastInsert);
  EXPECT_FALSE(s.receiverOnly);
  EXPECT_FALSE(s.useFileDate);
  EXPECT_FALSE(s.echo);
  EXPECT_FALSE(s.idTagline);
  EXPECT_TRUE(s.txtHeader);
  EXPECT_TRUE(s.alterLowAscii);
  // Two inequalities, here and below, say that the plain mode is neither the joint capture source
  // nor an answer file.
  EXPECT_NE(InputMode::kCapture, s.inputMode);
  EXPECT_TRUE(s.subjectFromFileName);
  EXPECT_NE(InputMode::kAnswer, s.inputMode);
  EXPECT_FALSE(s.monochrome);
  EXPECT_FALSE(s.cgaSnow);
  EXPECT_FALSE(s.biosWrite);
  EXPECT_EQ(0, s.messageLimit);
  EXPECT_STREQ("ALL", s.receiver);
  EXPECT_STREQ("SYSOP (VELMORA PROCESS)", s.sender);
  EXPECT_STREQ("", s.subject);
  EXPECT_EQ(base, s.messageBasePath);
  EXPECT_STREQ("", s.answerFilePath);
  EXPECT_EQ(std::vector<std::string>{news}, listed());
}

TEST_F(Settings, OptionWords) {
  // The answer file has to exist, since a missing one ends the parse with a failure of code 0 and
  // the -q row expects success.
  std::string answer = dir.write("ANSWER1", "");
  std::string longName(40, 'a');
  struct Case {
    const char* label;
    const char* environment;  // null: not set
    std::vector<std::string> options;
    // A std::function rather than a function pointer, because the rows that compare with `answer`
    // and `longName` capture them.
    std::function<void(const RunSettings&)> check;
  } cases[] = {
      {"-help is options h, e, l, p", nullptr, {"-r", "-e", "-n", "-help"},
       [](const RunSettings& s) {
         // The letters act from left to right: h undoes -n, e sets the echo flag and l clears it
         // again, and p undoes -r, which also brings the receiver back from SYSOP to ALL.
         EXPECT_TRUE(s.txtHeader);
         EXPECT_FALSE(s.echo);
         EXPECT_FALSE(s.receiverOnly);
         EXPECT_STREQ("ALL", s.receiver);
       }},
      {"letters share a word", nullptr, {"-pei"},
       [](const RunSettings& s) {
         EXPECT_TRUE(s.echo);
         EXPECT_TRUE(s.idTagline);
         EXPECT_FALSE(s.receiverOnly);
       }},
      {"every flag", nullptr, {"-zdjmng", "/R", "-B"},
       [](const RunSettings& s) {
         // Upper and lower case letters, and a dash or a slash in front, count alike. With no -t
         // given, -r also changes the receiver from ALL to SYSOP.
         EXPECT_TRUE(s.fastInsert);
         EXPECT_TRUE(s.useFileDate);
         EXPECT_EQ(InputMode::kCapture, s.inputMode);
         EXPECT_TRUE(s.monochrome);
         EXPECT_FALSE(s.txtHeader);
         EXPECT_FALSE(s.alterLowAscii);
         EXPECT_TRUE(s.receiverOnly);
         EXPECT_TRUE(s.biosWrite);
         EXPECT_STREQ("SYSOP", s.receiver);
       }},
      {"-a and -h turn back on", nullptr, {"-gn", "-ah"},
       [](const RunSettings& s) {
         EXPECT_TRUE(s.alterLowAscii);
         EXPECT_TRUE(s.txtHeader);
       }},
      // A terminal is no CGA: -c changes nothing.
      {"-c after -b", nullptr, {"-bc"},
       [](const RunSettings& s) {
         EXPECT_TRUE(s.biosWrite);
         EXPECT_FALSE(s.cgaSnow);
       }},
      {"blanks, dashes and lone dashes are skipped", nullptr, {"-", "/", "- -e", "-/r"},
       [](const RunSettings& s) {
         // "- -e" is a single word here: the blank and the second dash inside it are passed over
         // and the e still counts, as does the r behind "-/".
         EXPECT_TRUE(s.echo);
         EXPECT_TRUE(s.receiverOnly);
       }},
      {"-xp is a limit of 9, not -p", nullptr, {"-r", "-xp"},
       [](const RunSettings& s) {
         // A character after x that is no digit is used up and gives 9. Were the p read as an
         // option as well, it would undo the -r before it.
         EXPECT_EQ(9, s.messageLimit);
         EXPECT_TRUE(s.receiverOnly);
       }},
      {"-x0 is no limit", nullptr, {"-x5", "-x0"},
       [](const RunSettings& s) { EXPECT_EQ(0, s.messageLimit); }},
      {"-x3e", nullptr, {"-x3e"},
       [](const RunSettings& s) {
         // x takes one digit only, so the e behind it is read as the next option.
         EXPECT_EQ(3, s.messageLimit);
         EXPECT_TRUE(s.echo);
       }},
      {"-x at the end", nullptr, {"-ex"},
       [](const RunSettings& s) {
         EXPECT_EQ(9, s.messageLimit);
         EXPECT_TRUE(s.echo);
       }},
      {"-X7 upper case", nullptr, {"-X7"},
       [](const RunSettings& s) { EXPECT_EQ(7, s.messageLimit); }},
      {"-t upper-cases, _ is a blank", nullptr, {"-tjohn_doe"},
       [](const RunSettings& s) { EXPECT_STREQ("JOHN DOE", s.receiver); }},
      {"-f takes the rest of the word", nullptr, {"-Fsam_smith-e"},
       [](const RunSettings& s) {
         // The name runs to the end of the word, so "-e" becomes part of it and the echo flag
         // stays off.
         EXPECT_STREQ("SAM SMITH-E", s.sender);
         EXPECT_FALSE(s.echo);
       }},
      {"-s keeps case", nullptr, {"-sWeekly_news"},
       [](const RunSettings& s) {
         EXPECT_STREQ("Weekly news", s.subject);
         EXPECT_FALSE(s.subjectFromFileName);
       }},
      // Absolute paths such as the base here begin with "/" too; a word whose
      // first component is no directory is still an option word.
      {"/sNews/weekly", nullptr, {"/sNews/weekly"},
       [](const RunSettings& s) { EXPECT_STREQ("News/weekly", s.subject); }},
      {"-s alone", nullptr, {"-sOld", "-s"},
       [](const RunSettings& s) {
         // An empty -s still counts as a subject given: it clears the earlier text and keeps the
         // file name from being used instead.
         EXPECT_STREQ("", s.subject);
         EXPECT_FALSE(s.subjectFromFileName);
       }},
      {"-t alone gives the default receiver", nullptr, {"-tbob", "-r", "-t"},
       [](const RunSettings& s) { EXPECT_STREQ("SYSOP", s.receiver); }},
      // Kept whole for extended headers; the run cuts them to 25 once it
      // knows that the base gets none.
      {"names are kept as far as extended headers carry them", nullptr,
       {"-f" + longName + longName + longName + longName, "-t" + longName, "-s" + longName + longName},
       [&](const RunSettings& s) {
         // The sender is given 160 letters and cut to 120, the subject is given 80 and cut to 60,
         // and the receiver's 40 fit. Only the two names are upper-cased.
         EXPECT_EQ(std::string(120, 'A'), s.sender);
         EXPECT_EQ(std::string(40, 'A'), s.receiver);
         EXPECT_EQ(std::string(60, 'a'), s.subject);
       }},
      {"the environment word is one word", "-p -sWEEKLY NEWS", {},
       [](const RunSettings& s) {
         // The variable is not split at blanks: after -p the blank and the dash are skipped, and s
         // then takes all the rest, the blank in "WEEKLY NEWS" included.
         EXPECT_STREQ("WEEKLY NEWS", s.subject);
         EXPECT_FALSE(s.receiverOnly);
       }},
      {"the command line overrides it", "-r -p -sWEEKLY NEWS ", {"-r"},
       [](const RunSettings& s) {
         // The trailing blank belongs to the subject and is kept. The variable is read first and
         // its -p undoes its own -r, so the -r of the command line, coming later, decides.
         EXPECT_STREQ("WEEKLY NEWS ", s.subject);
         EXPECT_TRUE(s.receiverOnly);
         EXPECT_STREQ("SYSOP", s.receiver);
       }},
      {"an empty environment word is no word", "", {},
       [](const RunSettings& s) { EXPECT_FALSE(s.receiverOnly); }},
      {"-q names the answer file", nullptr, {"-q" + answer},
       [&](const RunSettings& s) {
         EXPECT_EQ(InputMode::kAnswer, s.inputMode);
         EXPECT_EQ(answer, s.answerFilePath);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    resetRecords();
    // Null and "" are different cases: "" sets the variable to an empty text, while null removes
    // it, which also drops the value a row before may have set.
    if (c.environment) {
      ::setenv("VELMORA", c.environment, 1);
    } else {
      ::unsetenv("VELMORA");
    }
    std::vector<std::string> words = c.options;
    words.push_back(base);
    words.push_back(news);
    expectOk(parse(words));
    c.check(runSettings);
    // Holds for every row: no option word may be mistaken for the base or an input file, nor
    // swallow the words behind it.
    EXPECT_EQ(base, runSettings.messageBasePath);
    EXPECT_EQ(1, fileList.fileCount);
  }
}

// A name is taken only when its first byte is a capital A to Z; otherwise the sender keeps its
// default. It ends at a zero byte, at 25 bytes or at the end of the file, whichever comes first,
// and trailing blanks are kept.
TEST_F(Settings, CallerNameFromPcboardSys) {
  struct Case {
    const char* label;
    // Names with a zero byte are built with an explicit length, since a string made from a bare
    // literal would stop at that byte and lose what follows.
    std::string bytes;
    const char* sender;  // after -u
  } cases[] = {
      {"a name", pcboardSys("JOHN DOE                 "), "JOHN DOE                 "},
      {"ends at a zero byte", pcboardSys(std::string("JOHN DOE\0JUNK", 13)), "JOHN DOE"},
      {"a name beginning with A", pcboardSys(std::string("ANN\0", 4)), "ANN"},
      {"a name beginning with Z", pcboardSys(std::string("ZED\0", 4)), "ZED"},
      {"the byte before A", pcboardSys("@NN"), "SYSOP (VELMORA PROCESS)"},
      {"the byte after Z", pcboardSys("[ED"), "SYSOP (VELMORA PROCESS)"},
      {"a lower-case first letter", pcboardSys("john doe"), "SYSOP (VELMORA PROCESS)"},
      {"a blank first", pcboardSys(" JOHN"), "SYSOP (VELMORA PROCESS)"},
      {"short: the bytes present", pcboardSys("JOHN DOE SMITH", 93), "JOHN DOE "},
      {"too short for a name", pcboardSys("", 84), "SYSOP (VELMORA PROCESS)"},
      {"empty", "", "SYSOP (VELMORA PROCESS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    resetRecords();
    std::string sys = dir.write("PCBOARD.SYS", c.bytes);
    expectOk(parse({"-u" + sys, base, news}));
    EXPECT_STREQ(c.sender, runSettings.sender);
    EXPECT_STREQ("ALL", runSettings.receiver);
  }
  // The counterpart -v sets the receiver alone. It replaces the name that the earlier -t gave and
  // leaves the sender at its default.
  resetRecords();
  std::string sys = dir.write("PCBOARD.SYS", pcboardSys(std::string("JANE ROE\0", 9)));
  expectOk(parse({"-tnobody", "-v" + sys, base, news}));
  EXPECT_STREQ("JANE ROE", runSettings.receiver);
  EXPECT_STREQ("SYSOP (VELMORA PROCESS)", runSettings.sender);
}

TEST_F(Settings, NameWords) {
  std::filesystem::create_directory(dir.file("SUB"));
  // A directory whose name matches *.TXT, to show that a match alone does not put an entry on the
  // list.
  std::filesystem::create_directory(dir.file("SUB/DIR.TXT"));
  dir.write("SUB/A.TXT", "");
  dir.write("SUB/B.TXT", "");
  dir.write("SUB/C.DOC", "");
  std::string sub = dir.file("SUB/");
  struct Case {
    const char* label;
    std::vector<std::string> words;
    std::vector<std::string> files;  // sorted
  } cases[] = {
      {"a wildcard finds ordinary files only", {sub + "*.TXT"}, {sub + "A.TXT", sub + "B.TXT"}},
      {"a name twice is listed twice", {news, news}, {news, news}},
      {"what matches nothing adds nothing", {sub + "*.ZIP", news}, {news}},
      {"no extension", {sub + "*.*"}, {sub + "A.TXT", sub + "B.TXT", sub + "C.DOC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    resetRecords();
    std::vector<std::string> words{base};
    words.insert(words.end(), c.words.begin(), c.words.end());
    expectOk(parse(words));
    std::vector<std::string> got = listed();
    // These rows are about which files are found, so the order is taken out of the comparison;
    // WildcardMatchesComeInNameOrder checks it.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(c.files, got);
  }
}

// The environment word is read before the command line, so a path in it is the first name seen and
// becomes the base; the first command line name is then already an input file.
TEST_F(Settings, TheEnvironmentWordCanBeTheMessageBase) {
  ::setenv("VELMORA", base.c_str(), 1);
  expectOk(parse({news}));
  EXPECT_EQ(base, runSettings.messageBasePath);
  EXPECT_EQ(std::vector<std::string>{news}, listed());
}

// Without -q, a run left with no input file fails with kExitNothingToDo; in answer mode an empty
// list is accepted.
TEST_F(Settings, AnswerModeNeedsNoFile) {
  std::string answer = dir.write("ANSWER1", "");
  expectOk(parse({"-q" + answer, base}));
  EXPECT_EQ(InputMode::kAnswer, runSettings.inputMode);
  EXPECT_EQ(0, fileList.fileCount);
}

TEST_F(Settings, AtListTokens) {
  dir.write("A.TXT", "");
  dir.write("B.TXT", "");
  dir.write("C.TXT", "");
  dir.write("LATE.TXT", "");
  dir.write("NESTED.LST", dir.file("C.TXT"));
  // Several names on a line, tabs, CR LF, a nested list that is only a name,
  // and a Ctrl-Z that ends the text.
  std::string list = dir.write("FILES.LST", dir.file("A.TXT") + " \t" + dir.file("B.TXT") + "\r\n\r\n@" +
                                                dir.file("NESTED.LST") + "\n" + dir.file("A.TXT") +
                                                "\x1A" + dir.file("LATE.TXT") + "\n");
  // The names of the list take the place of the @ word, ahead of NEWS.TXT, and A.TXT stays listed
  // twice. C.TXT would appear only if the nested list were opened, LATE.TXT only if reading went
  // on past the Ctrl-Z.
  expectOk(parse({base, "@" + list, news}));
  EXPECT_EQ((std::vector<std::string>{dir.file("A.TXT"), dir.file("B.TXT"), dir.file("A.TXT"), news}),
            listed());
}

// `text` (ASCII) as UTF-16 with its byte order mark, as PowerShell writes a
// list.
std::string utf16(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  // The braces make a string of two characters, low byte first, so "A" adds the bytes 41 00.
  // Appending a character pointer would stop at the zero.
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// Lists as Windows tools write them: a byte order mark before the first
// name, names in quotes with blanks in them, a list in the console's code
// page (437 on Linux) where it is not UTF-8.
TEST_F(Settings, AtListsWithAByteOrderMarkQuotesAndTheConsolesCodePage) {
  std::string blanks = dir.write("My Reports.TXT", "");
  // The accented letter is the two bytes C3 A9 in UTF-8 and the single byte 82 in code page 437. A
  // hex escape runs on while hex digits follow; here "s" and "." end it.
  std::string accents = dir.write("R\xC3\xA9sum\xC3\xA9.TXT", "");
  std::string a = dir.write("A.TXT", "");
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> files;
  };
  // Quotes only group: they are dropped even in the middle of a name, an empty pair adds no entry,
  // and an open one closes at the line end, so the next line is still a name of its own. The
  // Ctrl-Z ends a UTF-16 list too, which is why NEWS.TXT is not expected there.
  const Case cases[] = {
      {"byte order mark", "\xEF\xBB\xBF" + a + "\r\n", {a}},
      {"UTF-16", utf16("\"" + blanks + "\"\r\n" + a + "\r\n\x1A" + news), {blanks, a}},
      {"quotes", "\"" + blanks + "\" " + a + " \"\"\n", {blanks, a}},
      {"quotes inside a name", dir.file("\"My Reports\".TXT"), {blanks}},
      {"a quote open at the line end", "\"" + blanks + "\n" + a, {blanks, a}},
#ifndef _WIN32
      {"UTF-8", accents, {accents}},
      {"code page 437", dir.file("R\x82sum\x82.TXT"), {accents}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    resetRecords();
    std::string list = dir.write("FILES.LST", c.text);
    expectOk(parse({base, "@" + list}));
    EXPECT_EQ(c.files, listed());
  }
}

// The run's own files are never inputs: a wildcard that matches the base,
// an index, the journal or the receipt file passes them over.
TEST_F(Settings, TheRunsOwnFilesAreNoInputs) {
  dir.write("MSGS.NDX", "");
  dir.write("POSTED.JNL", "");
  // The journal's key table, and the journal a prune is writing.
  dir.write("POSTED.JNL.keys", "");
  dir.write("POSTED.JNL.keys.new", "");
  dir.write("POSTED.JNL.prune", "");
  dir.write("RECEIPT.LOG", "");
  ::setenv("VELMORA_JOURNAL", dir.file("POSTED.JNL").c_str(), 1);
  ::setenv("VELMORA_RECEIPT", dir.file("RECEIPT.LOG").c_str(), 1);
  // The wildcard matches the base, its index, the journal files, the receipt file and NEWS.TXT;
  // only the last may remain.
  expectOk(parse({base, dir.file("*")}));
  EXPECT_EQ(std::vector<std::string>{news}, listed());
  // Named without a wildcard, too.
  expectFailure(parse({base, dir.file("MSGS.NDX")}), kExitNothingToDo, "");
}

// Words that begin with two slashes are paths, never options; the 79
// characters of a path are the board's, so a UTF-8 path of 79 characters
// in more bytes is taken and one of 80 refused.
TEST_F(Settings, TwoSlashesAndBoardCharacters) {
  // The failure carries the whole word as the message base it could not use, which shows that it
  // was read as a path and not as a row of option letters.
  expectFailure(parse({"//?/C:/PCB/MSGS", news}), kExitMessageBase, "//?/C:/PCB/MSGS");
  expectFailure(parse({"//server/share/MSGS", news}), kExitMessageBase, "//server/share/MSGS");
#ifndef _WIN32
  std::string folder = dir.file("");
  ASSERT_LT(folder.size(), 60u);
  std::string cyrillic;
  // One letter of two bytes for each character still free, with 5 kept for "/MSGS". A folder of 50
  // bytes gets 24 letters: 79 characters in all, but 103 bytes, so a limit counted in bytes would
  // refuse the path.
  for (std::size_t i = folder.size() + 5; i < 79; ++i) cyrillic += "\xD0\x96";
  std::filesystem::create_directory(folder + cyrillic);
  std::string longBase = folder + cyrillic + "/MSGS";
  ASSERT_EQ(79u, codePage437Length(longBase.c_str()));
  ASSERT_LT(79u, longBase.size());
  testing::writeWholeFile(longBase, "");
  expectOk(parse({longBase, news}));
  EXPECT_EQ(longBase, runSettings.messageBasePath);
  expectFailure(parse({longBase + "X", news}), kExitMessageBase, longBase + "X");
#endif
}

TEST_F(Settings, AtListTokenAcrossReadBlocksAndAtTheEnd) {
  std::string a = dir.write("A.TXT", "");
  std::string b = dir.write("B.TXT", "");
  // Puts the middle of the first name at offset 4096, the block edge aimed at. A name of 40 bytes
  // starts after 4076 blanks and ends at offset 4115, so it has to be joined from two reads.
  std::string text(4096 - a.size() / 2, ' ');
  text += a + "\n" + b;  // the last token has no line end
  std::string list = dir.write("FILES.LST", text);
  expectOk(parse({base, "@" + list}));
  EXPECT_EQ((std::vector<std::string>{a, b}), listed());
}

TEST_F(Settings, TheListStopsAt249Files) {
  std::filesystem::create_directory(dir.file("MANY"));
  for (int i = 0; i < 300; ++i) dir.write("MANY/F" + std::to_string(i) + ".TXT", "");
  // A full list is no error: the parse succeeds, and the files left over, NEWS.TXT among them, are
  // dropped.
  expectOk(parse({base, dir.file("MANY/*.TXT"), news}));
  EXPECT_EQ(249, fileList.fileCount);
  for (int i = 0; i < fileList.fileCount; ++i) {
    EXPECT_EQ(0, std::string(fileList.entries[i]).rfind(dir.file("MANY/F"), 0));
  }
}

// The matches of one file name or wildcard come in name order, without
// regard to case; the names given and the @list entries keep their own
// order, and the 249 listed of a larger folder are the first in name order.
TEST_F(Settings, WildcardMatchesComeInNameOrder) {
  std::filesystem::create_directory(dir.file("IN"));
  // Made out of order and in mixed case: by byte value "uploads.txt" would come after "W1.TXT" and
  // "Wa.TXT", without regard to case it comes before them.
  for (const char* name : {"uploads.txt", "DISK.TXT", "Wa.TXT", "W1.TXT", "zed.doc", "Ann.DOC"}) {
    dir.write(std::string("IN/") + name, "");
  }
  std::string in = dir.file("IN/");
  std::string list = dir.write("FILES.LST", in + "*.DOC\n" + news + "\n" + in + "W*.*\n");
  expectOk(parse({base, in + "*.TXT", "@" + list}));
  EXPECT_EQ((std::vector<std::string>{in + "DISK.TXT", in + "uploads.txt", in + "W1.TXT",
                                      in + "Wa.TXT", in + "Ann.DOC", in + "zed.doc", news,
                                      in + "W1.TXT", in + "Wa.TXT"}),
            listed());

  resetRecords();
  std::filesystem::create_directory(dir.file("MANY"));
  std::vector<std::string> names;
  // The numbers all have four digits, so name order is number order, F1000 up to F1248 for the
  // first 249. The changing case of the F would break that in a comparison by bytes, which puts
  // every capital F first.
  for (int i = 0; i < 300; ++i) {
    std::string name = std::to_string(1000 + i) + ".txt";
    name.insert(name.begin(), i % 2 ? 'f' : 'F');
    dir.write("MANY/" + name, "");
    names.push_back(dir.file("MANY/" + name));
  }
  expectOk(parse({base, dir.file("MANY/*.TXT")}));
  names.resize(249);
  EXPECT_EQ(names, listed());
}

TEST_F(Settings, DosPathsKeepTheirFormInTheList) {
  std::filesystem::create_directories(dir.file("c/bbs"));
  dir.write("c/bbs/news.txt", "");
  ::setenv("VELMORA_DRIVES", ("C=" + dir.file("c")).c_str(), 1);
  // The folder on disk is "bbs", yet "BBS" finds it. The entry keeps the drive and folder as typed
  // and takes the file name as the disk spells it.
  expectOk(parse({base, "C:\\BBS\\*.TXT"}));
  EXPECT_EQ(std::vector<std::string>{"C:\\BBS\\news.txt"}, listed());
}

// The name alone has 84 characters. The parse fails with the full path as its text, rather than
// skip the file or list a shortened name.
TEST_F(Settings, AFileTooLongForTheListFails) {
  std::string name = std::string(80, 'n') + ".TXT";
  dir.write(name, "");
  expectFailure(parse({base, dir.file("n*.TXT")}), kExitFile, dir.file(name));
}

TEST_F(Settings, Tagline) {
  readTagline(runSettings);
  EXPECT_STREQ("", runSettings.tagline);
  ::setenv("TAGLINE", "Visit us at 555-1234", 1);
  readTagline(runSettings);
  EXPECT_STREQ("Visit us at 555-1234", runSettings.tagline);
  ::setenv("TAGLINE", std::string(100, 't').c_str(), 1);
  readTagline(runSettings);
  // A longer text is cut to 79 characters without an error.
  EXPECT_EQ(std::string(79, 't'), runSettings.tagline);
  ::unsetenv("TAGLINE");
  // With the variable gone the field is emptied again; the text read before does not stay.
  readTagline(runSettings);
  EXPECT_STREQ("", runSettings.tagline);
}

}  // namespace
}  // namespace velmora
