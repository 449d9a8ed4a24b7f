#include "front/settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/draft.h"
#include "core/exit.h"
#include "core/failure.h"
#include "core/identity.h"
#include "core/run_settings.h"
#include "front/conference.h"
#include "front/run_environment.h"
#include "front/usage.h"
#include "msgbase/commit_record.h"
#include "msgbase/journal.h"
#include "platform/arguments.h"
#include "platform/charset.h"
#include "platform/dos_path.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/spooled_input.h"
#include "platform/text_case.h"
#include "platform/wildcard.h"

namespace velmora {

namespace {

constexpr int kNameFieldSize = kNameLength + 1;
constexpr int kPathFieldSize = kPathLength + 1;

// Why a path is refused when it is over 79 characters.
const char kTooLong[] = "path longer than 79 characters";

// Every path of the run holds 79 characters, as on the board, counted as
// the board counts them: a UTF-8 character is one, as its code page 437
// byte would be. A longer one is refused as typed, never cut.
bool tooLongForTheBoard(const char* path) {
  return codePage437Length(path) > static_cast<std::size_t>(kPathLength) ||
         std::strlen(path) >= static_cast<std::size_t>(kPathFieldBytes);
}

// The end of the run without an error: the usage text was asked for, or
// there is no answer file.
const Failure kStop{kExitNormal, ""};

// A name option's argument: "_" stands for a blank (a blank would end the
// command line word), upper case for the names, case kept for the subject.
// With VELMORA_CHARSET=utf-8 (`utf8`) it is converted to code page 437
// first, so the cut counts the board's characters and never halves one; a
// no-break space (0xFF in the code page) becomes a blank, as the text's
// cleaning makes it in a TO: line, or the name would match no caller's.
// Cut to the field's `width`, as every name field is: the longest value an
// extended header carries, cut to 25 once the run knows that the base gets
// none.
void setNameField(char* field, const char* argument, bool toUpper, int width, bool utf8) {
  std::string converted;
  if (utf8) {
    converted = nameInCodePage437(argument);
    argument = converted.c_str();
  }
  int length = 0;
  for (; argument[length] && length < width; ++length) {
    char c = argument[length] == '_' ? ' ' : argument[length];
    field[length] = toUpper ? upperAscii(c) : c;
  }
  field[length] = '\0';
}

// -u and -v: the caller's name from PCBOARD.SYS, when the board wrote one.
Status readPcboardSys(const char* path, char* field) {
  // Every path of the run holds 79 characters, as on the board; a longer
  // one is refused as typed, like the base, -q and input file paths.
  if (tooLongForTheBoard(path)) return Failure{kExitPcboardSys, path, kTooLong};
  if (!pathExists(path)) return Failure{kExitPcboardSys, path, systemErrorText(ENOENT)};
  // Only a regular file: a FIFO in its place would hold the run up forever.
  OsResult<FileHandle> file = openRegularReadOnly(path);
  if (!file.ok()) return Failure{kExitPcboardSys, path, file.text()};
  unsigned char record[kPcboardSysReadSize] = {};
  long got = readFile(file, record, sizeof record);
  closeFile(file);
  if (got < 0) got = 0;
  // A short file gives only the bytes it holds.
  std::size_t present = static_cast<std::size_t>(got);
  if (present <= kPcboardSysNameOffset) return Status();
  unsigned char first = record[kPcboardSysNameOffset];
  if (first < 'A' || first > 'Z') return Status();
  std::size_t end = kPcboardSysNameOffset + kPcboardSysNameLength;
  if (end > present) end = present;
  int length = 0;
  for (std::size_t at = kPcboardSysNameOffset; at < end && record[at] != 0; ++at) {
    field[length++] = static_cast<char>(record[at]);
  }
  field[length] = '\0';
  return Status();
}

// -q: answer mode, when the answer file is there.
Status setAnswerFile(RunSettings& settings, const char* argument) {
  // A cut path could name some other answer file; refuse it instead.
  if (tooLongForTheBoard(argument)) return Failure{kExitAnswerFile, argument, kTooLong};
  copyField(settings.answerFilePath, kPathFieldBytes, argument);
  if (!pathExists(settings.answerFilePath)) {
    std::fputs("ANSWERx file not found.  ERRORLEVEL==0 returned\n", stdout);
    std::fputs("\n", stdout);
    return kStop;
  }
  settings.inputMode = InputMode::kAnswer;
  return Status();
}

Failure unknownSwitch(const char* rest) {
  printUsage();
  return Failure{kExitUnknownSwitch, rest};
}

Status parseOptionWord(RunSettings& settings, const char* word) {
  const char* at = word + 1;
  while (*at) {
    while (*at == ' ' || *at == '-' || *at == '/') ++at;
    // A letter was due and the word ended: -p- and a trailing blank are
    // unknown switches with nothing to show.
    if (!*at) return unknownSwitch(at);
    const char* argument = at + 1;
    switch (lowerAscii(*at)) {
      case '?':
        printUsage();
        return kStop;
      case 'a': settings.alterLowAscii = true; break;
      case 'b':
        settings.biosWrite = true;
        settings.cgaSnow = false;
        break;
      case 'c':
        // The wait for a CGA's retrace: a terminal is never a CGA, so the
        // letter is taken and changes nothing.
        break;
      case 'd': settings.useFileDate = true; break;
      case 'e': settings.echo = true; break;
      case 'g': settings.alterLowAscii = false; break;
      case 'h': settings.txtHeader = true; break;
      case 'i': settings.idTagline = true; break;
      case 'j':
        // Answer mode reads no input files: -q stands however the two come.
        if (settings.inputMode != InputMode::kAnswer) settings.inputMode = InputMode::kCapture;
        break;
      case 'l': settings.echo = false; break;
      case 'm': settings.monochrome = true; break;
      case 'n': settings.txtHeader = false; break;
      case 'p': settings.receiverOnly = false; break;
      case 'r': settings.receiverOnly = true; break;
      case 'z': settings.fastInsert = true; break;
      // These take the rest of the word, blanks included, and end it.
      case 'f': setNameField(settings.sender, argument, true, kLongNameLength, settings.utf8Text); return Status();
      case 's':
        setNameField(settings.subject, argument, false, kLongSubjectLength, settings.utf8Text);
        settings.subjectFromFileName = false;
        return Status();
      case 't': setNameField(settings.receiver, argument, true, kLongNameLength, settings.utf8Text); return Status();
      case 'q': return setAnswerFile(settings, argument);
      case 'u': return readPcboardSys(argument, settings.sender);
      case 'v': return readPcboardSys(argument, settings.receiver);
      case 'x':
        // Exactly one character: a digit is the limit, anything else (or
        // nothing) is 9.
        if (!*argument) {
          settings.messageLimit = 9;
          return Status();
        }
        settings.messageLimit =
            (*argument >= '0' && *argument <= '9') ? static_cast<std::uint16_t>(*argument - '0') : 9;
        at = argument + 1;
        continue;
      default: return unknownSwitch(at);
    }
    ++at;
  }
  return Status();
}

// The first name word: a path, or a conference number standing for one.
Status setMessageBase(RunSettings& settings, const char* word) {
  // A cut path could name another existing base and messages would land
  // there; a word too long for the field is refused as it was typed.
  if (tooLongForTheBoard(word)) return Failure{kExitMessageBase, word, kTooLong};
  // Windows drops a trailing dot or blank and would open another file than
  // the one named ("W." opens W, without its indexes "W..NDX"): refused as
  // a base that is not there, as on Linux.
  if (!keepsItsName(word)) return Failure{kExitMessageBase, word, "Windows would drop the trailing dot or blank"};
  copyField(settings.messageBasePath, kPathFieldBytes, word);
  if (!pathExists(settings.messageBasePath)) {
    // Conference numbers are 16-bit; a larger number names no conference
    // and the word stays as typed for the error message.
    std::uint32_t number = 0;
    bool fits = true;
    for (const char* d = word; *d >= '0' && *d <= '9'; ++d) {
      number = number * 10 + static_cast<std::uint32_t>(*d - '0');
      if (number > 65535) {
        fits = false;
        break;
      }
    }
    if (fits && (number != 0 || word[0] == '0')) {
      settings.conference = lookupConference(number, settings.messageBasePath);
    }
  }
  if (!pathExists(settings.messageBasePath)) {
    return Failure{kExitMessageBase, settings.messageBasePath, systemErrorText(ENOENT)};
  }
  if (hasWildcard(settings.messageBasePath)) {
    return Failure{kExitMessageBase, settings.messageBasePath, "a wildcard names no one base"};
  }
  return Status();
}

// The run's own files, by identity (ownFilePaths). A wildcard that matches
// one of them (by any name) passes it over.
void noteOwnFiles(FileList& files, const char* basePath) {
  files.ownFileCount = 0;
  constexpr int kRoom = static_cast<int>(sizeof files.ownFiles / sizeof files.ownFiles[0]);
  for (const std::string& path : ownFilePaths(basePath)) {
    FileKey key;
    if (files.ownFileCount < kRoom && fileKeyOf(path.c_str(), &key)) files.ownFiles[files.ownFileCount++] = key;
  }
}

// The most bytes of an @list: far more than any list of names a sysop
// keeps.
constexpr std::size_t kMaxListBytes = std::size_t{16} << 20;

// The text of an @list up to its end or a Ctrl-Z (it is read as a text
// stream), in UTF-8: without a leading UTF-8 byte order mark; from UTF-16
// where a UTF-16 one begins it (PowerShell writes lists so); and a list
// that is not UTF-8 was written in the console's code page (charset.h).
Result<std::string> readListText(const char* name) {
  OsResult<FileHandle> file = openReadOnly(name);
  if (!file.ok()) return Failure{kExitListFile, name, file.text()};
  std::string text;
  char block[4096];
  for (;;) {
    OsResult<long> got = readFile(file, block, sizeof block);
    if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxListBytes) {
      closeFile(file);
      if (got >= 0) return Failure{kExitListFile, name, "longer than 16 MiB"};
      return Failure{kExitListFile, name, got.text()};
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  closeFile(file);
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
    text = utf16TextToUtf8(text.substr(2), text[0] == '\xFE');
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }
  std::size_t stop = text.find('\x1A');
  if (stop != std::string::npos) text.resize(stop);
  if (!isUtf8Text(text)) text = consoleTextToUtf8(text);
  return text;
}

// An @list: names separated by blanks, tabs and line ends. A name in double
// quotes may hold blanks ("C:\My Reports\DAILY.TXT"); the quotes are no
// part of it, and a line end ends a quote left open. Every name is a file
// specification; none is an option, the message base or a further list.
Status readListFile(FileList& files, const char* name) {
  if (tooLongForTheBoard(name)) return Failure{kExitListFile, name, kTooLong};
  if (!pathExists(name)) return Failure{kExitListFile, name, systemErrorText(ENOENT)};
  // A list that is a stream (a FIFO, /dev/stdin) is read as the input
  // streams are, waiting for its bytes only as long as no stop signal comes.
  OsResult<SpoolResult> spooled = spoolStream(name);
  switch (spooled.value()) {
    case SpoolResult::kStopped: return Failure{kExitUserAbort, ""};
    case SpoolResult::kTooLarge: return Failure{kExitListFile, name, systemErrorText(EFBIG)};
    case SpoolResult::kReadFailed:
      return Failure{kExitListFile, name, OsStatus::failed(spooled.error()).text()};
    case SpoolResult::kSpooled:
    case SpoolResult::kOrdinaryFile:
    case SpoolResult::kNotAStream: break;
  }
  Result<std::string> text = readListText(name);
  VELMORA_TRY(text);
  std::string token;
  bool quoted = false;
  bool any = false;  // a token was begun, if only by quotes
  auto endToken = [&]() -> Status {
    quoted = false;
    // A token too long for any host path names no file, like any other
    // specification that matches nothing.
    bool fits = token.size() < kHostPathSize;
    std::string spec = std::move(token);
    token.clear();
    bool begun = any;
    any = false;
    if (!begun || spec.empty() || !fits) return Status();
    return addFileSpec(files, spec.c_str());
  };
  for (char c : text.value()) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '\r' || c == '\n' || (!quoted && (c == ' ' || c == '\t'))) {
      VELMORA_TRY(endToken());
    } else {
      token += c;
      any = true;
    }
  }
  return endToken();
}

