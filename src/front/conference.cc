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

// What a reading gave: a path that names an existing file names a base.
CnamesReading readingOf(bool read, const char* path) {
  CnamesReading reading;
  reading.empty = !read || path[0] == '\0';
  reading.namesBase = !reading.empty && isFile(path);
  return reading;
}

// Conference n's path from CNAMES.@@@, which has passed its length test. The
// board writes MsgFile, 32 bytes at 2 + n x S + 27; the tables this lookup
// has always read hold a 29-byte path at n x S + 33. A record too small for
// MsgFile is read only at offset 33 (chooseCnamesLayout says which reading
// is taken otherwise). What the read at offset 33 cannot deliver counts as
// zero bytes.
void readCnamesPath(FileHandle file, std::int64_t n, std::int64_t recordSize, char* messageBasePath) {
  namespace record = cnames_record;
  char offset33[kTablePathLength + 1] = {};
  bool reached = seekTo(file, n * recordSize + kCnamesPathOffset).ok();
  if (reached) {
    long got = readFile(file, offset33, kTablePathLength);
    offset33[got > 0 ? got : 0] = '\0';
  }
  // A MsgFile the file does not hold whole is not read: a cut path could
  // name another base.
  char msgFile[record::kMsgFileLength + 1] = {};
  bool holdsMsgFile = recordSize >= record::kMsgFile + record::kMsgFileLength;
  if (holdsMsgFile) {
    long got = readAt(file, n * recordSize + record::kPathOffset, msgFile, record::kMsgFileLength);
    holdsMsgFile = got == record::kMsgFileLength;
  }
  CnamesLayout layout =
      chooseCnamesLayout(recordSize, readingOf(holdsMsgFile, msgFile), readingOf(reached, offset33));
  // The field ends at its first zero byte; blanks are the board's own and
  // stay.
  const char* path = layout == CnamesLayout::kMsgFileField ? msgFile : offset33;
  if (layout == CnamesLayout::kOffset33 && !reached) return;
  std::memset(messageBasePath, 0, kPathFieldSize);
  copyField(messageBasePath, kPathFieldSize, path);
}

// The record of conference `number` in the CNAMES.ADD beside the CNAMES.@@@
// found as `cnamesFound`; all off when there is none or it is too short to
// hold the whole record. Like the tables, only a regular file is read.
ConferenceSettings cnamesAddRecord(const char* cnamesFound, std::uint16_t number) {
  constexpr std::size_t kExtension = sizeof kCnamesAddExtension - 1;
  std::size_t length = std::strlen(cnamesFound);
  char name[kHostPathSize];
  if (length < kExtension || length >= sizeof name) return {};
  std::memcpy(name, cnamesFound, length - kExtension);
  std::memcpy(name + length - kExtension, kCnamesAddExtension, kExtension + 1);
  if (!isFile(name)) return {};
  FileHandle file = openRegularReadOnly(name);
  if (file == kNoFile) return {};
  unsigned char record[cnames_add::kSize] = {};
  long got = readAt(file, std::int64_t{number} * cnames_add::kSize, record, sizeof record);
  closeFile(file);
  if (got != static_cast<long>(sizeof record)) return {};
  return conferenceSettingsOf(number, record);
}

}  // namespace

CnamesLayout chooseCnamesLayout(std::int64_t recordSize, const CnamesReading& msgFile,
                                const CnamesReading& offset33) {
  if (msgFile.namesBase != offset33.namesBase) {
    return msgFile.namesBase ? CnamesLayout::kMsgFileField : CnamesLayout::kOffset33;
  }
  if (recordSize != cnames_record::kSize) return CnamesLayout::kOffset33;
  if (!msgFile.namesBase && msgFile.empty && !offset33.empty) return CnamesLayout::kOffset33;
  return CnamesLayout::kMsgFileField;
}

ConferenceSettings conferenceSettingsOf(std::uint16_t number, const unsigned char* record) {
  namespace add = cnames_add;
  ConferenceSettings settings;
  settings.fromTable = true;
  settings.number = number;
  settings.forceEcho = record[add::kForceEcho] != 0;
  int length = 0;
  while (length < add::kAttachLocLength && record[add::kAttachLoc + length] != 0) ++length;
  std::memcpy(settings.attachFolder, record + add::kAttachLoc, static_cast<std::size_t>(length));
  settings.attachFolder[length] = '\0';
  return settings;
}

ConferenceSettings lookupConference(std::uint32_t number, char* messageBasePath) {
  const std::int64_t n = number;
  char name[kHostPathSize];

  if (rnetconfName(name) && pathExists(name)) {
    FileHandle file = openLongEnough(name, (n + 1) * kRnetconfRecordSize);
    if (file != kNoFile) {
      if (seekTo(file, n * kRnetconfRecordSize + kRnetconfPathOffset)) {
        readPathField(file, messageBasePath);
      }
      closeFile(file);
      return {};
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
      return {};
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
        readCnamesPath(file, n, recordSize, messageBasePath);
        closeFile(file);
        // Conference numbers are 16-bit: a larger one has no record.
        if (number > 0xFFFF) return {};
        return cnamesAddRecord(name, static_cast<std::uint16_t>(number));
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
  return {};
}

}  // namespace velmora
