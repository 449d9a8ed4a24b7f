// velmora-base: creates, lists, shows, checks and mends a PCBoard message
// base and its indexes, through the same format code the writer uses.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/identity.h"
#include "msgbase/base_lock.h"
#include "msgbase/format.h"
#include "msgbase/idx_record.h"
#include "msgbase/inspect.h"
#include "msgbase/journal.h"
#include "msgbase/mbf.h"
#include "platform/arguments.h"
#include "platform/charset.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmora {
namespace {

// endWithOutput() can still turn either of the first two codes into kToolError when the output did
// not arrive.
constexpr int kToolOk = 0;
constexpr int kToolInconsistent = 1;
constexpr int kToolError = 2;

// The numbers in this text are typed in, not derived: a change to kDefaultIndexBlocks,
// kLockRetries or the exit codes has to be made here too.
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
    "                 from N on; --to-name: to NAME (case of a-z ignored); --last:\n"
    "                 the last N of those\n"
    "  show PATH N[-M] [--raw | --json]\n"
    "                 message N (or N to M): its header fields and its text\n"
    "  check PATH     whole blocks, message headers, numbers, and each index\n"
    "                 against the message headers and the other index; one line\n"
    "                 per problem\n"
    "  kill PATH N... marks messages killed as the board does (active flag 0xE2,\n"
    "                 index entries negative, one active message less)\n"
    "  undelete PATH N...\n"
    "                 takes the kill back (active flag 0xE1, index entries\n"
    "                 positive, one active message more)\n"
    "  prune-journal FILE DAYS\n"
    "                 drops from the journal FILE (VELMORA_JOURNAL) the lines of\n"
    "                 messages dated more than DAYS days before today; lines\n"
    "                 without a date are kept. Safe beside running postings: the\n"
    "                 journal is locked while its new file takes its place\n"
    "  --help         this text\n"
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
    "with the field names of velmora's receipt lines.\n"
    "\n"
    "Exit codes: 0 ok, 1 the base is inconsistent (check) or the change is\n"
    "refused (kill, undelete), 2 usage or I/O error, or the base stayed locked.\n";

// Gives back the exit code so that a caller can report and leave in one statement;
// parseCommandLine stores it in its status instead.
int usageError(const char* text) {
  std::fprintf(stderr, "velmora-base: %s\n", text);
  std::fputs("Try velmora-base --help.\n", stderr);
  return kToolError;
}

// Takes the whole text or nothing: null, empty, negative, too large or trailing characters ("40x")
// give false and leave `*value` as it was, so a default set before survives.
bool parseCount(const char* text, long maximum, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol reports an overflow only through errno and never clears it, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > maximum) return false;
  *value = v;
  return true;
}

// What the board keeps in bytes 12-15 of its BaseHeader: the MBF value
// -2^31.
const std::uint8_t kHeaderBytes12To15[] = {0x00, 0x00, 0x80, 0xA0};

/// The board gives a conference's .NDX room for 4 message blocks of 1024
/// entries unless its setup says otherwise.
constexpr long kDefaultIndexBlocks = 4;