Status parseNameWord(RunSettings& settings, FileList& files, const char* word) {
  if (!settings.messageBasePath[0]) {
    VELMORA_TRY(setMessageBase(settings, word));
    noteOwnFiles(files, settings.messageBasePath);
    return Status();
  }
  if (word[0] == '@') return readListFile(files, word + 1);
  return addFileSpec(files, word);
}

// On this host an absolute path begins with "/" as DOS options do. A word
// whose first component is an existing directory ("/srv/pcb/MSGS") is a
// path: read as options, its letters would quietly turn a path into a
// subject and shift the message base onto the next name word. A bare
// "/sNEWS" or "/srv" stays an option word.
bool isHostPath(const char* word) {
  if (word[0] != '/') return false;
  const char* slash = std::strchr(word + 1, '/');
  if (!slash || slash == word + 1) return false;
  std::size_t length = static_cast<std::size_t>(slash - word);
  char first[kHostPathSize];
  if (length >= sizeof first) return false;
  std::memcpy(first, word, length);
  first[length] = '\0';
  return isDirectory(first);
}

// "//server/share/MSGS" and "//?/C:/PCB/MSGS" are paths, on the command
// line as in an @list; no option word begins with two slashes.
bool isOptionWord(const char* word) {
  bool twoSlashes = word[0] == '/' && word[1] == '/';
  return (word[0] == '-' || word[0] == '/') && !twoSlashes && !isHostPath(word);
}

