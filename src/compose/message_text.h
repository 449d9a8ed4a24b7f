// The body of the message being built, in the message base's line format,
// and the clean-up and taglines every reader and driver shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_time.h"

namespace velmora {

/// Ends every line of message text; carriage returns and line feeds never
/// reach a message.
inline constexpr char LineEnd = static_cast<char>(0xE3);

/// Size of the body buffer: 63 blocks of 128 bytes. The writer puts the fill
/// spaces behind the text inside it, so textLength stays below this.
constexpr std::size_t kMessageTextSize = 8064;

/// Line buffers of the readers: one read of at most 255 bytes, a terminator,
/// and room for the growth of tabs.
constexpr std::size_t kLineBufferSize = 514;
constexpr std::size_t kMaxLineRead = 255;

/// The body of the message being built. The byte at textLength is always 0.
extern char MessageText[kMessageTextSize];
extern std::uint16_t textLength;

/// The run's start date (mm-dd-yy), time (hh:mm) and ID tagline line (its
/// first and last byte are LineEnd), built once by buildIdTagline.
extern char startDate[9];
extern char startTime[6];
extern char idTaglineText[80];

/// The marker of taglines: 0xFE, a small filled square in code page 437.
inline constexpr char taglineMarker = static_cast<char>(0xFE);

/// Cleans one input line in place: whitespace-only lines become one LineEnd;
/// CR/LF pairs become a blank, other CRs and LFs become LineEnd; with
/// runSettings.alterLowAscii, 0xFF becomes a blank, form feed "^", a tab
/// five blanks and other control bytes ".". `capacity` is the size of the
/// buffer; tab expansion never writes past it (what does not fit is cut).
/// Returns the cleaned line's length.
std::size_t cleanLine(char* line, std::size_t capacity = kLineBufferSize);
/// The same for a line whose length (up to its terminator) is known.
std::size_t cleanLine(char* line, std::size_t capacity, std::size_t length);

/// Writes mm-dd-yy (9 bytes with the zero): two digits each, the year
/// modulo 100.
void formatDate(char* out, int month, int day, int year);
/// Writes hh:mm (6 bytes with the zero).
void formatTime(char* out, int hour, int minute);

/// Builds startDate, startTime and idTaglineText from the system clock,
/// the program's name and version and runSettings.tagline.
void buildIdTagline();
/// The same for a given moment (for tests).
void buildIdTaglineAt(const LocalDateTime& now);

/// Gathers the taglines at the end of the body under a "---" separator line.
/// Works on MessageText and textLength; a marker of 0 stands for 0xFE.
void arrangeTaglines(char* text, char marker);

/// The ID tagline step: appends idTaglineText to the body and arranges the
/// taglines.
void appendIdTagline();

}  // namespace velmora