// Works in three stages: look for existing files, create all the new ones, then fill and commit
// them. A failure in the later stages goes through undo, so a half-made base does not stay behind.
int create(const std::string& path, long indexBlocks, bool withIdx, bool withNdx) {
  std::string ndxPath = path + kIndexSuffix;
  std::string idxPath = path + kIdxSuffix;
  // All three names are checked, also an index that was not asked for: openForChange takes
  // whatever index lies beside a base, and an old one would describe other messages.
  for (const std::string& p : {path, ndxPath, idxPath}) {
    if (pathExists(p.c_str())) {
      std::fprintf(stderr, "velmora-base: %s exists already; nothing was written\n", p.c_str());
      return kToolError;
    }
  }
  std::uint8_t header[base_header::kSize];
  // The blanks go in first, since the fields below overwrite only their own bytes and the rest
  // must stay spaces.
  std::memset(header, ' ', sizeof header);
  longToMbf(0, header + base_header::kHigh);
  longToMbf(1, header + base_header::kLow);
  longToMbf(0, header + base_header::kActive);
  std::memcpy(header + base_header::kActive + kMbfSize, kHeaderBytes12To15, sizeof kHeaderBytes12To15);
  // One block is 1024 entries of four bytes, so the default of 4 blocks gives 4096 entries or 16
  // KiB of zeros. With 0 blocks the vector is empty and the .NDX stays an empty file.
  std::vector<std::uint8_t> ndx(static_cast<std::size_t>(indexBlocks) *
                                kIndexEntriesPerMessageBlock * kIndexEntrySize, 0);

  // Every file is made new; on any failure the ones made so far go again.
  struct Made {
    std::string path;
    FileHandle fd = kNoFile;
  };
  std::vector<Made> made;
  // Takes the error as a number, because the closing and removing below may change errno before a
  // caller could read it.
  auto undo = [&](const std::string& failedPath, int failure) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", failedPath.c_str(), systemErrorText(failure));
    for (Made& m : made) {
      // Closed before it is removed, since Windows does not as a rule remove a file that is still
      // open.
      closeFile(m.fd);
      removeFile(m.path.c_str());
    }
    return kToolError;
  };
  // The order is relied on below: made[0] is the base and, with withNdx, made[1] is the .NDX.
  // Another file may only be added behind them.
  std::vector<std::string> paths = {path};
  if (withNdx) paths.push_back(ndxPath);
  if (withIdx) paths.push_back(idxPath);
  for (const std::string& p : paths) {
    Made m;
    m.path = p;
    // Created new (O_EXCL), so an existing file is never touched.
    m.fd = createNewFile(p.c_str());
    // The path that failed is not in `made` yet, so undo leaves it alone; it may belong to a
    // program that created it after the check above.
    if (m.fd == kNoFile) return undo(p, errno);
    made.push_back(m);
  }
  // A short write need not set errno. Cleared here, a 0 afterwards means that no reason was given,
  // and a full disk is reported.
  errno = 0;
  if (writeAt(made[0].fd, 0, header, sizeof header) != static_cast<long>(sizeof header)) {
    return undo(path, errno ? errno : ENOSPC);
  }
  if (withNdx && !ndx.empty() &&
      writeAt(made[1].fd, 0, ndx.data(), ndx.size()) != static_cast<long>(ndx.size())) {
    return undo(ndxPath, errno ? errno : ENOSPC);
  }
  // Committed while everything can still be undone; only when each file is on the disk are they
  // closed and the base counts as made.
  for (Made& m : made) {
    if (!commitFile(m.fd)) return undo(m.path, errno);
  }
  for (Made& m : made) closeFile(m.fd);
  return kToolOk;
}

