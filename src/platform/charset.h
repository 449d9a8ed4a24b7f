// Code page 437, the board's character set, and UTF-8, the one text is
// written in on Linux.
//
// Both directions go through the C library's iconv: glibc's IBM437 table,
// and its //TRANSLIT transliterations for what the code page lacks ("–"
// becomes "-", "€" "EUR", "ő" "o"), with "?" where none exists. The
// transliterations are taken from the C.UTF-8 locale when the system has
// it, whatever locale the program runs in, so a run gives the same bytes
// everywhere. On Windows (charset_win32.cc) the system's own code page
// tables do the work.
#pragma once

#include <cstddef>
#include <string>

namespace velmora {

/// The number of bytes of the UTF-8 character that begins with `lead`: 2 to
/// 4; 0 when `lead` begins none (ASCII, a continuation byte, or a byte UTF-8
/// never uses: 0xC0, 0xC1, 0xF5 and up).
std::size_t utf8SequenceLength(unsigned char lead);

/// True if the `length` bytes are exactly one well-formed UTF-8 character of
/// 2 to 4 bytes: the right continuation bytes, no overlong form, no
/// surrogate, nothing above U+10FFFF.
bool isUtf8Character(const unsigned char* bytes, std::size_t length);

/// The number of characters of `text` as the board counts them: a
/// well-formed UTF-8 character of 2 to 4 bytes is one, and so is every other
/// byte (a code page 437 byte, ASCII).
std::size_t codePage437Length(const char* text);

/// Whether all of `bytes` is well-formed UTF-8 (ASCII included).
bool isUtf8Text(const std::string& bytes);

/// UTF-16 text (little-endian, or big-endian when `bigEndian`) as UTF-8; a
/// code unit that is no character (a lone surrogate, a last odd byte)
/// becomes "?".
std::string utf16TextToUtf8(const std::string& bytes, bool bigEndian);

/// Text in the code page of the console (on Windows the console's input
/// code page, or the OEM code page without a console; on other systems code
/// page 437, the board's) as UTF-8.
std::string consoleTextToUtf8(const std::string& bytes);

/// Room for the code page 437 form of one character (the longest
/// transliterations, such as " 3/4", are far shorter).
constexpr std::size_t kMaxCodePage437Form = 16;

/// One well-formed UTF-8 character of 2 to 4 bytes as code page 437 bytes in
/// `out` (kMaxCodePage437Form bytes, not terminated); returns their number.
/// The code page's own character where it has one, else a transliteration,
/// else "?"; 0 bytes for a character that shows nothing (a byte order mark).
/// Never a zero byte.
std::size_t utf8ToCodePage437(const unsigned char* bytes, std::size_t length, char* out);

/// `text` with every well-formed UTF-8 character of 2 to 4 bytes in its code
/// page 437 form (utf8ToCodePage437); every other byte as it is. The
/// conversion of a name or subject typed in UTF-8, done before it is cut to
/// its field, so that no character is cut in half.
std::string utf8TextToCodePage437(const std::string& text);

/// Whether `name`, a name or subject as its field holds it, reads as UTF-8
/// text with a character beyond ASCII: every byte from 0x80 up belongs to a
/// well-formed UTF-8 character, but for the first bytes of one character
/// cut off by the field's end, which may be followed by blanks and digits
/// only (a subject's part number). Code page 437 names almost never do.
bool looksLikeUtf8Name(const char* name);

/// The UTF-8 form of a code page 437 byte, zero-terminated (at most 3 bytes
/// and the zero). Bytes below 0x80 are ASCII and stand for themselves.
const char* codePage437ToUtf8(unsigned char byte);

/// Whether standard output takes UTF-8: on POSIX the environment's locale
/// (LC_ALL, LC_CTYPE, LANG) says so, on Windows the console's output code
/// page.
bool outputIsUtf8();

/// `text` with every byte from 0x80 up in its UTF-8 form; the bytes below
/// 0x80 are left as they are.
std::string codePage437TextToUtf8(const std::string& text);

}  // namespace velmora
