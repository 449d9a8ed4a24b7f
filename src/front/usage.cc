/*
 * Prints the usage screen and the version line to standard output. printUsage writes the banner
 * and the syntax lines through printf, since they take the program's name and build strings, then
 * three fixed blocks through fputs with a blank line after each. Each block is one string joined
 * from adjacent literals, so every line in it has to carry its own line end.
 */
#include "front/usage.h"

#include <cstdio>

#include "core/identity.h"

namespace velmora {

namespace {

// Written verbatim: no placeholders, and sysops' batch files grep these lines.
constexpr const char kOptionsBlock[] =
    "Options:\n"
    "  -b = bios write    -p = Public message  \"-sTHIS SUBJECT\" = Msg SUBJECT\n"
    "  -m = monochrome    -r = Receiver Only   \"-fFIRST LAST\"   = Who FROM\n"
    "  -c = CGA snow      -e = ECHOflag ON     \"-tFIRST LAST\"   = Who TO\n"
    "  -d = use filedate  -l = ECHOflag OFF     -uPCBOARD.SYS   = use for FROM\n"
    "  -n = No TXT header -i = Id Tagline ON    -vPCBOARD.SYS   = use for TO\n"
    "  -h = TXT header ok -a = Alter low ASCII  -x# = max(1-9) or 0 msg limit\n"
    "  -z = fast insert   -g = Allow low ASCII  -j  = joint (ZIPM & CAP) source\n"
    "  -qd:/dir/ANSWERx (all other files will be considered CALLERx files!)\n";

// Its place is fixed by the text around it: the Syntax2 line speaks of the "note below" and the
// last entry of the environment block of the "note above", so it must be printed between the two.
constexpr const char kConferenceNote[] =
    "Syntax2 note: ## refers to the conference number in question.  If you want\n"
    "to be able to specify a conference number instead of the actual messagebase\n"
    "filename, a RNETCONF, CONFINFO, or CNAMES file and/or environment variable\n"
    "MUST be present in the current directory [file] and/or set [environment].\n";

// The variables a run reads, one line each; a long name stands on a line of
// its own, its text on the next.
constexpr const char kEnvironmentBlock[] =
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
    "                         the conference tables of the note above\n";

}  // namespace

// The banner, the syntax lines and the blocks build on each other's wording, so the order of the
// calls is part of the text.
void printUsage() {
  std::printf("\n%s %s %s  [%s]\n", kProgramName, kVersion, kTitle, kBuildDate);
  std::printf("%s\n", kCreditLine1);
  std::printf("%s\n\n", kCreditLine2);
  std::printf("Syntax1: %s [options...] d:/dir/msgbase [@list] [files...]\n", kProgramName);
  std::printf("Syntax2: %s [options...] ## [@list] [files...]   (see note below)\n", kProgramName);
  // The program's name serves here as the name of the environment variable too, while the
  // environment block spells VELMORA out; a change of kProgramName has to keep the two alike.
  std::printf("Environ: SET %s=[options...]  (commandline overrides environ)\n", kProgramName);
  // fputs does not interpret the text, so a percent sign added to a block prints as it stands. It
  // adds no line end either, hence the separate calls for the blank lines.
  std::fputs(kOptionsBlock, stdout);
  std::fputs("\n", stdout);
  std::fputs(kConferenceNote, stdout);
  std::fputs("\n", stdout);
  std::fputs(kEnvironmentBlock, stdout);
  std::fputs("\n", stdout);
}

// Uses the same two constants as the banner, so both always show the same version.
void printVersion() { std::printf("%s %s\n", kProgramName, kVersion); }

}  // namespace velmora
