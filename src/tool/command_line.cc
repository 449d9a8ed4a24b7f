// velmora-base's command line: the usage text, the options wherever they
// stand, the check of what each command takes, and the choice of command.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/identity.h"
#include "msgbase/format.h"
#include "platform/arguments.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tool/base_tool.h"

namespace velmora::tool {

namespace {

// The text repeats by hand what the code decides: the default of 4 is kDefaultIndexBlocks, the
// exit codes are the kTool constants, and the options of each command are the lists run gives to
// takes. Nothing ties them together, so a change there needs one here.
const char kUsage[] =
    "Usage: velmora-base COMMAND PATH [ARGS] [OPTIONS]\n"
    "Creates, lists, shows, checks and mends a PCBoard message base and its\n"
    "indexes: PATH.NDX (14.x) and PATH.IDX (15.x), found as the base is found.\n"
    "Options may stand anywhere on the line, a value after a blank or \"=\"\n"
    "(--from 40, --from=40); -- ends them.\n"
    "\n"
    "Commands:\n"
    "  create PATH [--index-blocks N] [--idx] [--no-ndx]\n"
    "                 a new empty base (high 0, low 1, no active messages; bytes\n"
    "                 12-15 hold 00 00 80 A0, the rest spaces, as the board's own\n"
    "                 bases do) and its indexes: PATH.NDX of N times 1024 zero\n"
    "                 entries (default 4, the size the board gives a conference of\n"
    "                 4 message blocks: match your conference's setting, or 0 for\n"
    "                 an index that grows as messages are posted); with --idx also\n"
    "                 an empty PATH.IDX (the board keeps it no longer than the\n"
    "                 messages), with --no-ndx no PATH.NDX; an existing base or\n"
    "                 index is never overwritten\n"
    "  list PATH [--from N] [--to-name NAME] [--last N] [--raw | --json]\n"
    "                 a heading, then one line per message: number, date, time,\n"
    "                 receiver, sender, subject and the flags (the status letter as\n"
    "                 stored: * private, space public, others the board's; E echo;\n"
    "                 K killed); \"no messages\" when none is listed. --from: numbers\n"
    "                 from N on; --to-name: to NAME (case of a-z ignored; the\n"
    "                 long name of a TO record counts too); --last: the last N\n"
    "                 of those\n"
    "  show PATH N[-M] [--raw | --json]\n"
    "                 message N (or N to M): its header fields and its text; a\n"
    "                 15.x message's extended headers too: the long receiver,\n"
    "                 sender and subject as the board shows them, byte 126 and\n"
    "                 each record (function, [status], text)\n"
    "  check PATH [--attach-dir DIR]\n"
    "                 whole blocks, message headers, numbers, extended headers\n"
    "                 against byte 126 and the blocks, and each index against\n"
    "                 the message headers and the other index; one line per\n"
    "                 problem. --attach-dir: the conference's attachment folder,\n"
    "                 where each ATTACH record's stored file should be (a\n"
    "                 warning for one that is not, or has another size, and for\n"
    "                 a stored name there that no message names)\n"
    "  kill PATH N... marks messages killed as the board does (active flag 0xE2,\n"
    "                 index entries negative, one active message less)\n"
    "  undelete PATH N...\n"
    "                 takes the kill back (active flag 0xE1, index entries\n"
    "                 positive, one active message more)\n"
    "  repair PATH [--apply]\n"
    "                 what a stopped posting or a damaged header left for the next\n"
    "                 posting to take back or to refuse: a stopped commit (its\n"
    "                 commit record PATH.VCR still in progress), a header set back\n"
    "                 over N whole messages (the next posting refuses the base), a\n"
    "                 cut last message; with --apply, under the lock, rolls the\n"
    "                 stopped commit back, announces the whole messages (high\n"
    "                 number and active count) or cuts the cut message off, and\n"
    "                 writes the files out to the disk before the unlock. A tail\n"
    "                 that is no message (zeros, a block count past the end) with\n"
    "                 whole indexed messages behind it is shown and left as it is,\n"
    "                 with what to do by hand\n"
    "  prune-journal FILE DAYS\n"
    "                 drops from the journal FILE (VELMORA_JOURNAL) the lines of\n"
    "                 messages dated more than DAYS days before today; lines\n"
    "                 without a date are kept. Safe beside running postings: the\n"
    "                 journal is locked while its new file takes its place\n"
    "  help, --help   this text\n"
    "  --version      the version\n"
    "\n"
    "kill and undelete hold the lock on bytes 16-21 of the base, as velmora does\n"
    "(30 retries a second apart when the board holds it), and write the base and\n"
    "its indexes out to the disk; they change nothing when one of the numbers is\n"
    "outside low..high, not in the base, or already in that state.\n"
    "\n"
    "Names and texts are code page 437, the board's character set. In a UTF-8\n"
    "locale list and show print them in UTF-8; otherwise, and with --raw, as\n"
    "the bytes the base holds. --json prints one object per message, in UTF-8,\n"
    "with the field names of velmora's receipt lines (receiver, sender and\n"
    "subject the whole values), the header's own 25-byte fields (headerReceiver,\n"
    "headerSender, headerSubject), byte 126 (extendedStatus) and the extended\n"
    "headers (extended: function, text, status).\n"
    "\n"
    "Exit codes: 0 ok (repair: nothing to repair, or repaired), 1 the base is\n"
    "inconsistent (check), the change is refused (kill, undelete) or there is\n"
    "something to repair (repair without --apply) or a tail it leaves (repair),\n"
    "2 usage or I/O error, or the base stayed locked.\n";

}  // namespace

// Returning the code lets a caller report and leave in one statement. The text goes through %s, so
// a percent sign in an option echoed from the command line is printed as it is.
int usageError(const char* text) {
  std::fprintf(stderr, "velmora-base: %s\n", text);
  std::fputs("Try velmora-base --help.\n", stderr);
  return kToolError;
}

// On failure *value keeps what it held, so a default set before the call survives. strtol skips
// leading blanks and takes a plus sign, so " 5" and "+5" count as 5.
bool parseCount(const char* text, long maximum, long* value) {
  // Without this test an empty text would pass as 0, since strtol then stops at once on the
  // closing zero byte.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // "40x" stops at the x, "abc" at its first letter, "-1" is negative, and a number too long for a
  // long sets errno; all of them are refused.
  if (errno != 0 || *end != '\0' || v < 0 || v > maximum) return false;
  *value = v;
  return true;
}


namespace {

// Refuses an option that is valid for another command instead of ignoring it, and reports the
// first such one in the order given. An empty list allows no options at all.
bool takes(const CommandLine& line, std::initializer_list<const char*> allowed, const std::string& command) {
  for (const std::string& option : line.options) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || option == a;
    if (!ok) {
      usageError((command + " does not take " + option).c_str());
      return false;
    }
  }
  return true;
}

// The option `word` (its value `value` where it takes one) set in `line`;
// the usage error's code 2 when it is no option or its value is wrong, 0
// otherwise.
int applyOption(const std::string& word, const char* value, CommandLine* line) {
  // For the options without a value, value is null here; the branches that read it rely on
  // parseCommandLine having supplied one.
  if (word == "--raw") {
    line->raw = true;
  } else if (word == "--json") {
    line->json = true;
  } else if (word == "--idx") {
    line->idx = true;
  } else if (word == "--no-ndx") {
    line->noNdx = true;
  } else if (word == "--apply") {
    line->apply = true;
  } else if (word == "--index-blocks") {
    // 4096 blocks are 16 MiB of index: far beyond any board's setup.
    if (!parseCount(value, 4096, &line->indexBlocks)) {
      return usageError("--index-blocks needs a number from 0 to 4096");
    }
  } else if (word == "--from" || word == "--last") {
    // parseCount gives no negative number, so the default -1 of last still means "not given" and
    // differs from --last 0. The limit is kMaxMessageNumber, but the message spells it out and has
    // to be kept in step.
    if (!parseCount(value, kMaxMessageNumber, word == "--from" ? &line->from : &line->last)) {
      return usageError((word + " needs a number from 0 to 999999").c_str());
    }
  } else if (word == "--to-name") {
    // The flag tells an empty name, as in --to-name=, from no --to-name at all.
    line->toNameGiven = true;
    line->toName = value;
  } else if (word == "--attach-dir") {
    if (!*value) return usageError("--attach-dir needs a folder");
    line->attachDir = value;
  } else {
    // The name arrives without its value, so --foo=3 is reported as --foo.
    return usageError(("unknown option " + word).c_str());
  }
  return 0;
}

// Sorts the arguments into words and options, left to right. False means the run is over and
// *status holds its exit code, which is 0 after --help or --version and 2 after an error. True
// leaves *status alone.
bool parseCommandLine(int argc, char** argv, CommandLine* line, int* status) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Anything shorter than three characters is no option, so "-h" and a single "-" become words,
    // and "--" is caught by the test inside. After "--" even a name such as "--odd" is taken as a
    // word.
    if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      if (word == "--") {
        optionsEnded = true;
      } else {
        line->words.push_back(word);
      }
      continue;
    }
    // Acts as soon as it is reached: "--help --bogus" prints the text, while "--bogus --help" ends
    // with the usage error.
    if (word == "--help") {
      std::fputs(kUsage, stdout);
      *status = kToolOk;
      return false;
    }
    if (word == "--version") {
      std::printf("velmora-base %s\n", kVersion);
      *status = kToolOk;
      return false;
    }
    // "--from=40" is "--from 40": the value after the first "=".
    std::size_t equals = word.find('=');
    // Declared outside the if below because value may point into it until applyOption has parsed
    // or copied the text.
    std::string inlineValue;
    bool valueInline = equals != std::string::npos;
    if (valueInline) {
      // The value has to be taken before the word is cut. As only the first "=" splits,
      // --to-name=A=B gives the name "A=B".
      inlineValue = word.substr(equals + 1);
      word.resize(equals);
    }
    // Stored after the cut, so takes can compare bare names whichever way the value was written.
    line->options.push_back(word);
    const char* value = nullptr;
    // An option whose value applyOption reads must be listed here too, or it would get a null
    // pointer there.
    if (word == "--index-blocks" || word == "--from" || word == "--last" || word == "--to-name" ||
        word == "--attach-dir") {
      if (valueInline) {
        value = inlineValue.c_str();
      } else if (i + 1 >= argc) {
        *status = usageError((word + " needs a value").c_str());
        return false;
      } else {
        // The next argument is the value whatever it looks like, and the step of i keeps it from
        // being read again as a word. "--from --raw" thus fails as a bad number, and "--to-name
        // --help" looks for the name "--help".
        value = argv[++i];
      }
    } else if (valueInline && (word == "--raw" || word == "--json" || word == "--idx" || word == "--no-ndx" ||
                               word == "--apply")) {
      *status = usageError((word + " takes no value").c_str());
      return false;
    }
    // An unknown option with an inline value passes both tests above and is refused here.
    if (int code = applyOption(word, value, line); code != 0) {
      *status = code;
      return false;
    }
  }
  return true;
}