// Writes what the base holds, in the terminal's character set unless `raw`.
void printBaseText(const std::string& text, bool raw) {
  // With --raw, or where the terminal is not UTF-8, the bytes go out untouched, so a redirected
  // listing can hold exactly what the base holds.
  std::string shown = raw || !outputIsUtf8() ? text : codePage437TextToUtf8(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// Reports the failure itself, so callers only have to return their exit code. On true both outputs
// are filled from the same reading of the base.
bool load(const std::string& path, BaseSummary* summary, std::vector<MessageRecord>* messages) {
  std::string error;
  if (readMessageBase(path, summary, messages, &error)) return true;
  std::fprintf(stderr, "velmora-base: %s\n", error.c_str());
  return false;
}

// The settings of one command line: its words and its options.
struct CommandLine {
  // words[0] is the command and words[1] the path; what follows are the command's own arguments.
  std::vector<std::string> words;
  std::vector<std::string> options;  // every option given, for the check of what a command takes
  bool raw = false, json = false, idx = false, noNdx = false;
  long indexBlocks = kDefaultIndexBlocks;
  // -1 means that --last was not given. 0 is a real value and lists no message at all.
  long from = 0, last = -1;
  // Kept apart from the name, because an empty name is a filter of its own: it picks the messages
  // whose receiver is blank.
  bool toNameGiven = false;
  std::string toName;
};

// Options are recorded without their values, so "--from=40" is looked up as "--from". An empty
// `allowed` refuses every option.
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

// Names compared as the board stores them: a-z in upper case, no trailing
// blanks.
std::string nameKey(std::string name) {
  // Only a-z are changed; code page 437 letters above 127 stay as they are, which a locale's own
  // upper-casing might not leave so. "Sysop  " and "SYSOP" give the same key.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A name typed in a UTF-8 terminal, in code page 437 as the base holds it.
std::string typedName(const std::string& name) {
  if (!outputIsUtf8()) return name;
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  // The index moves on in both branches, by a whole character or by one byte, so damaged input
  // cannot stall the loop.
  for (std::size_t i = 0; i < name.size();) {
    std::size_t need = utf8SequenceLength(bytes[i]);
    // The length is compared with what is left before the bytes are looked at, so a character cut
    // off at the end is not read past it. Bytes that form no valid character are copied as they
    // are.
    if (need > 0 && i + need <= name.size() && isUtf8Character(bytes + i, need)) {
      char form[kMaxCodePage437Form];
      // One UTF-8 character may become several bytes, so the buffer has the longest form's size
      // and the returned length says how many to take.
      out.append(form, utf8ToCodePage437(bytes + i, need, form));
      i += need;
    } else {
      out += name[i++];
    }
  }
  return out;
}

// --from and --to-name choose first and --last counts among those chosen, so "--to-name X --last
// 3" gives the last three to X, not those to X among the last three.
int list(const std::string& path, const CommandLine& line) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  std::string toName = nameKey(typedName(line.toName));
  // Points into `messages`, which must therefore neither grow nor go while `chosen` is used.
  std::vector<const MessageRecord*> chosen;
  for (const MessageRecord& m : messages) {
    if (m.number < line.from) continue;
    if (line.toNameGiven && nameKey(m.receiver) != toName) continue;
    chosen.push_back(&m);
  }
  // With 10 chosen and --last 3 the first 7 go. The size test comes first, because with fewer than
  // `last` entries the iterator would fall before the beginning.
  if (line.last >= 0 && chosen.size() > static_cast<std::size_t>(line.last)) {
    chosen.erase(chosen.begin(), chosen.end() - line.last);
  }
  std::string lines;
  if (line.json) {
    // JSON output for nothing chosen is empty: the words "no messages" would break a program that
    // reads one object per line.
    for (const MessageRecord* m : chosen) lines += formatJsonLine(path, *m, false);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return kToolOk;
  }
  if (chosen.empty()) {
    std::puts("no messages");
    return kToolOk;
  }
  lines = formatListHeading();
  for (const MessageRecord* m : chosen) lines += formatListLine(*m);
  printBaseText(lines, line.raw);
  return kToolOk;
}

// "N" or "N-M" with N <= M.
bool parseRange(const std::string& text, long* first, long* last) {
  // The search starts behind the first character, so "-5" is not split but handed whole to
  // parseCount, which refuses the sign. An empty text ends there as well, and "3-" fails on its
  // empty second half.
  std::size_t dash = text.find('-', 1);
  if (dash == std::string::npos) {
    if (!parseCount(text.c_str(), kMaxMessageNumber, first)) return false;
    *last = *first;
    return true;
  }
  return parseCount(text.substr(0, dash).c_str(), kMaxMessageNumber, first) &&
         parseCount(text.substr(dash + 1).c_str(), kMaxMessageNumber, last) && *first <= *last;
}

int show(const std::string& path, const std::string& numberText, const CommandLine& line) {
  long first = 0, last = 0;
  if (!parseRange(numberText, &first, &last)) {
    return usageError("show needs a message number N or a range N-M");
  }
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  // For each number, the message the index reaches, as the board shows it;
  // a number the index does not reach shows its first message in the file
  // (an interrupted posting may have left an earlier copy).
  std::vector<const MessageRecord*> picked;
  // Goes through the file in order and keeps one message per number: the first one met, unless a
  // later copy is the one the index points at.
  for (const MessageRecord& m : messages) {
    if (m.number < first || m.number > last) continue;
    // The index holds one entry per number counted from `low`: with low 101, message 105 is at
    // slot 4.
    std::int64_t slot = static_cast<std::int64_t>(m.number) - summary.low;
    std::int64_t reached = 0;
    if (m.number <= summary.high && slot >= 0 && slot < static_cast<std::int64_t>(summary.index.size())) {
      std::int64_t entry = summary.index[static_cast<std::size_t>(slot)];
      // A killed message has its block number negated in the index, so the sign is dropped before
      // blocks are compared. `reached` stays 0 for a number the index does not cover.
      reached = entry < 0 ? -entry : entry;
    }
    // A better copy replaces the earlier one in its place, so the output keeps the order in which
    // the numbers were first met.
    auto same = std::find_if(picked.begin(), picked.end(),
                             [&](const MessageRecord* p) { return p->number == m.number; });
    if (same == picked.end()) {
      picked.push_back(&m);
    } else if (m.block == reached) {
      *same = &m;
    }
  }
  std::string out;
  int shown = 0;
  for (const MessageRecord* m : picked) {
    if (line.json) {
      out += formatJsonLine(path, *m, true);
    } else {
      // The blank line goes between messages only; JSON lines need none.
      if (shown) out += "\n";
      out += formatMessage(*m);
    }
    ++shown;
  }
  // Numbers missing from a range are passed over without a word, and only a range with no message
  // at all is an error.
  if (shown == 0) {
    std::fprintf(stderr, "velmora-base: %s: no message %s\n", path.c_str(), numberText.c_str());
    return kToolError;
  }
  if (line.json) {
    std::fwrite(out.data(), 1, out.size(), stdout);
  } else {
    printBaseText(out, line.raw);
  }
  return kToolOk;
}

int check(const std::string& path) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  int errors = 0;
  for (const CheckFinding& f : checkMessageBase(summary, messages)) {
    std::printf("%s: %s\n", f.warning ? "warning" : "error", f.text.c_str());
    // Warnings are printed but not counted, so a base with warnings alone is called consistent and
    // gives exit code 0.
    if (!f.warning) ++errors;
  }
  std::printf("%s: %zu messages, high %d, low %d, active %d: %s\n", path.c_str(), messages.size(),
              summary.high, summary.low, summary.active,
              errors ? "INCONSISTENT" : "consistent");
  return errors ? kToolInconsistent : kToolOk;
}

// The first lock notice tells a waiting sysop why nothing happens.
void noteLockRetry(int retry) {
  // Only the first retry prints, so a wait of 30 retries leaves one line in a log and not thirty.
  if (retry == 1) {
    std::fprintf(stderr, "velmora-base: %s\n", kLockWaitText);
  }
}

// The open base and its indexes for kill and undelete.
struct OpenBase {
  // An index that does not exist keeps kNoFile, and changeKilled reads that as nothing to update
  // there. The destructor closes the handles on every way out.
  FileHandle base = kNoFile, ndx = kNoFile, idx = kNoFile;
  ~OpenBase() {
    closeFile(base);
    closeFile(ndx);
    closeFile(idx);
  }
};

// On false some handles may be open already; they stay in `files`, whose owner closes them.
bool openForChange(const std::string& path, OpenBase* files) {
  std::string ndxPath = path + kIndexSuffix, idxPath = path + kIdxSuffix;
  files->base = openReadWrite(path.c_str());
  if (files->base == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), systemErrorText(errno));
    return false;
  }
  // Pairs each path with the member that receives its handle, so both indexes go through the same
  // steps. A missing index is passed over, but one that exists and cannot be opened ends the
  // change, since it would no longer match the base.
  for (auto [indexPath, handle] : {std::pair{&ndxPath, &files->ndx}, std::pair{&idxPath, &files->idx}}) {
    if (!pathExists(indexPath->c_str())) continue;
    *handle = openReadWrite(indexPath->c_str());
    if (*handle == kNoFile) {
      std::fprintf(stderr, "velmora-base: %s: %s\n", indexPath->c_str(), systemErrorText(errno));
      return false;
    }
  }
  if (files->ndx == kNoFile && files->idx == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: no index (neither %s nor %s exists)\n", path.c_str(),
                 ndxPath.c_str(), idxPath.c_str());
    return false;
  }
  return true;
}