// The two long words the program knows, exactly as written.
bool isLongWordKnown(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "--version") == 0;
}

// Where an option word holds a long option ("--force", "--subject=Hello"):
// a part of it between blanks that begins with "--", looked for where the
// option letters would be read. Its letters would be taken one by one
// ("--force" as -f with the sender "ORCE"), and no one writes that meaning
// it; the part is refused instead. The letters that take the rest of the
// word end the look, as they end the word. Null when there is none.
const char* longOptionIn(const char* word) {
  const char* at = word;
  while (*at) {
    bool partStart = at == word || at[-1] == ' ';
    if (partStart && at[0] == '-' && at[1] == '-') return at;
    if (*at == ' ' || *at == '-' || *at == '/') {
      ++at;
      continue;
    }
    char letter = lowerAscii(*at);
    if (std::strchr("fstquv", letter)) return nullptr;
    if (letter == 'x' && at[1]) ++at;
    ++at;
  }
  return nullptr;
}

// Every word is looked at before any is used: a long option ends the run
// with code 8 before a file is read (an @list, PCBOARD.SYS) or anything is
// posted. Up to the first --help or --version, which end the run first.
Status refuseLongOptions(const char* environmentWord, int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const char* word = i == 0 ? environmentWord : argv[i];
    if (!word || !word[0]) continue;
    if (isLongWordKnown(word)) return Status();
    if (!isOptionWord(word)) continue;
    const char* part = longOptionIn(word);
    if (!part) continue;
    std::size_t length = std::strcspn(part, " ");
    printUsage();
    return Failure{kExitUnknownSwitch, std::string(part, length)};
  }
  return Status();
}

