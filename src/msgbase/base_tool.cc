// velmora-base: creates, lists, shows and checks a PCBoard message base,
// through the same format code the writer uses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/format.h"
#include "msgbase/inspect.h"
#include "msgbase/mbf.h"
#include "platform/arguments.h"
#include "platform/charset.h"
#include "platform/dos_path.h"
#include "platform/files.h"

namespace velmora {
namespace {

constexpr int kToolOk = 0;
constexpr int kToolInconsistent = 1;
constexpr int kToolError = 2;

const char kUsage[] =
    "Usage: velmora-base COMMAND PATH [ARGS]\n"
    "Creates, lists, shows and checks a PCBoard 14.x message base and its index\n"
    "(PATH.NDX).\n"
    "\n"
    "Commands:\n"
    "  create PATH [--index-blocks N]\n"
    "                 a new empty base (high 0, low 1, no active messages) and an\n"
    "                 index of N times 1024 zero entries (default 0: an empty\n"
    "                 index, which grows as messages are posted); an existing\n"
    "                 base or index is never overwritten\n"
    "  list PATH [--raw]\n"
    "                 one line per message: number, block, date, time, receiver,\n"
    "                 sender, subject, [status letter], private or public, echo,\n"
    "                 killed\n"
    "  show PATH N [--raw]\n"
    "                 message N: its header fields and its text\n"
    "  check PATH     whole blocks, message headers, index entries and numbers;\n"
    "                 one line per problem\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Names and texts are code page 437, the board's character set. In a UTF-8\n"
    "locale list and show print them in UTF-8; otherwise, and with --raw, as\n"
    "the bytes the base holds.\n"
    "\n"
    "Exit codes: 0 ok, 1 the base is inconsistent (check), 2 usage or I/O error.\n";

int usageError(const char* text) {
  std::fprintf(stderr, "velmora-base: %s\n", text);
  std::fputs("Try velmora-base --help.\n", stderr);
  return kToolError;
}

bool parseCount(const char* text, long maximum, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > maximum) return false;
  *value = v;
  return true;
}

int create(const std::string& path, long indexBlocks) {
  std::string indexPath = path + kIndexSuffix;
  for (const std::string& p : {path, indexPath}) {
    if (pathExists(p.c_str())) {
      std::fprintf(stderr, "velmora-base: %s exists already; nothing was written\n", p.c_str());
      return kToolError;
    }
  }
  std::uint8_t header[base_header::kSize];
  std::memset(header, ' ', sizeof header);
  longToMbf(0, header + base_header::kHigh);
  longToMbf(1, header + base_header::kLow);
  longToMbf(0, header + base_header::kActive);
  std::vector<std::uint8_t> index(static_cast<std::size_t>(indexBlocks) *
                                  kIndexEntriesPerMessageBlock * kIndexEntrySize, 0);

  FileHandle base = createNewFile(path.c_str());
  if (base == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), systemErrorText(errno));
    return kToolError;
  }
  FileHandle indexFile = createNewFile(indexPath.c_str());
  if (indexFile == kNoFile) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", indexPath.c_str(), systemErrorText(errno));
    closeFile(base);
    removeFile(path.c_str());
    return kToolError;
  }
  bool ok = writeAt(base, 0, header, sizeof header) == static_cast<long>(sizeof header) &&
            (index.empty() ||
             writeAt(indexFile, 0, index.data(), index.size()) == static_cast<long>(index.size())) &&
            commitFile(base) && commitFile(indexFile);
  int failure = errno;
  closeFile(base);
  closeFile(indexFile);
  if (!ok) {
    std::fprintf(stderr, "velmora-base: %s: %s\n", path.c_str(), systemErrorText(failure));
    removeFile(path.c_str());
    removeFile(indexPath.c_str());
    return kToolError;
  }
  return kToolOk;
}

// Writes what the base holds, in the terminal's character set unless `raw`.
void printBaseText(const std::string& text, bool raw) {
  std::string shown = raw || !outputIsUtf8() ? text : codePage437TextToUtf8(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
}

bool load(const std::string& path, BaseSummary* summary, std::vector<MessageRecord>* messages) {
  std::string error;
  if (readMessageBase(path, summary, messages, &error)) return true;
  std::fprintf(stderr, "velmora-base: %s\n", error.c_str());
  return false;
}

int list(const std::string& path, bool raw) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  std::string lines;
  for (const MessageRecord& m : messages) lines += formatListLine(m);
  printBaseText(lines, raw);
  return kToolOk;
}

int show(const std::string& path, const char* numberText, bool raw) {
  long number = 0;
  if (!parseCount(numberText, kMaxMessageNumber, &number)) return usageError("show needs a message number");
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  for (const MessageRecord& m : messages) {
    if (m.number == number) {
      printBaseText(formatMessage(m), raw);
      return kToolOk;
    }
  }
  std::fprintf(stderr, "velmora-base: %s: no message %ld\n", path.c_str(), number);
  return kToolError;
}

int check(const std::string& path) {
  BaseSummary summary;
  std::vector<MessageRecord> messages;
  if (!load(path, &summary, &messages)) return kToolError;
  int errors = 0;
  for (const CheckFinding& f : checkMessageBase(summary, messages)) {
    std::printf("%s: %s\n", f.warning ? "warning" : "error", f.text.c_str());
    if (!f.warning) ++errors;
  }
  std::printf("%s: %zu messages, high %d, low %d, active %d: %s\n", path.c_str(), messages.size(),
              summary.high, summary.low, summary.active,
              errors ? "INCONSISTENT" : "consistent");
  return errors ? kToolInconsistent : kToolOk;
}

int run(int argc, char** argv) {
  if (argc < 2) return usageError("no command given");
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return kToolOk;
  }
  if (command == "--version") {
    std::puts("velmora-base 2.20");
    return kToolOk;
  }
  if (argc < 3) return usageError("no message base path given");
  std::string path = argv[2];
  if (command == "create") {
    long blocks = 0;
    if (argc == 5 && std::strcmp(argv[3], "--index-blocks") == 0) {
      // 4096 blocks are 16 MiB of index: far beyond any board's setup.
      if (!parseCount(argv[4], 4096, &blocks)) return usageError("--index-blocks needs a number from 0 to 4096");
    } else if (argc != 3) {
      return usageError("create takes PATH [--index-blocks N]");
    }
    return create(path, blocks);
  }
  bool raw = argc >= 4 && std::strcmp(argv[argc - 1], "--raw") == 0;
  int words = raw ? argc - 1 : argc;
  if (command == "list" && words == 3) return list(path, raw);
  if (command == "show" && words == 4) return show(path, argv[3], raw);
  if (command == "check" && argc == 3) return check(path);
  return usageError(("unknown command or arguments: " + command).c_str());
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  velmora::takeUtf8Arguments(&argc, &argv);
  return velmora::run(argc, argv);
}