// Why message `number` cannot change to killed (`kill`) or back; "" if it can.
std::string refusal(const BaseSummary& summary, const std::vector<MessageRecord>& messages, long number,
                    bool kill, const MessageRecord** found) {
  std::string which = "message " + std::to_string(number);
  // Tested before anything else, so that the slot computed further down is never negative.
  if (number < summary.low || number > summary.high) {
    return which + " is outside " + std::to_string(summary.low) + ".." + std::to_string(summary.high);
  }
  *found = nullptr;
  // The loop does not stop at the first match, because a second copy of the number has to be
  // noticed: it would be unclear which one to change.
  for (const MessageRecord& m : messages) {
    if (m.number != number) continue;
    if (*found) return which + " is in the base twice (velmora-base check tells more)";
    *found = &m;
  }
  const MessageRecord* m = *found;
  if (!m) return which + " is not in the base";
  // A header that carries neither flag is left alone, as there is no known state to change it
  // from.
  if (!m->active && !m->killed) return which + " has no active message header (velmora-base check tells more)";
  if (kill && m->killed) return which + " is killed already";
  if (!kill && !m->killed) return which + " is not killed";
  std::int64_t slot = static_cast<std::int64_t>(number) - summary.low;
  // An index too short for the slot counts as an entry of 0, which points at no message. Either
  // sign is accepted here, because only the place is compared and not the state.
  if (summary.ndxPresent) {
    std::int32_t entry = slot < static_cast<std::int64_t>(summary.index.size())
                             ? summary.index[static_cast<std::size_t>(slot)] : 0;
    if (entry != m->block && entry != -m->block) {
      return which + ": its .NDX entry does not point at it (velmora-base check tells more)";
    }
  }
  if (summary.idxPresent) {
    // The .IDX keeps byte offsets where the .NDX keeps block numbers, and blocks count from 1:
    // block 9 begins at 8 * kBlockSize.
    std::int64_t offset = (static_cast<std::int64_t>(m->block) - 1) * kBlockSize;
    std::int64_t stored = slot < static_cast<std::int64_t>(summary.idx.size())
                              ? summary.idx[static_cast<std::size_t>(slot)].offset : 0;
    if (stored != offset && stored != -offset) {
      return which + ": its .IDX record does not point at it (velmora-base check tells more)";
    }
  }
  return "";
}

