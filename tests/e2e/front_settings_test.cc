// The front end end to end: the usage text, and every way the settings and
// the input files end a run before anything is posted.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// The tests compare standard output with this text byte for byte, so a changed option, environment
// line or version has to be changed here too. The same text comes with two exit codes: 0 when help
// is asked for, and 8 after an unknown switch, where standard error holds the reason. Each literal
// needs its own \n, since the compiler joins them into one string.
const std::string kUsage =
    "\n"
    "VELMORA 2.20 Textfile to PCBoard 14.x/15.x Messagebase Utility  [Mar 10 1991]\n"
    "Written by the VELMORA developers for PCBoard sysops\n"
    "Free software: posts text files as PCBoard messages\n"
    "\n"
    "Syntax1: VELMORA [options...] d:/dir/msgbase [@list] [files...]\n"
    "Syntax2: VELMORA [options...] ## [@list] [files...]   (see note below)\n"
    "Environ: SET VELMORA=[options...]  (commandline overrides environ)\n"
    "Options:\n"
    "  -b = bios write    -p = Public message  \"-sTHIS SUBJECT\" = Msg SUBJECT\n"
    "  -m = monochrome    -r = Receiver Only   \"-fFIRST LAST\"   = Who FROM\n"
    "  -c = CGA snow      -e = ECHOflag ON     \"-tFIRST LAST\"   = Who TO\n"
    "  -d = use filedate  -l = ECHOflag OFF     -uPCBOARD.SYS   = use for FROM\n"
    "  -n = No TXT header -i = Id Tagline ON    -vPCBOARD.SYS   = use for TO\n"
    "  -h = TXT header ok -a = Alter low ASCII  -x# = max(1-9) or 0 msg limit\n"
    "  -z = fast insert   -g = Allow low ASCII  -j  = joint (ZIPM & CAP) source\n"
    "  -qd:/dir/ANSWERx (all other files will be considered CALLERx files!)\n"
    "\n"
    "Syntax2 note: ## refers to the conference number in question.  If you want\n"
    "to be able to specify a conference number instead of the actual messagebase\n"
    "filename, a RNETCONF, CONFINFO, or CNAMES file and/or environment variable\n"
    "MUST be present in the current directory [file] and/or set [environment].\n"
    "\n"
    "Environment:\n"
    "  VELMORA=options        options read before those of the command line\n"
    "  TAGLINE=text           text of the ID tagline (-i)\n"
    "  VELMORA_RECEIPT=file   one JSON line for every message posted\n"
    "  VELMORA_JOURNAL=file   messages posted, so that no rerun posts one twice\n"
    "  VELMORA_LOG=file       one dated line per run: what it posted, how it ended\n"
    "  VELMORA_POSTED=dir     each file moved into dir once all of it is posted\n"
    "  VELMORA_ATTACH_DIR=dir\n"
    "                         the attachment folder for files of ATTACH: lines\n"
    "  VELMORA_DRYRUN=1       post nothing: print what would be posted\n"
    "  VELMORA_CHARSET=utf-8  text and names in UTF-8, converted to code page 437\n"
    "  VELMORA_EXTENDED=yes   15.x extended headers without an .IDX too (no: never)\n"
    "  VELMORA_RETURN_RECEIPT=yes\n"
    "                         receiver-only messages ask for a return receipt\n"
    "  VELMORA_DRIVES=C=dir   DOS drive letters to Linux folders: C=/srv/pcb/c\n"
    "  NO_COLOR=1             monochrome screen, as -m\n"
    "  TERM=dumb              no screen, as with output redirected (not on Windows)\n"
    "  RNETCONF, CONFINFO, CNAMES\n"
    "                         the conference tables of the note above\n"
    "\n";

// A missing answer file ends the run with code 0 and tells so on standard output, unlike the other
// missing files here, which give an error code and a line on standard error. An answer path that
// is too long is a different case, with code 11.
const std::string kAnswerMissing = "ANSWERx file not found.  ERRORLEVEL==0 returned\n\n";

// The rows fill these members by position. `args` and `env` have the same type, and so do `out`
// and `err`, so two values in the wrong order still compile; a new member is best added at the
// end.
struct Case {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int code;
  std::string out;
  std::string err;
};