Status parseWord(RunSettings& settings, FileList& files, const char* word) {
  if (equalsIgnoringCase(word, "HELP") || std::strcmp(word, "?") == 0) {
    printUsage();
    return kStop;
  }
  // Only these two words, exactly; -help keeps its letters, and --HELP,
  // like every other word that begins with "--", is refused before the
  // words are read.
  if (std::strcmp(word, "--help") == 0) {
    printUsage();
    return kStop;
  }
  if (std::strcmp(word, "--version") == 0) {
    printVersion();
    return kStop;
  }
  if (isOptionWord(word)) return parseOptionWord(settings, word);
  return parseNameWord(settings, files, word);
}

struct FoundFiles {
  FileList& files;         ///< where the files found are listed
  const char* directory;  ///< the drive and directory as the file specification wrote them
  std::size_t directoryLength;
  Status status;    ///< the first failure; the files found after it are not listed
  int matches = 0;  ///< files found, listed or not
};

void listFoundFile(const char* name, void* context) {
  FoundFiles* found = static_cast<FoundFiles*>(context);
  ++found->matches;
  if (!found->status.ok()) return;
  std::size_t nameLength = std::strlen(name);
  std::size_t length = found->directoryLength + nameLength;
  char path[kHostPathSize];
  if (length >= sizeof path) return;
  std::memcpy(path, found->directory, found->directoryLength);
  std::memcpy(path + found->directoryLength, name, nameLength + 1);
  // Beyond what a run takes: counted and named, for the next run.
  if (found->files.fileCount >= kFileListMax) {
    ++found->files.leftCount;
    if (found->files.leftNames.size() < kMaxLeftNames) found->files.leftNames.emplace_back(path);
    return;
  }
  // An entry holds 79 characters; a cut path would name another file or
  // none, so a file that cannot be listed whole is reported.
  if (tooLongForTheBoard(path)) {
    found->status = Failure{kExitFile, path, kTooLong};
    return;
  }
  char* entry = found->files.entries[found->files.fileCount];
  std::memcpy(entry, path, length + 1);
  ++found->files.fileCount;
}