// kill and undelete: under the lock, every number is checked first, and only
// when all of them can change is anything written: the active flags, the
// index entries, then the active count in the BaseHeader, as the writer
// announces a change last. Then the lock goes and the files are written out
// to the disk, as after a posting.
int changeKilled(const std::string& path, const std::vector<std::string>& numberTexts, bool kill) {
  // All the numbers are parsed before a file is opened, so a typing error never waits for the
  // lock.
  std::vector<long> numbers;
  for (const std::string& text : numberTexts) {
    long n = 0;
    if (!parseCount(text.c_str(), kMaxMessageNumber, &n)) {
      return usageError(((kill ? "kill" : "undelete") + std::string(" needs message numbers")).c_str());
    }
    // A number given twice is taken once; "kill 7 7" would otherwise lower the active count by two
    // for one message.
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  }
  OpenBase files;
  if (!openForChange(path, &files)) return kToolError;
  // Without a screen the notice is the pause between attempts, and a line
  // on standard error at the first.
  LockNotice notice = [](int retry) {
    // Waits a second at each retry but ends early on a stop signal, after which
    // lockBaseWithRetries gives up without another attempt.
    pauseUnlessStopped(1000);
    noteLockRetry(retry);
    return Status();
  };
  Result<bool> locked = lockBaseWithRetries(files.base, notice);
  if (!locked.ok() || !locked.value()) {
    std::fprintf(stderr, "velmora-base: %s: message base still locked after %d retries; nothing was changed\n",
                 path.c_str(), kLockRetries);
    return kToolError;
  }
  auto unlock = [&] { unlockRange(files.base, base_header::kLockOffset, base_header::kLockLength); };

  // Read under the lock: what the board wrote up to now counts.
  BaseSummary summary;
  // These records stay unchanged until the end, as `targets` points into them.
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) {
    unlock();
    return kToolError;
  }
  std::vector<const MessageRecord*> targets;
  int refused = 0;
  // Goes on after a refusal, so that one run names every number that cannot change.
  for (long n : numbers) {
    const MessageRecord* m = nullptr;
    std::string why = refusal(summary, messages, n, kill, &m);
    if (!why.empty()) {
      std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), why.c_str());
      ++refused;
    }
    // May be null for a refused number; the list is used only when nothing was refused.
    targets.push_back(m);
  }
  if (refused) {
    unlock();
    std::fprintf(stderr, "velmora-base: %s: nothing was changed\n", path.c_str());
    return kToolInconsistent;
  }

  auto failed = [&](const char* what) {
    // Read before unlock(), which may change errno. A value of 0 is left by a short write without
    // a reason and is reported as a full disk.
    int failure = errno ? errno : ENOSPC;
    unlock();
    std::fprintf(stderr, "velmora-base: %s%s: %s\n", path.c_str(), what, systemErrorText(failure));
    return kToolError;
  };
  // Cleared once before the writes, so that failed() does not report an error left over from
  // reading the base.
  errno = 0;
  for (const MessageRecord* m : targets) {
    std::uint8_t flag = kill ? message_header::kKilled : message_header::kActive;
    // Only the flag byte inside the message's header block is written. For block 9 it lies at 8 *
    // kBlockSize + kActiveFlag.
    std::int64_t at = (static_cast<std::int64_t>(m->block) - 1) * kBlockSize + message_header::kActiveFlag;
    if (writeAt(files.base, at, &flag, 1) != 1) return failed("");
    std::int64_t slot = static_cast<std::int64_t>(m->number) - summary.low;
    if (files.ndx != kNoFile) {
      std::uint8_t entry[kIndexEntrySize];
      // The sign alone carries the state: a message at block 9 has the entry -9 when killed and 9
      // when undeleted.
      longToMbf(kill ? -m->block : m->block, entry);
      if (writeAt(files.ndx, slot * kIndexEntrySize, entry, sizeof entry) != kIndexEntrySize) {
        return failed(kIndexSuffix);
      }
    }
    if (files.idx != kNoFile) {
      std::uint8_t record[idx_record::kSize];
      IdxRecord r = summary.idx[static_cast<std::size_t>(slot)];
      std::int32_t offset = (m->block - 1) * kBlockSize;
      r.offset = kill ? -offset : offset;
      encodeIdxRecord(r, record);
      // The whole record is encoded, but only its four offset bytes are written; the other fields
      // on the disk are not touched.
      if (writeAt(files.idx, slot * idx_record::kSize + idx_record::kOffset, record + idx_record::kOffset, 4) != 4) {
        return failed(kIdxSuffix);
      }
    }
  }
  // Worked out in 64 bits and then held between 0 and INT32_MAX: killing a message in a base whose
  // count is already 0 leaves 0, not a negative number.
  std::int64_t active = static_cast<std::int64_t>(summary.active) +
                        (kill ? -1 : 1) * static_cast<std::int64_t>(targets.size());
  if (active < 0) active = 0;
  if (active > INT32_MAX) active = INT32_MAX;
  std::uint8_t count[kMbfSize];
  longToMbf(static_cast<std::int32_t>(active), count);
  if (writeAt(files.base, base_header::kActive, count, sizeof count) != kMbfSize) return failed("");
  // Given back before the files are committed, so that a board waiting for the base does not wait
  // for the disk as well.
  unlock();
  if (!commitFile(files.base)) return failed("");
  if (files.ndx != kNoFile && !commitFile(files.ndx)) return failed(kIndexSuffix);
  if (files.idx != kNoFile && !commitFile(files.idx)) return failed(kIdxSuffix);
  // Printed only after every commit, so a line that says "killed" stands for a change that was
  // written out.
  for (const MessageRecord* m : targets) {
    std::printf("%s: message %d %s\n", path.c_str(), m->number, kill ? "killed" : "undeleted");
  }
  return kToolOk;
}

