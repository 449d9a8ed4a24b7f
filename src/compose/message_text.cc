#include "compose/message_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compose/plain_bytes.h"
#include "core/identity.h"

namespace velmora {

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kFormFeed = 0x0C;
constexpr int kTabWidth = 5;  // the tab's own position and four more

bool isWhitespace(unsigned char c) {
  return c == ' ' || c == kTab || c == kLineFeed || c == 0x0B || c == kFormFeed ||
         c == kCarriageReturn;
}

// The two decimal digits of `value` (0 to 99), as "%2.2i" prints them.
void putTwoDigits(char* out, int value) {
  if (value < 0) value = -value;
  value %= 100;
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

bool isBlankStretch(const char* from, const char* to) {
  for (const char* p = from; p < to; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

bool isSeparator(const char* line, std::size_t length) {
  return length >= 3 && line[0] == '-' && line[1] == '-' && line[2] == '-' &&
         (length == 3 || line[3] == ' ');
}

bool isTagline(const char* line, std::size_t length, char marker) {
  if (length < 3 || line[0] != ' ' || line[2] != ' ') return false;
  return line[1] == '*' || line[1] == taglineMarker || line[1] == marker;
}

// Removes `count` bytes at `at` from the body; the tail moves forward in one
// block and the byte behind the text stays zero.
void removeBytes(MessageText& body, std::size_t at, std::size_t count) {
  char* text = body.bytes;
  std::memmove(text + at, text + at + count, body.length - at - count);
  body.length = static_cast<std::uint16_t>(body.length - count);
  text[body.length] = '\0';
}

// Inserts `count` bytes at `at`, if the body keeps its terminating zero
// inside the buffer; a body without room stays as it is.
void insertBytes(MessageText& body, std::size_t at, const char* bytes, std::size_t count) {
  if (body.length + count >= kMessageTextSize) return;
  char* text = body.bytes;
  std::memmove(text + at + count, text + at, body.length - at);
  std::memcpy(text + at, bytes, count);
  body.length = static_cast<std::uint16_t>(body.length + count);
  text[body.length] = '\0';
}

}  // namespace

std::size_t cleanLine(char* line, bool alterLowAscii, std::size_t capacity) {
  if (capacity < 2) {
    if (capacity == 1) line[0] = '\0';
    return 0;
  }
  return cleanLine(line, alterLowAscii, capacity, std::strlen(line));
}

std::size_t cleanLineAt(char* line, bool alterLowAscii, std::size_t capacity, std::size_t length,
                        std::size_t plainPrefix) {
  if (capacity < 2) {
    if (capacity == 1) line[0] = '\0';
    return 0;
  }
  // A line that begins with a byte above the blank has more than
  // whitespace: that is most lines, and they need no look.
  bool onlyWhitespace = length == 0 || static_cast<unsigned char>(line[0]) <= ' ';
  for (std::size_t i = 0; i < length && onlyWhitespace; ++i) {
    onlyWhitespace = isWhitespace(static_cast<unsigned char>(line[i]));
  }
  if (onlyWhitespace) {
    line[0] = LineEnd;
    line[1] = '\0';
    return 1;
  }

  // One pass over the line, in which only control bytes and 0xFF change. A
  // CR/LF or LF/CR pair leaves a blank where its first byte stood; the
  // second byte, and every lone CR or LF, ends the line. A pair is judged on
  // the bytes as read: the byte behind has not been changed yet.
  // The bytes before plainPrefix stay as they are; behind a byte that
  // changes, a search eight bytes at a time passes those that stay, and a
  // byte that changes right behind another (the LF of a CR/LF) needs none.
  bool alter = alterLowAscii;
  std::size_t from = plainPrefix < length ? plainPrefix : length;
  // Most lines have nothing to change but their ending: a CR/LF pair
  // becomes a blank and a LineEnd, a lone LF a LineEnd, as the walk below
  // would make them.
  if (from + 2 == length && line[from] == '\r' && line[from + 1] == '\n') {
    line[from] = ' ';
    line[from + 1] = LineEnd;
    return length;
  }
  if (from + 1 == length && line[from] == '\n') {
    line[from] = LineEnd;
    return length;
  }
  for (std::size_t i = from; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!plain_bytes::isChangeable(c)) {
      // Past the bytes that stay, up to the terminating zero at the latest.
      i = plainBytesEnd(line, i, length + 1);
      if (i >= length) break;
      c = static_cast<unsigned char>(line[i]);
      if (!plain_bytes::isChangeable(c)) continue;
    }
    if (c == kCarriageReturn || c == kLineFeed) {
      unsigned char next = static_cast<unsigned char>(line[i + 1]);
      bool pair = (c == kCarriageReturn && next == kLineFeed) ||
                  (c == kLineFeed && next == kCarriageReturn);
      line[i] = pair ? ' ' : LineEnd;
    } else if (!alter) {
      continue;
    } else if (c == 0xFF) {
      line[i] = ' ';
    } else if (c == kFormFeed) {
      line[i] = '^';
    } else if (c == kTab) {
      // Five blanks where there is room for them and the terminator; where
      // there is not, the tab stays one blank so that no text is lost and
      // nothing is written past the buffer.
      if (length + (kTabWidth - 1) + 1 <= capacity) {
        std::memmove(line + i + kTabWidth, line + i + 1, length - i);  // zero included
        std::memset(line + i, ' ', kTabWidth);
        length += kTabWidth - 1;
        i += kTabWidth - 1;
      } else {
        line[i] = ' ';
      }
    } else {
      line[i] = '.';
    }
  }
  return length;
}

void formatDate(char* out, int month, int day, int year) {
  putTwoDigits(out, month);
  out[2] = '-';
  putTwoDigits(out + 3, day);
  out[5] = '-';
  putTwoDigits(out + 6, year % 100);
  out[8] = '\0';
}

void formatTime(char* out, int hour, int minute) {
  putTwoDigits(out, hour);
  out[2] = ':';
  putTwoDigits(out + 3, minute);
  out[5] = '\0';
}

RunStart buildRunStart(const LocalDateTime& now, const char* tagline, bool alterLowAscii) {
  RunStart start;
  formatDate(start.date, now.month, now.day, now.year);
  formatTime(start.time, now.hour, now.minute);

  char middle[kIdTaglineSize];
  if (tagline[0]) {
    std::snprintf(middle, sizeof middle - 2, " %c %s %s: %.60s", taglineMarker, kProgramName,
                  kVersion, tagline);
  } else {
    std::snprintf(middle, sizeof middle - 2, " %c %s %s [%s %s]", taglineMarker, kProgramName,
                  kVersion, start.date, start.time);
  }
  // LineEnd, the text, LineEnd: at most 79 bytes and the zero.
  std::size_t length = std::strlen(middle);
  // The TAGLINE text comes from the environment, not through cleanLine: a
  // carriage return or line feed in it would reach the message, so each
  // becomes a blank, and with alterLowAscii other control bytes become ".".
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(middle[i]);
    if (c == kCarriageReturn || c == kLineFeed) {
      middle[i] = ' ';
    } else if (c < 0x20 && alterLowAscii) {
      middle[i] = '.';
    }
  }
  start.idTagline[0] = LineEnd;
  std::memcpy(start.idTagline + 1, middle, length);
  start.idTagline[length + 1] = LineEnd;
  start.idTagline[length + 2] = '\0';
  return start;
}

void arrangeTaglines(MessageText& body, char marker) {
  if (marker == 0) marker = taglineMarker;
  char* text = body.bytes;
  // The walk looks at the line that ends at `lineEnd` (the index of its
  // LineEnd, or the body's length for the last stretch).
  std::size_t lineEnd = body.length;
  for (;;) {
    std::size_t start = lineEnd;
    while (start > 0 && text[start - 1] != LineEnd) --start;
    std::size_t length = lineEnd - start;
    char* line = text + start;

    if (isSeparator(line, length)) return;
    if (isTagline(line, length, marker)) {
      line[1] = marker;
    } else if (isBlankStretch(line, line + length)) {
      if (!(length == 0 && lineEnd == body.length)) {
        if (start > 0) {
          removeBytes(body, start - 1, length + 1);
        } else {
          // The first line of the body goes with its own LineEnd.
          removeBytes(body, 0, lineEnd < body.length ? length + 1 : length);
        }
      }
    } else {
      const char separator[kTaglineSeparatorLength] = {LineEnd, '-', '-', '-'};
      insertBytes(body, lineEnd, separator, sizeof separator);
      return;
    }
    if (start == 0) break;
    lineEnd = start - 1;
  }
  // Only taglines and blank lines: the separator opens the body.
  const char separator[kTaglineSeparatorLength] = {'-', '-', '-', LineEnd};
  insertBytes(body, 0, separator, sizeof separator);
}

std::size_t appendBounded(MessageText& text, const char* line, std::size_t ceiling) {
  if (ceiling > kMessageTextSize - 1) ceiling = kMessageTextSize - 1;
  if (text.length >= ceiling) return 0;
  std::size_t room = ceiling - text.length;
  std::size_t length = std::strlen(line);
  char* at = text.bytes + text.length;
  if (length <= room) {
    std::memcpy(at, line, length);
  } else {
    // Cut: keep what fits and end it as a line, so the body keeps its line
    // format and whatever follows starts on a line of its own.
    if (room < 2) return 0;
    length = room;
    std::memcpy(at, line, length - 1);
    at[length - 1] = LineEnd;
  }
  text.length = static_cast<std::uint16_t>(text.length + length);
  text.bytes[text.length] = '\0';
  return length;
}

std::size_t idTaglineReserve(bool idTagline, const RunStart& start) {
  return idTagline ? std::strlen(start.idTagline) + kTaglineSeparatorLength : 0;
}

void appendIdTagline(MessageText& text, const RunStart& start) {
  appendToBody(text, start.idTagline, std::strlen(start.idTagline));
  arrangeTaglines(text, taglineMarker);
}

}  // namespace velmora