// Standard error is free: nothing is drawn while the settings are read.
// The run's log names the file name or wildcard too.
void warnNoFileMatches(FileList& files, const char* spec) {
  std::fprintf(stderr, "%s: no file matches [%s]\n", kProgramName, spec);
  files.unmatched.emplace_back(spec);
}

// A file the search matched and passed over: it counts as a match, and the
// line names it and why.
void warnPassedOver(const char* name, PassedOver why, void* context) {
  FoundFiles* found = static_cast<FoundFiles*>(context);
  ++found->matches;
  std::fprintf(stderr, "%s: skipped [%.*s%s]: %s\n", kProgramName,
               static_cast<int>(found->directoryLength), found->directory, name,
               why == PassedOver::kDeviceName
                   ? "Windows takes the name for a device"
                   : "the message base, an index, its commit record, the journal, the receipt file or the log");
}

}  // namespace

Status parseSettings(int argc, char** argv, RunSettings& settings, FileList& files) {
  settings = RunSettings{};
  files.fileCount = 0;
  files.ownFileCount = 0;
  files.unmatched.clear();
  files.leftCount = 0;
  files.leftNames.clear();
  if (argc < 2) {
    printUsage();
    return kStop;
  }
  // The names of -t, -f and -s are converted as they are read; the
  // environment's reading refuses a value the variable does not know.
  settings.utf8Text = utf8TextAsked();
  // The environment word comes first, whole, so the command line overrides
  // it. DOS has no empty variable: SET VELMORA= removes it, and an empty
  // value counts as unset.
  // In UTF-8 as the command line is (on Windows the C library's copy is
  // in the ANSI code page).
  std::string environmentText;
  const char* environmentWord =
      utf8EnvironmentValue("VELMORA", &environmentText) ? environmentText.c_str() : nullptr;
  VELMORA_TRY(refuseLongOptions(environmentWord, argc, argv));
  if (environmentWord && environmentWord[0]) VELMORA_TRY(parseWord(settings, files, environmentWord));
  for (int i = 1; i < argc; ++i) VELMORA_TRY(parseWord(settings, files, argv[i]));

  if (files.fileCount == 0 && settings.inputMode != InputMode::kAnswer) return Failure{kExitNothingToDo, ""};
  if (!settings.receiver[0]) {
    copyField(settings.receiver, kNameFieldSize, settings.receiverOnly ? "SYSOP" : "ALL");
  }
  return Status();
}