// prune-journal FILE DAYS: a report line on standard output.
int pruneJournalFile(const std::string& path, const std::string& daysText) {
  long days = 0;
  if (!parseCount(daysText.c_str(), 1000000, &days)) {
    return usageError("prune-journal needs DAYS, a number from 0 to 1000000");
  }
  // Only the date is used, so the limit moves at local midnight and not with the hour of the run.
  LocalDateTime now = currentLocalTime();
  JournalPrune result;
  std::string failure;
  if (!pruneJournal(path, dayNumber(now.year, now.month, now.day), days, &result, &failure)) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), failure.c_str());
    return kToolError;
  }
  std::printf("%s: %llu %s dropped, %llu kept\n", path.c_str(), static_cast<unsigned long long>(result.dropped),
              result.dropped == 1 ? "line" : "lines", static_cast<unsigned long long>(result.kept));
  return kToolOk;
}

// False means that the program is to end with `*status`, which is kToolOk after --help and
// --version and an error code otherwise.
bool parseCommandLine(int argc, char** argv, CommandLine* line, int* status) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Words of one or two characters and words with a single dash are not options here, so "-h"
    // and "-5" reach the commands as plain words.
    if (optionsEnded || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      if (word == "--") {
        optionsEnded = true;
      } else {
        line->words.push_back(word);
      }
      continue;
    }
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
    // Lives until the end of the loop's round, because `value` may point into it. Only the first
    // "=" splits, so "--to-name=A=B" gives the name "A=B".
    std::string inlineValue;
    bool valueInline = equals != std::string::npos;
    if (valueInline) {
      inlineValue = word.substr(equals + 1);
      word.resize(equals);
    }
    // Recorded by now without its value, which is the form that takes() compares.
    line->options.push_back(word);
    const char* value = nullptr;
    if (word == "--index-blocks" || word == "--from" || word == "--last" || word == "--to-name") {
      if (valueInline) {
        value = inlineValue.c_str();
      } else if (i + 1 >= argc) {
        *status = usageError((word + " needs a value").c_str());
        return false;
      } else {
        // The next word is taken whatever it looks like, so "--to-name --raw" looks for the name
        // "--raw" and does not switch to raw output.
        value = argv[++i];
      }
    } else if (valueInline && (word == "--raw" || word == "--json" || word == "--idx" || word == "--no-ndx")) {
      *status = usageError((word + " takes no value").c_str());
      return false;
    }
    if (word == "--raw") {
      line->raw = true;
    } else if (word == "--json") {
      line->json = true;
    } else if (word == "--idx") {
      line->idx = true;
    } else if (word == "--no-ndx") {
      line->noNdx = true;
    } else if (word == "--index-blocks") {
      // 4096 blocks are 16 MiB of index: far beyond any board's setup.
      if (!parseCount(value, 4096, &line->indexBlocks)) {
        *status = usageError("--index-blocks needs a number from 0 to 4096");
        return false;
      }
    } else if (word == "--from" || word == "--last") {
      // One branch serves both options and only the target differs; "--from=" fails here, since an
      // empty value is no number.
      if (!parseCount(value, kMaxMessageNumber, word == "--from" ? &line->from : &line->last)) {
        *status = usageError((word + " needs a number from 0 to 999999").c_str());
        return false;
      }
    } else if (word == "--to-name") {
      line->toNameGiven = true;
      line->toName = value;
    } else {
      *status = usageError(("unknown option " + word).c_str());
      return false;
    }
  }
  return true;
}