// Checks what holds for all commands first, then picks the command. Each branch tests its options
// before its word count, so a command's function is called only with options it takes and a
// fitting number of words.
int run(int argc, char** argv) {
  CommandLine line;
  int status = kToolOk;
  if (!parseCommandLine(argc, argv, &line, &status)) return status;
  if (line.words.empty()) return usageError("no command given");
  std::string command = line.words[0];
  // "-h" arrives as a word because it is too short for an option. Help has to be answered before
  // the test for a path, which it does not need.
  if (command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return kToolOk;
  }
  if (line.words.size() < 2) return usageError("no message base path given");
  const std::string& path = line.words[1];
  // Counts the words after command and path: "show BASE 5" gives 1. The size is unsigned, so the
  // test for two words must come first or the subtraction would wrap round.
  std::size_t args = line.words.size() - 2;
  // Stands before the choice of command, so "check BASE --raw --json" gets this message and not
  // the one from takes.
  if (line.raw && line.json) return usageError("--raw and --json do not go together");
  if (command == "create") {
    if (!takes(line, {"--index-blocks", "--idx", "--no-ndx"}, command)) return kToolError;
    if (args != 0) return usageError("create takes PATH [--index-blocks N] [--idx] [--no-ndx]");
    if (line.noNdx && !line.idx) return usageError("create --no-ndx needs --idx: a base needs an index");
    // The value cannot tell: --index-blocks 4 equals the default. Only the list of given options
    // shows that it was typed.
    bool blocksGiven = std::find(line.options.begin(), line.options.end(), "--index-blocks") != line.options.end();
    if (line.noNdx && blocksGiven) return usageError("--index-blocks sizes the .NDX, which --no-ndx leaves out");
    // The last argument says whether to make the .NDX, hence the negation: "create BASE --idx
    // --no-ndx" passes true, then false.
    return create(path, line.indexBlocks, line.idx, !line.noNdx);
  }
  if (command == "list") {
    if (!takes(line, {"--raw", "--json", "--from", "--to-name", "--last"}, command)) return kToolError;
    if (args != 0) return usageError("list takes PATH and options only");
    return list(path, line);
  }
  if (command == "show") {
    if (!takes(line, {"--raw", "--json"}, command)) return kToolError;
    // A range is one word, "5-9"; written with blanks around the dash it counts as three and is
    // refused. Splitting it is left to show.
    if (args != 1) return usageError("show needs a message number N or a range N-M");
    return show(path, line.words[2], line);
  }
  if (command == "check") {
    if (!takes(line, {"--attach-dir"}, command)) return kToolError;
    if (args != 0) return usageError("check takes PATH [--attach-dir DIR]");
    return check(path, line);
  }
  if (command == "repair") {
    if (!takes(line, {"--apply"}, command)) return kToolError;
    if (args != 0) return usageError("repair takes PATH [--apply]");
    return repair(path, line.apply);
  }
  if (command == "kill" || command == "undelete") {
    if (!takes(line, {}, command)) return kToolError;
    if (args == 0) return usageError((command + " needs message numbers").c_str());
    // Skips command and path and hands the numbers on as text, still unparsed. The comparison
    // after it is what separates kill from undelete.
    return changeKilled(path, std::vector<std::string>(line.words.begin() + 2, line.words.end()),
                        command == "kill");
  }
  if (command == "prune-journal") {
    if (!takes(line, {}, command)) return kToolError;
    if (args != 1) return usageError("prune-journal takes FILE DAYS");
    // Here the second word is the journal file and not a message base.
    return pruneJournalFile(path, line.words[2]);
  }
  // A lone unknown word does not get this far; it is answered with the missing path above.
  return usageError(("unknown command or arguments: " + command).c_str());
}

// What a command printed must have arrived: a listing or a check lost on
// the way (a full disk, /dev/full) is an I/O error, not a success.
int endWithOutput(int code) {
  // Cleared so that an error number left by the command is not reported as the reason for a failed
  // flush.
  errno = 0;
  // The flush catches text still in the buffer, ferror a write that failed earlier. In the second
  // case errno may be 0, and EIO is named instead. A failure replaces the command's own code, so a
  // check that found problems ends with 2, not 1.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "velmora-base: standard output: %s\n",
               systemErrorText(errno != 0 ? errno : EIO));
  return kToolError;
}

}  // namespace

int runBaseTool(int argc, char** argv) {
  // Gets both by address, so it has to come before run, which parses whatever they then hold.
  takeUtf8Arguments(&argc, &argv);
  // Before any file is opened: a closed descriptor 1 or 2 would be handed to
  // a base or its index, and the listing or a message written into it.
  if (!openStandardDescriptors()) return kToolError;
  ignoreFileSizeSignal();
  // run finishes before the output is tested, and as it returns its code instead of exiting, the
  // help text and usage errors pass through the same test.
  return endWithOutput(run(argc, argv));
}

}  // namespace velmora::tool