namespace {

// A plain name of a regular file that exists as written, listed as the
// directory search lists it: its directory part and the name behind the
// last separator. False (the search decides) for a hidden name or a path
// that its parts would not give back as written.
bool listOrdinaryFile(FileList& files, const char* spec, Status* status) {
  const char* name = spec;
  for (const char* p = spec; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  if (name[0] == '.' || name[0] == '\0') return false;
  PathParts parts;
  splitPath(spec, &parts);
  std::size_t driveLength = std::strlen(parts.drive);
  std::size_t dirLength = std::strlen(parts.dir);
  std::size_t directoryLength = static_cast<std::size_t>(name - spec);
  if (driveLength + dirLength != directoryLength || std::strncmp(spec, parts.drive, driveLength) != 0 ||
      std::strncmp(spec + driveLength, parts.dir, dirLength) != 0) {
    return false;
  }
  FoundFiles found{files, spec, directoryLength, Status()};
  listFoundFile(name, &found);
  *status = found.status;
  return true;
}

}  // namespace

std::vector<std::string> ownFilePaths(const char* basePath) {
  std::string base = basePath;
  std::vector<std::string> paths = {base, base + ".NDX", base + ".IDX", base + kCommitRecordSuffix};
  for (const char* name : {"VELMORA_JOURNAL", "VELMORA_RECEIPT", "VELMORA_LOG"}) {
    const char* path = std::getenv(name);
    if (path && *path) paths.emplace_back(path);
  }
  // The journal's key table (and the new one put in its place), and the
  // journal a prune is writing, are the journal's too.
  if (const char* journal = std::getenv("VELMORA_JOURNAL"); journal && *journal) {
    paths.push_back(std::string(journal) + kJournalKeysSuffix);
    paths.push_back(std::string(journal) + kJournalKeysSuffix + ".new");
    paths.push_back(std::string(journal) + kJournalPruneSuffix);
  }
  return paths;
}

Status addFileSpec(FileList& files, const char* spec) {
  // A plain name of a FIFO or character device (/dev/stdin) is read now,
  // once, and listed as it was given; a wildcard finds ordinary files only.
  if (!hasWildcard(spec)) {
    FileKey key;
    switch (spoolStream(spec, &key).value()) {
      case SpoolResult::kSpooled: {
        FoundFiles whole{files, "", 0, Status()};
        listFoundFile(spec, &whole);
        return whole.status;
      }
      case SpoolResult::kOrdinaryFile:
        // The file the search would find, as it would hand it on, without
        // a second stat: its directory as written and its own name. One of
        // the run's own files goes to the search, which passes it over and
        // says so.
        if (isOneOfKeys(key, files.ownFiles, static_cast<std::size_t>(files.ownFileCount))) break;
        if (Status listed; listOrdinaryFile(files, spec, &listed)) return listed;
        break;
      case SpoolResult::kNotAStream: break;
      case SpoolResult::kStopped: return Failure{kExitUserAbort, ""};
      case SpoolResult::kTooLarge:
      case SpoolResult::kReadFailed: return Failure{kExitFile, spec};
    }
  }
  PathParts parts;
  splitPath(spec, &parts);
  char directory[kHostPathSize];
  std::size_t driveLength = std::strlen(parts.drive);
  std::size_t dirLength = std::strlen(parts.dir);
  if (driveLength + dirLength >= sizeof directory) {
    warnNoFileMatches(files, spec);
    return Status();
  }
  std::memcpy(directory, parts.drive, driveLength);
  std::memcpy(directory + driveLength, parts.dir, dirLength + 1);
  FoundFiles found{files, directory, driveLength + dirLength, Status()};
  SearchRules rules;
  rules.leaveOut = files.ownFiles;
  rules.leaveOutCount = static_cast<std::size_t>(files.ownFileCount);
  rules.passedOver = warnPassedOver;
  findFiles(spec, listFoundFile, &found, rules);
  // The exit code stays what it was; the line only shows a mistyped name.
  if (found.matches == 0) warnNoFileMatches(files, spec);
  return found.status;
}

void readTagline(RunSettings& settings) {
  const char* value = std::getenv("TAGLINE");
  copyField(settings.tagline, kPathFieldSize, value ? value : "");
}

}  // namespace velmora