// Checks what all the commands share first, then lets each one refuse foreign options before it
// counts its arguments. No file has been opened when a usage error is reported.
int run(int argc, char** argv) {
  CommandLine line;
  int status = kToolOk;
  if (!parseCommandLine(argc, argv, &line, &status)) return status;
  if (line.words.empty()) return usageError("no command given");
  std::string command = line.words[0];
  // "-h" arrives as a word and counts as help only in the place of the command; it is tested
  // before the path is asked for.
  if (command == "-h") {
    std::fputs(kUsage, stdout);
    return kToolOk;
  }
  if (line.words.size() < 2) return usageError("no message base path given");
  const std::string& path = line.words[1];
  std::size_t args = line.words.size() - 2;
  if (line.raw && line.json) return usageError("--raw and --json do not go together");
  if (command == "create") {
    if (!takes(line, {"--index-blocks", "--idx", "--no-ndx"}, command)) return kToolError;
    if (args != 0) return usageError("create takes PATH [--index-blocks N] [--idx] [--no-ndx]");
    if (line.noNdx && !line.idx) return usageError("create --no-ndx needs --idx: a base needs an index");
    // Looked up among the options given, because line.indexBlocks holds its default of 4 even when
    // nobody asked for it.
    bool blocksGiven = std::find(line.options.begin(), line.options.end(), "--index-blocks") != line.options.end();
    if (line.noNdx && blocksGiven) return usageError("--index-blocks sizes the .NDX, which --no-ndx leaves out");
    return create(path, line.indexBlocks, line.idx, !line.noNdx);
  }
  if (command == "list") {
    if (!takes(line, {"--raw", "--json", "--from", "--to-name", "--last"}, command)) return kToolError;
    if (args != 0) return usageError("list takes PATH and options only");
    return list(path, line);
  }
  if (command == "show") {
    if (!takes(line, {"--raw", "--json"}, command)) return kToolError;
    if (args != 1) return usageError("show needs a message number N or a range N-M");
    return show(path, line.words[2], line);
  }
  if (command == "check") {
    if (!takes(line, {}, command)) return kToolError;
    if (args != 0) return usageError("check takes PATH only");
    return check(path);
  }
  if (command == "kill" || command == "undelete") {
    if (!takes(line, {}, command)) return kToolError;
    if (args == 0) return usageError((command + " needs message numbers").c_str());
    // The numbers begin behind the command and the path, and the command's own name decides the
    // direction of the change.
    return changeKilled(path, std::vector<std::string>(line.words.begin() + 2, line.words.end()),
                        command == "kill");
  }
  if (command == "prune-journal") {
    if (!takes(line, {}, command)) return kToolError;
    // For this command the word called `path` is the journal file, not a message base.
    if (args != 1) return usageError("prune-journal takes FILE DAYS");
    return pruneJournalFile(path, line.words[2]);
  }
  return usageError(("unknown command or arguments: " + command).c_str());
}

// What a command printed must have arrived: a listing or a check lost on
// the way (a full disk, /dev/full) is an I/O error, not a success.
int endWithOutput(int code) {
  // The text may still be in stdio's buffer, so a full disk can show up only at this flush;
  // ferror() remembers a write that failed earlier. That one may have left no errno, and EIO
  // stands in for it.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "velmora-base: standard output: %s\n",
               systemErrorText(errno != 0 ? errno : EIO));
  return kToolError;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Gets the addresses of both arguments so that it can replace them, which has to happen before
  // run() reads a word.
  velmora::takeUtf8Arguments(&argc, &argv);
  // Before any file is opened: a closed descriptor 1 or 2 would be handed to
  // a base or its index, and the listing or a message written into it.
  if (!velmora::openStandardDescriptors()) return velmora::kToolError;
  velmora::ignoreFileSizeSignal();
  // run() has returned before the output is checked, so the handles its commands opened are closed
  // whatever the final code is.
  return velmora::endWithOutput(velmora::run(argc, argv));
}
