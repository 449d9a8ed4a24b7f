#include "front/conference.h"

#include <cstdlib>
#include <cstring>

#include "core/run_settings.h"
#include "platform/dos_path.h"
#include "platform/files.h"

namespace velmora {

namespace {

constexpr int kPathFieldSize = kPathLength + 1;

const char* environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Joins two texts into `out` (kHostPathSize bytes); false if they do not fit,
// and then the table is taken as absent.
bool joinName(char* out, const char* first, const char* second) {
  std::size_t a = std::strlen(first);
  std::size_t b = std::strlen(second);
  if (a + b >= kHostPathSize) return false;
  std::memcpy(out, first, a);
  std::memcpy(out + a, second, b + 1);
  return true;
}

bool isFile(const char* path) { return pathExists(path) && !isDirectory(path); }

// Opens a table and checks that it holds at least `needed` bytes; kNoFile
// (with nothing left open) when it cannot decide. A table is a regular file;
// anything else in its place (a FIFO would hold the run up) is passed over
// like a table that cannot be opened.
FileHandle openLongEnough(const char* name, std::int64_t needed) {
  FileHandle file = openRegularReadOnly(name);
  if (file == kNoFile) return kNoFile;
  if (fileLength(file) < needed) {
    closeFile(file);
    return kNoFile;
  }
  return file;
}

// Reads a fixed path field at the current position into the caller's field:
// it ends at its first zero byte or after all 29; blanks are the board's own
// and stay. What the read cannot deliver counts as zero bytes.
void readPathField(FileHandle file, char* messageBasePath) {
  char field[kTablePathLength + 1] = {};
  long got = readFile(file, field, kTablePathLength);
  if (got < 0) got = 0;
  field[got] = '\0';
  std::memset(messageBasePath, 0, kPathFieldSize);
  copyField(messageBasePath, kPathFieldSize, field);
}

// The RNETCONF table: the variable names the file itself, or the directory
// that holds it ("C:" and "" mean the drive's or the current directory).
bool rnetconfName(char* out) {
  const char* value = environmentText("RNETCONF");
  if (value[0] && isFile(value)) return joinName(out, value, "");
  std::size_t length = std::strlen(value);
  bool bare = length < 3 || value[length - 1] == '\\' || value[length - 1] == '/';
  return joinName(out, value, bare ? "RNETCONF" : "\\RNETCONF");
}

// A CNAMES file: the variable's path and base name with `extension`, else
// the same file in the current directory.
bool cnamesName(char* out, const char* extension) {
  if (joinName(out, environmentText("CNAMES"), extension) && pathExists(out)) return true;
  return joinName(out, "CNAMES", extension) && pathExists(out);
}

}  // namespace

void lookupConference(std::uint32_t number, char* messageBasePath) {
  const std::int64_t n = number;
  char name[kHostPathSize];

  if (rnetconfName(name) && pathExists(name)) {
    FileHandle file = openLongEnough(name, (n + 1) * kRnetconfRecordSize);
    if (file != kNoFile) {
      if (seekTo(file, n * kRnetconfRecordSize + kRnetconfPathOffset)) {
        readPathField(file, messageBasePath);
      }
      closeFile(file);
      return;
    }
  }

  // CONFINFO has no default name: a stray CONFINFO in the current directory
  // belongs to some other board.
  const char* confinfo = environmentText("CONFINFO");
  if (confinfo[0] && pathExists(confinfo)) {
    FileHandle file = openLongEnough(confinfo, (n + 1) * kConfinfoRecordSize);
    if (file != kNoFile) {
      if (seekTo(file, n * kConfinfoRecordSize + kConfinfoPathOffset)) {
        unsigned char length = 0;
        if (readFile(file, &length, 1) != 1) length = 0;
        // A path longer than the field would have to be cut, and a cut path
        // may name another existing base; the record gives no path then, and
        // the number as typed stays for the error message.
        if (length <= kPathLength) {
          char path[kPathFieldSize] = {};
          long got = length ? readFile(file, path, length).value() : 0;
          if (got < 0) got = 0;
          path[got] = '\0';
          std::memset(messageBasePath, 0, kPathFieldSize);
          copyField(messageBasePath, kPathFieldSize, path);
        }
      }
      closeFile(file);
      return;
    }
  }

  if (cnamesName(name, ".@@@")) {
    FileHandle file = openRegularReadOnly(name);
    if (file != kNoFile) {
      unsigned char word[2] = {0, 0};
      readFile(file, word, sizeof word);
      const std::int64_t recordSize = word[0] | (word[1] << 8);
      // This table's test is n records, not n + 1.
      if (fileLength(file) >= n * recordSize) {
        if (seekTo(file, n * recordSize + kCnamesPathOffset)) {
          readPathField(file, messageBasePath);
        }
        closeFile(file);
        return;
      }
      closeFile(file);
    }
  }

  if (cnamesName(name, ".$$$")) {
    FileHandle file = openLongEnough(name, (n + 1) * kCnamesDollarRecordSize);
    if (file != kNoFile) {
      if (seekTo(file, n * kCnamesDollarRecordSize + kCnamesPathOffset)) {
        readPathField(file, messageBasePath);
      }
      closeFile(file);
    }
  }
}

}  // namespace velmora