// All cases share one directory, which works because each is expected to end before anything is
// posted or changed. A case that did post would alter MSGS for the rows behind it and needs a
// directory of its own.
TEST(FrontSettings, RunsThatEndBeforeTheScreen) {
  ScratchDir dir;
  // An empty file is enough for a base here: the runs have to find it, and they end before a
  // message is written to it.
  dir.write("MSGS", "");
  // An input file that exists, so that a row expecting another code is not ended by "Nothing to
  // do!" for lack of input.
  dir.write("NEWS.TXT", "news\r\n");
  dir.write("M?", "");  // a base name that holds a wildcard
  // Two names on one line, parted by a blank. Each is expected in a line of its own on standard
  // error, the wildcard as typed and without the line end.
  dir.write("LIST.LST", "NOFILE.TXT NOMATCH*.TXT\r\n");
  // SUB* matches the two directories made below and no file, so the list counts as one that names
  // nothing.
  dir.write("ONLYDIRS.LST", "SUB*\n");
  // The file can be read but yields no name, which is expected to be no error: the run with it
  // goes on to code 6. The rows with code 10 name a file that is not there or a directory.
  dir.write("PCBOARD.SYS", std::string(128, 'x'));
  // It also serves as a PCBOARD.SYS and as an @list that exist by name but cannot be read as
  // files, giving codes 10 and 2.
  std::filesystem::create_directory(dir.file("SUBDIR"));
  std::filesystem::create_directory(dir.file("SUBDIR2"));
  // One character over the limit of 79. No such file is made. With -q the code still tells the
  // length check from a missing file, since a missing answer file gives 0 and this gives 11; for
  // the base both give 4, and the next test makes the file to tell them apart.
  const std::string longBase = std::string(80, 'b');
  // Code 6 marks a run that accepted all its settings and its base and then had no file to post.
  // In "-help" with MSGS it shows that h, e, l and p were each taken as an option letter.
  const std::string six = exitMessage(6, "Nothing to do!");

  // For a bad letter the message holds the rest of the word from that letter on: "-pk3e" accepts p
  // and reports [k3e]. A word that begins with "--" is reported whole, and before files are looked
  // at: --force at the end still gives 8 although -uNOSUCH.SYS stands first. Other words are taken
  // in order, so NOBASE before -w gives 4 and not 8.
  const Case cases[] = {
      {"no words", {}, {}, 0, kUsage, ""},
      {"no words, whatever the environment", {}, {"VELMORA=-p"}, 0, kUsage, ""},
      {"help", {"help"}, {}, 0, kUsage, ""},
      {"HeLp after an option", {"-p", "HeLp", "-k"}, {}, 0, kUsage, ""},
      {"?", {"?"}, {}, 0, kUsage, ""},
      {"-?", {"-?"}, {}, 0, kUsage, ""},
      {"/?", {"/?"}, {}, 0, kUsage, ""},
      {"-p? in one word", {"-p?"}, {}, 0, kUsage, ""},
      {"HELP in the environment", {"MSGS"}, {"VELMORA=help"}, 0, kUsage, ""},
      {"-help is options, not the usage", {"-help", "MSGS"}, {}, 6, "", six},
      {"a lone dash does nothing", {"-", "/", "MSGS"}, {}, 6, "", six},
      {"--help", {"--help"}, {}, 0, kUsage, ""},
      {"--help after a base and a file", {"MSGS", "NEWS.TXT", "--help"}, {}, 0, kUsage, ""},
      {"--version", {"-p", "--version", "-k"}, {}, 0, "VELMORA 2.20\n", ""},
      {"--version in the environment", {"MSGS"}, {"VELMORA=--version"}, 0, "VELMORA 2.20\n", ""},
      {"-version is -v with a PCBOARD.SYS", {"-version"}, {}, 10, "",
       exitMessage(10, "Invalid PCBOARD.SYS file [ersion]")},

      // A word that begins with "--" is no cluster of option letters.
      {"--HELP", {"--HELP", "MSGS"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [--HELP]")},
      {"--version with a trailing blank", {"--version "}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--version]")},
      {"---help", {"---help", "MSGS"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [---help]")},
      {"--force", {"--force", "MSGS", "NEWS.TXT"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--force]")},
      {"--subject=Hello", {"MSGS", "NEWS.TXT", "--subject=Hello"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--subject=Hello]")},
      {"--to=JOHN_DOE", {"MSGS", "--to=JOHN_DOE", "NEWS.TXT"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--to=JOHN_DOE]")},
      {"--quiet", {"--quiet", "MSGS", "NEWS.TXT"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [--quiet]")},
      {"--verbose", {"MSGS", "NEWS.TXT", "--verbose"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--verbose]")},
      {"before any file is read", {"-uNOSUCH.SYS", "MSGS", "@NOLIST.LST", "NOFILE.TXT", "--force"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--force]")},
      {"after a blank in an option word", {"MSGS", "-p --force -e", "NEWS.TXT"}, {}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--force]")},
      {"in the environment", {"MSGS", "NEWS.TXT"}, {"VELMORA=--force"}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--force]")},
      {"after a blank in the environment", {"MSGS", "NEWS.TXT"}, {"VELMORA=-i --quiet"}, 8, kUsage,
       exitMessage(8, "Unknown command switch [--quiet]")},
      {"--help ends the run before a later one", {"--help", "--force"}, {}, 0, kUsage, ""},
      {"a subject's own dashes", {"MSGS", "-sWEEKLY --NEWS"}, {}, 6, "", six},
      {"a sender's own dashes in the environment", {"MSGS"}, {"VELMORA=-f--SYSOP-- -p"}, 6, "", six},

      {"unknown letter", {"-k"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [k]")},
      {"the rest of the word", {"-pk3e"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [k3e]")},
      {"a digit", {"-e1"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [1]")},
      {"an @ in an option word", {"-@LIST"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [@LIST]")},
      {"a trailing dash", {"-p-"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch []")},
      {"a double dash", {"--"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch [--]")},
      {"a trailing blank", {"-p ", "MSGS"}, {}, 8, kUsage, exitMessage(8, "Unknown command switch []")},
      {"a trailing blank in the environment", {"MSGS", "NEWS.TXT"}, {"VELMORA=-p -e "}, 8, kUsage,
       exitMessage(8, "Unknown command switch []")},
      {"words are taken in order", {"NOBASE", "-w"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [NOBASE]")},

      {"-u alone", {"-u"}, {}, 10, "", exitMessage(10, "Invalid PCBOARD.SYS file []")},
      {"-u missing", {"-uNOSUCH.SYS", "MSGS", "NEWS.TXT"}, {}, 10, "",
       exitMessage(10, "Invalid PCBOARD.SYS file [NOSUCH.SYS]")},
      {"-v a directory", {"-vSUBDIR"}, {}, 10, "", exitMessage(10, "Invalid PCBOARD.SYS file [SUBDIR]")},
      {"-v in upper case", {"-VNOSUCH.SYS"}, {}, 10, "", exitMessage(10, "Invalid PCBOARD.SYS file [NOSUCH.SYS]")},
      {"-u with a blank in the environment", {"MSGS"}, {"VELMORA=-uPCBOARD.SYS "}, 10, "",
       exitMessage(10, "Invalid PCBOARD.SYS file [PCBOARD.SYS ]")},
      {"a PCBOARD.SYS without a name is no error", {"-uPCBOARD.SYS", "MSGS"}, {}, 6, "", six},

      {"-q alone", {"-q", "MSGS", "NEWS.TXT"}, {}, 0, kAnswerMissing, ""},
      {"-q missing", {"MSGS", "-qANSWER9"}, {}, 0, kAnswerMissing, ""},
      {"-q too long for its field is refused, not cut", {"-q" + longBase}, {}, 11, "",
       exitMessage(11, "Error accessing ANSWERx [" + longBase + "]")},

      {"a base that is not there", {"NOBASE", "NEWS.TXT"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [NOBASE]")},
      {"abc is no conference", {"abc"}, {}, 4, "", exitMessage(4, "Error accessing Messagebase [abc]")},
      {"a wildcard base that matches", {"MS*", "NEWS.TXT"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [MS*]")},
      {"an existing base named with a wildcard", {"M?", "NEWS.TXT"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [M?]")},
      {"an @list first is the base", {"@LIST.LST", "NEWS.TXT"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [@LIST.LST]")},
      {"a file first is the base", {"NEWS.TXT"}, {}, 6, "", six},
      {"the environment word is the base", {"MSGS", "NEWS.TXT"}, {"VELMORA=NOBASE"}, 4, "",
       exitMessage(4, "Error accessing Messagebase [NOBASE]")},
      {"a base path too long is refused, not cut", {longBase}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [" + longBase + "]")},
      {"an empty first name word", {""}, {}, 4, "", exitMessage(4, "Error accessing Messagebase []")},

      {"nothing to do", {"MSGS"}, {}, 6, "", six},
      {"a specification that matches nothing", {"MSGS", "NOMATCH*.TXT", "NOFILE.TXT"}, {}, 6, "",
       "VELMORA: no file matches [NOMATCH*.TXT]\nVELMORA: no file matches [NOFILE.TXT]\n" + six},
      {"directories are not files", {"MSGS", "SUB*"}, {}, 6, "", "VELMORA: no file matches [SUB*]\n" + six},
      {"a list whose names match nothing", {"MSGS", "@LIST.LST", "@ONLYDIRS.LST"}, {}, 6, "",
       "VELMORA: no file matches [NOFILE.TXT]\nVELMORA: no file matches [NOMATCH*.TXT]\n"
       "VELMORA: no file matches [SUB*]\n" + six},
      {"one line per name that matches nothing, the run goes on",
       {"MSGS", "NEWS.TXT", "NOFILE.TXT", "NEWS.TXT", "NO*.DOC", "-tX", "/?"}, {}, 0, kUsage,
       "VELMORA: no file matches [NOFILE.TXT]\nVELMORA: no file matches [NO*.DOC]\n"},
      {"a list that is not there", {"MSGS", "NEWS.TXT", "@NOLIST.LST"}, {}, 2, "",
       exitMessage(2, "Error accessing @LIST file [NOLIST.LST]")},
      {"a list that cannot be opened", {"MSGS", "@SUBDIR"}, {}, 2, "",
       exitMessage(2, "Error accessing @LIST file [SUBDIR]")},
      {"a lone @", {"MSGS", "@"}, {}, 2, "", exitMessage(2, "Error accessing @LIST file []")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The scratch directory is the working directory, as the rows name their files without a path.
    RunResult r = runVelmora(c.args, {c.env, dir.path(), ""});
    // These checks do not stop the test, so a failing row shows its code and both outputs together
    // and the rows behind it still run.
    EXPECT_EQ(c.code, r.exitCode);
    EXPECT_EQ(c.out, r.out);
    // The whole of standard error is compared, which also fixes the order: the lines for names
    // that match nothing come first, in the order the names were given, and the final error comes
    // last.
    EXPECT_EQ(c.err, r.err);
  }
}

// Every path over 79 characters is refused, never cut, with the code of its
// file and the path as typed in the message; the files are there, so only
// the length can refuse them. 79 characters are taken.
TEST(FrontSettings, PathsOver79CharactersEndWithTheCodeOfTheirFile) {
  ScratchDir dir;
  // MSGS and NEWS.TXT are the short, valid partners of the long paths, so that one word at a time
  // is over the limit.
  dir.write("MSGS", "");
  dir.write("NEWS.TXT", "news\n");
  // A path of `length` characters to `name` in a folder of its own.
  // The folder's characters are `letter`, one byte or a UTF-8 character of
  // several, which counts as one.
  auto pathOf = [&](std::size_t length, const std::string& name, const std::string& bytes,
                    const std::string& letter = "d") {
    std::string folder;
    // The loop adds length - name.size() - 1 letters, the 1 being the slash. For 79 characters to
    // PCBOARD.SYS that is 67 letters: 67 + 1 + 11 = 79. `length` has to be at least name.size() +
    // 2, or the folder is empty and the result begins with a slash.
    for (std::size_t i = name.size() + 1; i < length; ++i) folder += letter;
    // A folder that is there already is no error. That is needed: at 80 characters L.LST and T.TXT
    // have names of the same length and share the folder of 74 letters.
    std::filesystem::create_directories(dir.file(folder));
    dir.write(folder + "/" + name, bytes);
    // The path is returned relative to the scratch directory. With that directory in front it
    // would be longer than the length asked for.
    return folder + "/" + name;
  };
  // 128 blanks make a file without a name in it, which is no error, so the run with 79 characters
  // can reach code 6.
  const std::string sys79 = pathOf(79, "PCBOARD.SYS", std::string(128, ' '));
  const std::string sys80 = pathOf(80, "PCBOARD.SYS", std::string(128, ' '));
  // The list names a file that does not exist on purpose: the "no file matches" line on standard
  // error proves that the list was opened and read.
  const std::string list79 = pathOf(79, "L.LST", "NOMATCH.TXT\n");
  // This list names a file that exists, so if the path were accepted the run would have something
  // to post and could not end with code 2.
  const std::string list80 = pathOf(80, "L.LST", "NEWS.TXT\n");
  // The letter takes two bytes in UTF-8, so this path has 79 characters but 73 * 2 + 6 = 152
  // bytes. That it is accepted shows that the limit counts characters and not bytes.
  const std::string cyrillic79 = pathOf(79, "L.LST", "NOMATCH.TXT\n", "\xD0\x96");
  const std::string cyrillic80 = pathOf(80, "L.LST", "NEWS.TXT\n", "\xD0\x96");
  const std::string base80 = pathOf(80, "MSGS", "");
  const std::string text80 = pathOf(80, "T.TXT", "text\n");
  // The file has to exist here, because a missing answer file would end the run with code 0
  // instead of 11.
  const std::string answer80 = pathOf(80, "ANSWER1", "From: A\n");
  // Both lengths are checked before they are used, since an error of one in pathOf would put the
  // two paths on the same side of the limit. Size in bytes is the number of characters here, as
  // the folder is made of one-byte letters.
  ASSERT_EQ(79u, sys79.size());
  ASSERT_EQ(80u, sys80.size());
  const std::string six = exitMessage(6, "Nothing to do!");

  // The code tells which kind of file was refused: 2 for a list, 4 for the base, 5 for an input
  // file, 10 for a PCBOARD.SYS and 11 for the answers. The rows with 79 characters end with 6, so
  // the limit is tested from both sides for lists and for -u.
  const Case cases[] = {
      {"an @list", {"MSGS", "@" + list80}, {}, 2, "",
       exitMessage(2, "Error accessing @LIST file [" + list80 + "]")},
      {"an @list of 79 characters", {"MSGS", "@" + list79}, {}, 6, "",
       "VELMORA: no file matches [NOMATCH.TXT]\n" + six},
      {"an @list of 79 UTF-8 characters", {"MSGS", "@" + cyrillic79}, {}, 6, "",
       "VELMORA: no file matches [NOMATCH.TXT]\n" + six},
      {"an @list of 80 UTF-8 characters", {"MSGS", "@" + cyrillic80}, {}, 2, "",
       exitMessage(2, "Error accessing @LIST file [" + cyrillic80 + "]")},
      {"the base", {base80, "NEWS.TXT"}, {}, 4, "",
       exitMessage(4, "Error accessing Messagebase [" + base80 + "]")},
      {"an input file", {"MSGS", text80}, {}, 5, "", exitMessage(5, "Error accessing file [" + text80 + "]")},
      {"-u", {"-u" + sys80, "MSGS", "NEWS.TXT"}, {}, 10, "",
       exitMessage(10, "Invalid PCBOARD.SYS file [" + sys80 + "]")},
      {"-v", {"MSGS", "-v" + sys80, "NEWS.TXT"}, {}, 10, "",
       exitMessage(10, "Invalid PCBOARD.SYS file [" + sys80 + "]")},
      {"-u of 79 characters", {"-u" + sys79, "MSGS"}, {}, 6, "", six},
      {"-q", {"-q" + answer80, "MSGS"}, {}, 11, "",
       exitMessage(11, "Error accessing ANSWERx [" + answer80 + "]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The long paths are relative, so they lead to their files only with the scratch directory as
    // the working directory.
    RunResult r = runVelmora(c.args, {c.env, dir.path(), ""});
    EXPECT_EQ(c.code, r.exitCode);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// An absolute host path begins with "/" as DOS options do; it is still a path.
TEST(FrontSettings, AbsolutePathsAreNameWords) {
  ScratchDir dir;
  std::string base = dir.write("MSGS", "");
  // Both words are full paths because no working directory is passed. The first one has to be
  // taken as the base and the second as an input file, while "/?" and a lone "/" in the first test
  // are options.
  RunResult r = runVelmora({"-e", base, dir.file("NOMATCH.TXT")});
  EXPECT_EQ(6, r.exitCode);
  // The complete path in the message shows that no part of it was used up as option letters. Code
  // 6 shows that the base in front was accepted.
  EXPECT_EQ("VELMORA: no file matches [" + dir.file("NOMATCH.TXT") + "]\n" +
                exitMessage(6, "Nothing to do!"),
            r.err);
  // The same for the base itself: a path that does not exist gives the message base error, not the
  // one for an unknown switch.
  r = runVelmora({dir.file("NOBASE")});
  EXPECT_EQ(exitMessage(4, "Error accessing Messagebase [" + dir.file("NOBASE") + "]"), r.err);
}

}  // namespace
}  // namespace velmora::testing
