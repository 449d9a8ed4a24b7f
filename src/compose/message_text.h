// The body of the message being built, in the message base's line format,
// and the clean-up and taglines every reader and driver shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dos_time.h"

namespace velmora {

/// Ends every line of message text; carriage returns and line feeds never
/// reach a message.
inline constexpr char LineEnd = static_cast<char>(0xE3);

/// Size of the body buffer: 63 blocks of 128 bytes. The writer puts the fill
/// spaces behind the text inside it, so a body's length stays below this.
constexpr std::size_t kMessageTextSize = 8064;

/// Line buffers of the readers: one read of at most 255 bytes, a terminator,
/// and room for the growth of tabs.
constexpr std::size_t kLineBufferSize = 514;
constexpr std::size_t kMaxLineRead = 255;

/// The body of the message being built and its length, which travel
/// together. The byte at `length` is always 0. The driver owns one and every
/// reader fills it in turn.
struct MessageText {
  char bytes[kMessageTextSize] = {};
  std::uint16_t length = 0;

  /// An empty body: every append keeps the zero behind the text, and the
  /// writer takes `length` bytes and its fill, so the buffer behind them
  /// needs no clearing (8 KB a message).
  void clear() {
    bytes[0] = '\0';
    length = 0;
  }
};

/// Room of the ID tagline line, its zero included.
constexpr std::size_t kIdTaglineSize = 80;

/// The run's start date (mm-dd-yy), time (hh:mm) and ID tagline line (its
/// first and last byte are LineEnd), built once when the run starts.
struct RunStart {
  char date[9] = "";
  char time[6] = "";
  char idTagline[kIdTaglineSize] = "";
};

/// The body builder every reader and driver appends through.
///
/// Appends `length` bytes at the end of the body and keeps the zero behind
/// it. Callers keep the body below their own bound; the buffer's size is the
/// last guard, and what does not fit it is cut.
/// Inline: the readers call it for every line they keep.
inline void appendToBody(MessageText& text, const char* bytes, std::size_t length) {
  if (text.length + length >= kMessageTextSize) length = kMessageTextSize - 1 - text.length;
  std::memcpy(text.bytes + text.length, bytes, length);
  text.length = static_cast<std::uint16_t>(text.length + length);
  text.bytes[text.length] = '\0';
}
/// Appends the zero-terminated `line`. A line that would carry the body past
/// `ceiling` (at most kMessageTextSize - 1) is cut to what fits and ended
/// with a LineEnd; when not even one byte and its LineEnd fit, nothing is
/// appended. Returns the number of bytes appended.
std::size_t appendBounded(MessageText& text, const char* line, std::size_t ceiling);
/// The room a body keeps for the ID tagline step still to come: nothing
/// without -i (`idTagline` false), else the run's ID tagline and the "---"
/// line arrangeTaglines may put above it.
std::size_t idTaglineReserve(bool idTagline, const RunStart& start);

/// The marker of taglines: 0xFE, a small filled square in code page 437.
inline constexpr char taglineMarker = static_cast<char>(0xFE);

/// Cleans one input line in place: whitespace-only lines become one LineEnd;
/// CR/LF pairs become a blank, other CRs and LFs become LineEnd; with
/// `alterLowAscii` (-a, the default), 0xFF becomes a blank, form feed "^", a
/// tab five blanks and other control bytes ".". `capacity` is the size of
/// the buffer; tab expansion never writes past it (what does not fit is
/// cut). Returns the cleaned line's length.
std::size_t cleanLine(char* line, bool alterLowAscii, std::size_t capacity = kLineBufferSize);
/// The same for a line whose length (up to its terminator) is known; no
/// byte before `plainPrefix` may be below 0x20 or 0xFF (the line reader
/// tells how far that holds), and the search for the bytes to change
/// begins there.
std::size_t cleanLineAt(char* line, bool alterLowAscii, std::size_t capacity, std::size_t length,
                        std::size_t plainPrefix);
/// Inline for the lines that have nothing to change but their ending (most
/// of them): text, then CR/LF or LF, become the text and a blank and a
/// LineEnd, or the text and a LineEnd; cleanLineAt does the rest.
inline std::size_t cleanLine(char* line, bool alterLowAscii, std::size_t capacity, std::size_t length,
                             std::size_t plainPrefix = 0) {
  if (capacity >= 2 && length > 0 && static_cast<unsigned char>(line[0]) > ' ') {
    if (plainPrefix + 2 == length && line[plainPrefix] == '\r' && line[plainPrefix + 1] == '\n') {
      line[plainPrefix] = ' ';
      line[plainPrefix + 1] = LineEnd;
      return length;
    }
    if (plainPrefix + 1 == length && line[plainPrefix] == '\n') {
      line[plainPrefix] = LineEnd;
      return length;
    }
  }
  return cleanLineAt(line, alterLowAscii, capacity, length, plainPrefix);
}

/// Writes mm-dd-yy (9 bytes with the zero): two digits each, the year
/// modulo 100.
void formatDate(char* out, int month, int day, int year);
/// Writes hh:mm (6 bytes with the zero).
void formatTime(char* out, int hour, int minute);

/// The run's start at the moment `now`: its date, time and ID tagline from
/// the program's name and version and the TAGLINE text `tagline` (control
/// bytes in it altered as `alterLowAscii` says).
RunStart buildRunStart(const LocalDateTime& now, const char* tagline, bool alterLowAscii);

/// The "---" line arrangeTaglines may put above the taglines: three dashes
/// and a LineEnd.
constexpr std::size_t kTaglineSeparatorLength = 4;

/// Gathers the taglines at the end of `text` under a "---" separator line;
/// a marker of 0 stands for 0xFE.
void arrangeTaglines(MessageText& text, char marker);

/// The ID tagline step: appends the run's ID tagline to the body and
/// arranges the taglines.
void appendIdTagline(MessageText& text, const RunStart& start);

}  // namespace velmora
