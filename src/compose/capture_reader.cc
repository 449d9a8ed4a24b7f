#include "compose/capture_reader.h"

#include <cerrno>
#include <cstring>

#include "compose/line_reader.h"
#include "compose/message_text.h"
#include "compose/text_reader.h"
#include "core/exit.h"
#include "platform/files.h"

namespace velmora {

namespace {

/// A body line is taken only while the body holds fewer bytes than this.
constexpr std::uint16_t kCaptureTextLimit = 7900;
/// A subject line longer than this (its LineEnd counted) carries the
/// receiver-only flag at this column.
constexpr std::size_t kFlagColumn = 44;
constexpr std::size_t kFieldColumn = 6;
constexpr std::size_t kDateWidth = 8;
constexpr std::size_t kTimeColumn = 16;
constexpr std::size_t kTimeWidth = 5;

bool startsWith(const char* line, const char* text) {
  return std::strncmp(line, text, std::strlen(text)) == 0;
}

// The number of bytes before the line's LineEnd.
std::size_t textWidth(const char* line) {
  const char* end = std::strchr(line, LineEnd);
  return end ? static_cast<std::size_t>(end - line) : std::strlen(line);
}

// Fills `field` with `width` blanks and a zero, then copies the line's bytes
// from column `from` into it; the copy stops at the line's end, and with
// `comma` at the first comma.
void takeColumns(char* field, std::size_t width, const char* line, std::size_t from,
                 bool comma = false) {
  std::memset(field, ' ', width);
  field[width] = '\0';
  std::size_t end = textWidth(line);
  for (std::size_t i = 0; i < width && from + i < end; ++i) {
    char c = line[from + i];
    if (comma && c == ',') break;
    field[i] = c;
  }
}

}  // namespace

void CaptureReader::close() {
  closeFile(lines_.file);
  lines_.file = kNoFile;
}

Result<CaptureRead> CaptureReader::read(Draft& draft, const char* path, std::uint32_t position) {
  LineReader& captureLines = lines_;
  char* lineBuffer = line_;
  constexpr std::size_t kLineBuffer = sizeof line_;
  const RunSettings& settings = draft.settings;
  MessageFields& fields = draft.fields;
  MessageText& text = draft.text;
  // Captures are the sysop's files: UTF-8 with VELMORA_CHARSET=utf-8.
  const LineRules kCaptureLines{kMaxLineRead, false, true, settings.utf8Text};
  if (position == 0) {
    close();
    if (!pathExists(path)) return Failure{kExitListFile, path, systemErrorText(ENOENT)};
    OsResult<FileHandle> file = openReadOnly(path);
    if (!file.ok()) return Failure{kExitFile, path, file.text()};
    if (settings.useFileDate) setDateFromFile(draft, file);
    // A message without a "To:" line goes to the receiver of the message
    // before it; the first one of a capture has none before it and goes to
    // the run's receiver (-t, -v or the default).
    copyField(fields.receiver, sizeof fields.receiver, settings.receiver);
    startLines(&captureLines, file, 0, EndMark::kTrailingRun);
  }
  text.clear();
  fields.echo = 0;
  CaptureRead found;
  if (position != 0 && (captureLines.file == kNoFile || !moveLines(&captureLines, position))) {
    close();
    return Failure{kExitFile, "Multi-message seek failed"};
  }

  // The ID tagline and its separator still follow the body; a line that
  // would carry it past the buffer ends the body like the limit does.
  std::size_t budget = kMessageTextSize - 1 - idTaglineReserve(settings.idTagline, draft.start);

  // The extended header records the message gets stand in front of its
  // text: its body holds that much less. Its values are all known once its
  // subject line is read, before the first body line.
  std::size_t records = 0;
  bool inMessage = false;
  bool bodyFull = false;
  bool metEnd = false;
  std::int64_t resume = position;
  for (;;) {
    std::size_t read = nextLine(&captureLines, lineBuffer, kCaptureLines);
    if (read == 0) {
      metEnd = true;
      break;
    }
    std::size_t length =
        cleanLine(lineBuffer, settings.alterLowAscii, kLineBuffer, read, captureLines.plainPrefix);
    if (startsWith(lineBuffer, " ** ")) {
      if (inMessage) break;
      continue;
    }
    if (startsWith(lineBuffer, "Date:")) {
      // Inside a message the date line opens the next one: the resume
      // position stays in front of it.
      if (inMessage) break;
      takeColumns(fields.date, kDateWidth, lineBuffer, kFieldColumn);
      takeColumns(fields.time, kTimeWidth, lineBuffer, kTimeColumn);
      continue;
    }
    if (!inMessage) {
      if (startsWith(lineBuffer, "  To:")) {
        takeColumns(fields.receiver, kNameLength, lineBuffer, kFieldColumn);
      } else if (startsWith(lineBuffer, "From:")) {
        takeColumns(fields.sender, kNameLength, lineBuffer, kFieldColumn, true);
      } else if (startsWith(lineBuffer, "Subj:")) {
        takeColumns(fields.subject, kNameLength, lineBuffer, kFieldColumn);
        fields.receiverOnly =
            length > kFlagColumn && lineBuffer[kFlagColumn] != 'P';
        found.found = true;
        inMessage = true;
        records = recordRoom(settings, fields, fields.receiver);
        // The ruler line under the subject is passed over unread.
        if (nextLine(&captureLines, lineBuffer, kCaptureLines) == 0) {
          metEnd = true;
          break;
        }
        resume = linePosition(captureLines);
      }
      continue;
    }
    if (!bodyFull && text.length + records < kCaptureTextLimit && text.length + length + records <= budget) {
      appendToBody(text, lineBuffer, length);
    } else {
      bodyFull = true;
    }
    // A body line dropped by the limit still belongs to this message: the
    // next call starts behind it, at the line that ends the message, so a
    // dropped line that looks like a header ("Subj: ..." quoted in the
    // text) never starts a message of its own.
    resume = linePosition(captureLines);
  }
  // The test for a further line reads on, and a read that fails there is a
  // failure as well: the messages behind it would be lost without a word.
  bool atEnd = metEnd || linesAtEnd(&captureLines);
  if (captureLines.readFailed) {
    close();
    return Failure{kExitFile, path};
  }
  if (atEnd) {
    close();
    return found;
  }
  // Positions are 32-bit: a message beyond 4 GiB could not be found again.
  if (resume > static_cast<std::int64_t>(UINT32_MAX)) {
    close();
    return Failure{kExitFile, path};
  }
  found.next = static_cast<std::uint32_t>(resume);
  return found;
}

}  // namespace velmora
