#include "compose/text_reader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "compose/line_reader.h"
#include "compose/message_text.h"
#include "core/exit.h"
#include "msgbase/idx_record.h"
#include "platform/charset.h"
#include "platform/dos_path.h"
#include "platform/dos_time.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/kept_file.h"

namespace velmora {

namespace {

constexpr int kMaxPartLines = 94;
static_assert(kMaxPartLines == 94, "TextReader::kMostPartLines holds a part's lines");
constexpr std::uint16_t kPartTextLimit = 8000;
constexpr char kContinued[] = "(continued)\xE3";
constexpr std::size_t kContinuedLength = sizeof kContinued - 1;
static_assert(kContinuedLength == 12);
/// One read of a carbon-copy list file.
constexpr std::size_t kCcListRead = 99;

// The sysop's files: UTF-8 with VELMORA_CHARSET=utf-8.
LineRules textLineRules(bool utf8Text) { return {kMaxLineRead, false, true, utf8Text}; }
LineRules ccListLineRules(bool utf8Text) { return {kCcListRead, true, false, utf8Text}; }

bool startsWith(const char* line, const char* keyword) {
  return std::strncmp(line, keyword, std::strlen(keyword)) == 0;
}

// Fills the name field `field` with `value` (`length` bytes): a value that
// fits the header's 25 characters (its trailing blanks not counted) becomes
// its first 25 bytes, padded with blanks to 25, as always; a longer one is
// cut to `room` characters (25 where the run writes no extended headers)
// and kept without its trailing blanks. `field` takes room + 1 bytes.
void setPaddedName(char* field, const char* value, std::size_t length, std::size_t room) {
  std::size_t text = length;
  while (text > 0 && value[text - 1] == ' ') --text;
  if (text <= static_cast<std::size_t>(kNameLength) || room <= static_cast<std::size_t>(kNameLength)) {
    if (length > static_cast<std::size_t>(kNameLength)) length = kNameLength;
    std::memcpy(field, value, length);
    std::memset(field + length, ' ', kNameLength - length);
    field[kNameLength] = '\0';
    return;
  }
  if (text > room) text = room;
  while (text > 0 && value[text - 1] == ' ') --text;
  std::memcpy(field, value, text);
  field[text] = '\0';
}

// The most characters a name and a subject keep: whole where the run
// writes extended headers.
std::size_t nameRoom(const RunSettings& settings) {
  return static_cast<std::size_t>(settings.extendedHeaders ? kLongNameLength : kNameLength);
}
std::size_t subjectRoom(const RunSettings& settings) {
  return static_cast<std::size_t>(settings.extendedHeaders ? kLongSubjectLength : kNameLength);
}

// Adds one carbon-copy receiver; beyond the table's last entry the name is
// not taken, so the table is never written past.
void addCarbonCopy(Draft& draft, const char* name, std::size_t length) {
  MessageFields& fields = draft.fields;
  if (fields.ccCount >= kCcEntries - 1) return;
  ++fields.ccCount;
  setPaddedName(fields.ccList[fields.ccCount], name, length, nameRoom(draft.settings));
}

// A "PACKOUT:" value: MM-DD-YY or MM/DD/YY (without the blanks behind it)
// that is a calendar day, the years as the board reads them (00-78 are
// 2000-2078), into `out` as MM/DD/YY. False for anything else.
bool takePackOutDate(const char* value, std::size_t length, char out[9]) {
  while (length > 0 && value[length - 1] == ' ') --length;
  if (length != 8) return false;
  for (std::size_t at : {2, 5}) {
    if (value[at] != '-' && value[at] != '/') return false;
  }
  for (std::size_t at : {0, 1, 3, 4, 6, 7}) {
    if (value[at] < '0' || value[at] > '9') return false;
  }
  if (idxDayOfHeaderDate(value, 8) == 0) return false;
  std::memcpy(out, value, 8);
  out[2] = '/';
  out[5] = '/';
  out[8] = '\0';
  return true;
}

// The refusal of a "PACKOUT:" value, which readPart puts behind the file's
// name; a long value is cut.
Failure badPackOut(const char* value, std::size_t length) {
  while (length > 0 && value[length - 1] == ' ') --length;
  constexpr std::size_t kShown = 20;
  std::string shown(value, length < kShown ? length : kShown);
  return Failure{kExitFile, ": PACKOUT: " + shown + " is no calendar day (MM-DD-YY or MM/DD/YY)"};
}

// An "ATTACH:" value: the file to attach, without the blanks behind it (a
// CR/LF file's carriage return among them). Refused, with a text that
// readPart puts behind the file's name, where the run cannot attach it: no
// extended headers (the board would show the record as text), no
// attachment folder; and for no file, or a second one (the board keeps one
// a message).
Status takeAttachment(Draft& draft, const char* value, std::size_t length) {
  while (length > 0 && value[length - 1] == ' ') --length;
  // A UTF-8 file's line was read into code page 437; its path goes back to
  // the file system's UTF-8 (a character the code page has returns as it
  // was written).
  std::string path = draft.settings.utf8Text ? codePage437TextToUtf8(std::string(value, length))
                                             : std::string(value, length);
  if (length == 0) return Failure{kExitFile, ": ATTACH: names no file"};
  if (!draft.settings.extendedHeaders) {
    return Failure{kExitFile, ": ATTACH: " + path +
                                  ": the base gets no extended headers (a 14.x base; VELMORA_EXTENDED=yes)"};
  }
  if (!draft.settings.attachFolderKnown) {
    return Failure{kExitFile,
                   ": ATTACH: " + path + ": no attachment folder (VELMORA_ATTACH_DIR, or a conference number)"};
  }
  if (draft.fields.attach[0]) return Failure{kExitFile, ": ATTACH: " + path + ": a second file (a message carries one)"};
  if (path.size() >= sizeof draft.fields.attach) return Failure{kExitFile, ": ATTACH: the path is too long"};
  copyField(draft.fields.attach, sizeof draft.fields.attach, path.c_str());
  return Status();
}

void setDosDate(MessageFields& fields, std::uint16_t date, std::uint16_t time) {
  formatDate(fields.date, (date >> 5) & 0x0F, date & 0x1F, 1980 + (date >> 9));
  formatTime(fields.time, (time >> 11) & 0x1F, (time >> 5) & 0x3F);
}

// The subject of a file's name: "TXT: ", at most 8 bytes of the name and at
// most 4 of the extension (its dot counted), as "TXT: %.8s%.4s" prints them;
// built by hand, since the formatting took a thousand instructions a file.
constexpr char kFileSubject[] = "TXT: ";
constexpr std::size_t kFileSubjectName = 8, kFileSubjectExt = 4;
static_assert(sizeof kFileSubject - 1 + kFileSubjectName + kFileSubjectExt <= kNameLength);

void fileSubject(char (&subject)[kNameLength + 1], const char* name, const char* ext) {
  std::size_t at = sizeof kFileSubject - 1;
  std::memcpy(subject, kFileSubject, at);
  for (std::size_t i = 0; i < kFileSubjectName && name[i] != '\0'; ++i) subject[at++] = name[i];
  for (std::size_t i = 0; i < kFileSubjectExt && ext[i] != '\0'; ++i) subject[at++] = ext[i];
  subject[at] = '\0';
}

// "TXT: " and the first 8 characters of the file's name and 4 of its
// extension; with VELMORA_CHARSET=utf-8 (`utf8`) the name is converted to
// code page 437 before it is cut, so no character is cut in half.
void takeFileName(MessageFields& fields, const char* path, bool utf8) {
  PathParts parts;
  splitPath(path, &parts);
  char subject[kNameLength + 1];
  // Text piped in has no name of its own.
  if (std::strcmp(path, "/dev/stdin") == 0) {
    fileSubject(subject, "STDIN", "");
  } else if (utf8) {
    fileSubject(subject, nameInCodePage437(parts.name).c_str(), nameInCodePage437(parts.ext).c_str());
  } else {
    fileSubject(subject, parts.name, parts.ext);
  }
  copyField(fields.subject, sizeof fields.subject, subject);
}

bool isBlankLine(const char* line) {
  return (line[0] == LineEnd && line[1] == '\0') ||
         (line[0] == ' ' && line[1] == LineEnd && line[2] == '\0');
}

}  // namespace

void setDateFromFile(Draft& draft, FileHandle file) {
  std::uint16_t date, time;
  if (fileDosTime(file, &date, &time)) {
    setDosDate(draft.fields, date, time);
  } else {
    // A file time the system cannot convert: the run's own date and time.
    copyField(draft.fields.date, sizeof draft.fields.date, draft.start.date);
    copyField(draft.fields.time, sizeof draft.fields.time, draft.start.time);
  }
}

namespace {

enum Field {
  kTo, kFrom, kSubject, kPrivate, kPublic, kEcho, kNoEcho, kCc, kDate, kTime, kReturnReceipt, kPackOut, kAttach
};
struct Keyword {
  const char* text;
  int valueColumn;  // 0: the keyword takes no value
  Field field;
};
constexpr Keyword kKeywords[] = {
    {"TO:", 4, kTo},          {"FROM:", 6, kFrom},     {"SUBJECT:", 9, kSubject},
    {"PRIVATE:", 0, kPrivate}, {"PUBLIC:", 0, kPublic}, {"ECHO:", 0, kEcho},
    {"NOECHO:", 0, kNoEcho},   {"CC:", 4, kCc},         {"DATE:", 6, kDate},
    {"TIME:", 6, kTime},      {"RETURN-RECEIPT:", 0, kReturnReceipt},
    {"PACKOUT:", 9, kPackOut}, {"ATTACH:", 8, kAttach},
};

// False for a line, cleaned or not, that no keyword can begin: cleanLine
// changes only control bytes and 0xFF, and every keyword begins with a
// capital letter, so the first byte as read decides.
constexpr std::array<bool, 256> kKeywordInitials = [] {
  std::array<bool, 256> initials{};
  for (const Keyword& k : kKeywords) initials[static_cast<unsigned char>(k.text[0])] = true;
  return initials;
}();

bool mayBeHeaderLine(const char* line) { return kKeywordInitials[static_cast<unsigned char>(line[0])]; }

Failure seekFailure() { return Failure{kExitFile, "Multi-message seek failed"}; }

constexpr char kCcListKeyword[] = "CC: !";
constexpr std::size_t kCcListKeywordLength = sizeof kCcListKeyword - 1;

// A "CC: !" line names a file, and a file's name is never converted: with
// VELMORA_CHARSET=utf-8 its line is taken again as the file holds it, from
// `lineStart`, into `raw` (kLineBufferSize bytes), as cleanLine would give
// it (a carriage return as a blank, the line end as LineEnd). False, and
// the converted line stands, when the line as held is not such a line of
// plain bytes (a byte order mark before it, a control byte or zero in it).
bool rawListLine(FileHandle file, std::int64_t lineStart, char* raw) {
  OsResult<long> got = readAt(file, lineStart, raw, kMaxLineRead);
  if (!got.ok() || got.value() <= 0) return false;
  std::size_t length = static_cast<std::size_t>(got.value());
  const char* lineFeed = static_cast<const char*>(std::memchr(raw, '\n', length));
  if (lineFeed) length = static_cast<std::size_t>(lineFeed - raw);
  if (length > 0 && raw[length - 1] == '\r') raw[length - 1] = ' ';
  if (length < kCcListKeywordLength || std::strncmp(raw, kCcListKeyword, kCcListKeywordLength) != 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(raw[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  raw[length] = LineEnd;
  raw[length + 1] = '\0';
  return true;
}

// A header line's refusal that names no file (a text that begins with
// ": "), with the file's name in front.
Failure inFile(Failure failure, const char* path) {
  if (failure.text.compare(0, 2, ": ") == 0) failure.text = path + failure.text;
  return failure;
}

}  // namespace

Result<bool> TextReader::applyHeader(Draft& draft, const char* line, FileHandle file, std::int64_t lineStart) {
  if (draft.settings.utf8Text && startsWith(line, kCcListKeyword)) {
    char raw[kLineBufferSize];
    if (rawListLine(file, lineStart, raw)) return applyHeaderLine(draft, raw);
  }
  return applyHeaderLine(draft, line);
}

Result<bool> applyHeaderLine(Draft& draft, const char* line) {
  MessageFields& fields = draft.fields;
  if (!mayBeHeaderLine(line)) return false;
  const Keyword* found = nullptr;
  for (const Keyword& k : kKeywords) {
    // The first byte first: most lines are text and pass at once.
    if (line[0] == k.text[0] && startsWith(line, k.text)) {
      found = &k;
      break;
    }
  }
  if (!found) return false;

  // The value runs from its column (one byte after the colon is passed over)
  // up to, not including, the line's last byte: its LineEnd.
  std::size_t length = std::strlen(line);
  std::size_t column = static_cast<std::size_t>(found->valueColumn);
  const char* value = line + column;
  std::size_t v = column > 0 && length >= column + 2 ? length - 1 - column : 0;

  switch (found->field) {
    case kTo:
      if (v >= 3) setPaddedName(fields.mainReceiver, value, v, nameRoom(draft.settings));
      break;
    case kFrom:
      if (v >= 3) setPaddedName(fields.sender, value, v, nameRoom(draft.settings));
      break;
    case kSubject:
      if (v >= 1) setPaddedName(fields.subject, value, v, subjectRoom(draft.settings));
      break;
    case kReturnReceipt:
      fields.returnReceipt = true;
      break;
    case kPackOut:
      // Checked on every base; only a base that gets extended headers
      // keeps it.
      if (!takePackOutDate(value, v, fields.packOut)) return badPackOut(value, v);
      break;
    case kAttach:
      VELMORA_TRY(takeAttachment(draft, value, v));
      break;
    case kPrivate:
      fields.receiverOnly = 1;
      break;
    case kPublic:
      fields.receiverOnly = 0;
      break;
    case kEcho:
      fields.echo = 1;
      break;
    case kNoEcho:
      fields.echo = 0;
      break;
    case kCc:
      if (v < 2) break;
      if (value[0] == '!') {
        // "CC: !LIST.TXT": the list file's name, without one blank at its
        // end (the carriage return's blank of a CR/LF file).
        char name[kLineBufferSize];
        std::size_t nameLength = v - 1;
        if (nameLength >= sizeof name) nameLength = sizeof name - 1;
        std::memcpy(name, value + 1, nameLength);
        if (nameLength > 0 && name[nameLength - 1] == ' ') --nameLength;
        name[nameLength] = '\0';
        VELMORA_TRY(readCcListFile(draft, name));
      } else {
        addCarbonCopy(draft, value, v);
      }
      break;
    case kDate:
      if (v == 8 || v == 9) {
        // Repaired into mm-dd-yy: the separators become "-", and a year
        // digit that is no digit becomes "8" (tens) or "0" (ones). Every
        // year 00-99 stands as given; the board reads 00-78 as 2000-2078.
        char* date = fields.date;
        std::memcpy(date, value, 8);
        date[8] = '\0';
        date[2] = '-';
        date[5] = '-';
        if (date[6] < '0' || date[6] > '9') date[6] = '8';
        if (date[7] < '0' || date[7] > '9') date[7] = '0';
      }
      break;
    case kTime:
      if (v >= 5) {
        std::memcpy(fields.time, value, 5);
        fields.time[5] = '\0';
        fields.time[2] = ':';
      }
      break;
  }
  return true;
}

Result<std::uint32_t> TextReader::readPart(Draft& draft, const char* path, std::uint32_t position) {
  LineReader& textLines = lines_;
  char* lineBuffer = line_;
  constexpr std::size_t kLineBuffer = sizeof line_;
  const RunSettings& settings = draft.settings;
  MessageText& text = draft.text;
  bool firstPart = position == 0;
  // A later part of the file read last goes on with its open file and its
  // reader; anything else is opened afresh.
  // The file is read through the handle its first part opened while an
  // fstat of that handle finds it unchanged; the path is not looked up
  // again. A file written anew between two parts is read afresh.
  // Opened first, and only looked for when that fails: a file that opens
  // exists, and every part of a long file saves the look-up.
  FileStamp openedStamp;
  OsResult<FileHandle> taken =
      kept_.take(path, firstPart ? KeptFile::Check::kNone : KeptFile::Check::kHandle, &openedStamp);
  FileHandle file = taken;
  bool goOn = kept_.holds(file);
  if (file == kNoFile) return Failure{pathExists(path) ? kExitFile : kExitListFile, path, taken.text()};
  text.clear();
  if (firstPart) {
    if (settings.subjectFromFileName) takeFileName(draft.fields, path, settings.utf8Text);
    if (settings.useFileDate) setDateFromFile(draft, file);
  }
  if (goOn) {
    if (!moveLines(&textLines, position)) {
      kept_.drop(file);
      return seekFailure();
    }
  } else if (!firstPart) {
    if (!seekTo(file, position)) {
      kept_.drop(file);
      return seekFailure();
    }
  }
  if (!firstPart) appendToBody(text, kContinued, kContinuedLength);

  // A part keeps room for what still follows it: the "(continued)" line,
  // and with -i the ID tagline and the separator line. A line that would
  // carry the body past that is left for the next part, so the body always
  // stays below the buffer's size and nothing is lost.
  // The extended header records stand in front of the text inside the
  // message's blocks, and the part holds that much less: a later part
  // knows them from the start; a first part is read with the room it has
  // without them and cut back to them at its end, since its header lines
  // may stand anywhere in the file.
  std::size_t records = firstPart ? 0 : recordRoom(settings, draft.fields, draft.fields.mainReceiver);
  std::size_t budget = kMessageTextSize - 1 - kContinuedLength -
                       idTaglineReserve(settings.idTagline, draft.start) - records;
  std::size_t partLimit = kPartTextLimit - records;

  if (!goOn) startLines(&textLines, file, position, EndMark::kTrailingRun);
  int linesTaken = 0;
  int blanksInRow = 0;
  std::int64_t resume = position;
  bool overBudget = false;
  const LineRules rules = textLineRules(settings.utf8Text);
  for (;;) {
    // Where the line begins in the file: a "CC: !" line is read there again.
    std::int64_t lineStart = linePosition(textLines);
    bool full = firstPart && (overBudget || linesTaken >= kMaxPartLines || text.length >= partLimit);
    // Behind a full first part only the header lines count: a line whose
    // first byte no keyword begins with is passed over, not copied.
    if (full && settings.txtHeader && takesBytesAsTheyAre(rules)) {
      int first = nextLineByte(&textLines);
      if (first < 0) break;
      if (!kKeywordInitials[static_cast<std::size_t>(first)]) {
        skipPlainLine(&textLines, rules.maxBytes, rules.endLastLine);
        continue;
      }
    }
    std::size_t read = nextLine(&textLines, lineBuffer, rules);
    if (read == 0) break;
    if (full) {
      // The part is full: the rest of the file matters only for its header
      // lines, and a line no keyword can begin needs no cleaning.
      if (!settings.txtHeader) break;
      if (!mayBeHeaderLine(lineBuffer)) continue;
      cleanLine(lineBuffer, settings.alterLowAscii, kLineBuffer, read, textLines.plainPrefix);
      Result<bool> header = applyHeader(draft, lineBuffer, file, lineStart);
      if (!header.ok()) {
        kept_.drop(file);
        return inFile(header.failure(), path);
      }
      continue;
    }
    std::size_t length =
        cleanLine(lineBuffer, settings.alterLowAscii, kLineBuffer, read, textLines.plainPrefix);
    bool drop = false;
    // Most lines begin with no keyword's first letter and need no test.
    if (firstPart && settings.txtHeader && mayBeHeaderLine(lineBuffer)) {
      Result<bool> header = applyHeader(draft, lineBuffer, file, lineStart);
      if (!header.ok()) {
        kept_.drop(file);
        return inFile(header.failure(), path);
      }
      drop = header.value();
    }
    if (!drop && isBlankLine(lineBuffer)) {
      ++blanksInRow;
      drop = blanksInRow > 2 || linesTaken == 0;
    } else {
      blanksInRow = 0;
    }
    bool room = !overBudget && linesTaken < kMaxPartLines && text.length < partLimit;
    if (room && !drop && text.length + length > budget) {
      room = false;
      overBudget = true;
    }
    if (room) {
      std::int64_t next = linePosition(textLines);
      if (!drop) {
        TakenLine& taken = taken_[linesTaken];
        taken.before = text.length;
        taken.resumeBefore = resume;
        appendToBody(text, lineBuffer, length);
        taken.after = text.length;
        taken.resumeAfter = next;
        ++linesTaken;
      }
      resume = next;
    }
    // Only the first part looks for header lines to the end of the file.
    if (!firstPart && !(room && linesTaken < kMaxPartLines)) break;
  }
  if (textLines.readFailed) {
    kept_.drop(file);
    return Failure{kExitFile, path};
  }

  if (firstPart) {
    records = recordRoom(settings, draft.fields, draft.fields.mainReceiver);
    if (records > 0) {
      // The part as a read with the records' room known from the start
      // would have taken it: the first line that then finds the body full,
      // or no longer fits, is where the next part begins.
      budget -= records;
      partLimit -= records;
      for (int k = 0; k < linesTaken; ++k) {
        const TakenLine& taken = taken_[k];
        bool full = taken.before >= partLimit;
        if (!full && taken.after <= budget) continue;
        // A body full behind line k - 1 took nothing more, not even the
        // dropped lines that follow it; a line that does not fit leaves
        // them taken. The first line always fits: k is above 0 when full.
        resume = full && k > 0 ? taken_[k - 1].resumeAfter : taken.resumeBefore;
        overBudget = overBudget || !full;
        text.length = taken.before;
        text.bytes[text.length] = '\0';
        linesTaken = k;
        break;
      }
    }
  }

  std::uint32_t result = 0;
  if (overBudget || linesTaken >= kMaxPartLines || text.length >= partLimit) {
    // Positions are 32-bit; a part that would begin beyond 4 GiB cannot be
    // found again, and reading elsewhere would post the wrong text.
    if (resume > static_cast<std::int64_t>(UINT32_MAX)) {
      kept_.drop(file);
      return Failure{kExitFile, path};
    }
    result = static_cast<std::uint32_t>(resume);
    appendToBody(text, kContinued, kContinuedLength);
  }
  kept_.settle(file, path, openedStamp, result == 0);
  return result;
}

Status readCcListFile(Draft& draft, const char* name) {
  // Only a regular file: a FIFO named here would hold the run up forever.
  OsResult<FileHandle> file = openRegularReadOnly(name);
  if (!file.ok()) return Failure{kExitListFile, name, file.text()};
  // Read once, as the line's value is applied: a reader of its own.
  LineReader listLines;
  char line[kCcListRead + 2];
  startLines(&listLines, file, 0, EndMark::kFirstMark);
  const LineRules rules = ccListLineRules(draft.settings.utf8Text);
  while (std::size_t length = nextLine(&listLines, line, rules)) {
    if (length <= 2) continue;
    unsigned char last = static_cast<unsigned char>(line[length - 1]);
    if (last == ' ' || (last >= 0x09 && last <= 0x0D)) --length;
    addCarbonCopy(draft, line, length);
  }
  closeFile(file);
  return Status();
}

}  // namespace velmora
