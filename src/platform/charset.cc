#include "platform/charset.h"

#ifndef _WIN32
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#endif

#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The conversions themselves are the C library's; the Windows build has its
// own in charset_win32.cc.
#ifndef _WIN32

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opened at first use and kept for the whole run.
iconv_t toCodePage = kNoConverter;
bool toCodePageTried = false;
locale_t transliterationLocale = static_cast<locale_t>(nullptr);

// The UTF-8 forms of the bytes 0x80 to 0xFF, built at first use.
char upperHalf[128][4];
bool upperHalfBuilt = false;

// glibc transliterates through the LC_CTYPE of the calling thread: the
// program's own locale is "C", whose table knows "–" and "€" but not the
// accented letters; C.UTF-8 knows those too.
void openToCodePage() {
  toCodePageTried = true;
  toCodePage = iconv_open("IBM437//TRANSLIT", "UTF-8");
  transliterationLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
}

void buildUpperHalf() {
  upperHalfBuilt = true;
  iconv_t fromCodePage = iconv_open("UTF-8", "IBM437");
  for (int i = 0; i < 128; ++i) {
    char* out = upperHalf[i];
    std::memcpy(out, "?", 2);
    if (fromCodePage == kNoConverter) continue;
    char byte = static_cast<char>(0x80 + i);
    char* in = &byte;
    std::size_t inLeft = 1;
    char* put = out;
    std::size_t outLeft = sizeof upperHalf[i] - 1;
    if (iconv(fromCodePage, &in, &inLeft, &put, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0) {
      *put = '\0';
    }
    iconv(fromCodePage, nullptr, nullptr, nullptr, nullptr);
  }
  if (fromCodePage != kNoConverter) iconv_close(fromCodePage);
}

#endif

}  // namespace

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isUtf8Character(const unsigned char* bytes, std::size_t length) {
  if (length < 2 || utf8SequenceLength(bytes[0]) != length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(bytes[i])) return false;
  }
  // The second byte's range rules out the overlong forms, the surrogates
  // and whatever lies beyond U+10FFFF.
  unsigned char second = bytes[1];
  switch (bytes[0]) {
    case 0xE0: return second >= 0xA0;
    case 0xED: return second <= 0x9F;
    case 0xF0: return second >= 0x90;
    case 0xF4: return second <= 0x8F;
    default: return true;
  }
}

std::size_t codePage437Length(const char* text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  std::size_t count = 0;
  while (*at) {
    std::size_t length = utf8SequenceLength(*at);
    if (length > 0 && std::strlen(reinterpret_cast<const char*>(at)) >= length &&
        isUtf8Character(at, length)) {
      at += length;
    } else {
      ++at;
    }
    ++count;
  }
  return count;
}

bool isUtf8Text(const std::string& bytes) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = at + bytes.size();
  while (at < end) {
    if (*at < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = utf8SequenceLength(*at);
    if (length == 0 || length > static_cast<std::size_t>(end - at) || !isUtf8Character(at, length)) {
      return false;
    }
    at += length;
  }
  return true;
}

namespace {

void appendUtf8(std::uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string utf16TextToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unitAt = [&](std::size_t at) -> std::uint32_t {
    unsigned char a = static_cast<unsigned char>(bytes[at]);
    unsigned char b = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t at = 0;
  while (at + 1 < bytes.size()) {
    std::uint32_t unit = unitAt(at);
    at += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < bytes.size()) {
      std::uint32_t low = unitAt(at);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 2;
        appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += '?';
    } else {
      appendUtf8(unit, &out);
    }
  }
  if (at < bytes.size()) out += '?';
  return out;
}

#ifndef _WIN32
// A Linux console has no code page of its own: text that is not UTF-8 was
// written by a DOS tool, in the board's code page.
std::string consoleTextToUtf8(const std::string& bytes) { return codePage437TextToUtf8(bytes); }

std::size_t utf8ToCodePage437(const unsigned char* bytes, std::size_t length, char* out) {
  if (!toCodePageTried) openToCodePage();
  if (toCodePage == kNoConverter || !isUtf8Character(bytes, length)) {
    out[0] = '?';
    return 1;
  }
  locale_t previous = static_cast<locale_t>(nullptr);
  if (transliterationLocale) previous = uselocale(transliterationLocale);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = length;
  char* put = out;
  std::size_t outLeft = kMaxCodePage437Form;
  std::size_t result = iconv(toCodePage, &in, &inLeft, &put, &outLeft);
  iconv(toCodePage, nullptr, nullptr, nullptr, nullptr);
  if (previous) uselocale(previous);
  std::size_t written = static_cast<std::size_t>(put - out);
  // Refused, or cut short by the room: the character has no usable form.
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
    out[0] = '?';
    return 1;
  }
  for (std::size_t i = 0; i < written; ++i) {
    if (out[i] == '\0') out[i] = '?';
  }
  return written;
}

const char* codePage437ToUtf8(unsigned char byte) {
  static char ascii[128][2];
  if (byte < 0x80) {
    ascii[byte][0] = static_cast<char>(byte);
    ascii[byte][1] = '\0';
    return ascii[byte];
  }
  if (!upperHalfBuilt) buildUpperHalf();
  return upperHalf[byte - 0x80];
}

bool outputIsUtf8() {
  if (!setlocale(LC_CTYPE, "")) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0;
}
#endif

std::string codePage437TextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += codePage437ToUtf8(byte);
    }
  }
  return out;
}

}  // namespace velmora
