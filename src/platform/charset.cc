/*
 * Checks, counts and converts text in UTF-8, UTF-16 and code page 437. The functions that scan
 * UTF-8 share one pattern: utf8SequenceLength reads the lead byte, the caller makes sure that many
 * bytes are there, and isUtf8Character judges them. What fails is counted or copied as a single
 * byte, or settles that the text is not UTF-8. The code page's own forms come from the platform's
 * half, the upper half as one table and the way back character by character.
 */
#include "platform/charset.h"

#include <cstdint>
#include <cstring>

#include "platform/charset_system.h"

namespace velmora {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct CodePage437Forms {
  char ascii[128][2];
  char upperHalf[128][4];
};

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
  // For example, E0 80 AF would be an overlong "/", ED A0 80 the surrogate U+D800 and F4 90 80 80
  // the value 0x110000.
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
      // A byte that begins no whole character counts alone, and the scan resumes at the next one:
      // C3 A9 82 41 gives 3.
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
    // The room left is compared first, so isUtf8Character never reads past the end; a text cut off
    // after C3 fails here.
    if (length == 0 || length > static_cast<std::size_t>(end - at) || !isUtf8Character(at, length)) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string utf8TextToCodePage437(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t need = utf8SequenceLength(bytes[i]);
    if (need > 0 && i + need <= text.size() && isUtf8Character(bytes + i, need)) {
      char form[kMaxCodePage437Form];
      // form has no closing zero, so the returned count bounds the append; a count of 0 drops the
      // character.
      out.append(form, utf8ToCodePage437(bytes + i, need, form));
      i += need;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool looksLikeUtf8Name(const char* name) {
  const auto* at = reinterpret_cast<const unsigned char*>(name);
  bool beyondAscii = false;
  while (*at) {
    if (*at < 0x80) {
      ++at;
      continue;
    }
    std::size_t need = utf8SequenceLength(*at);
    // Counts the lead byte and the continuation bytes that follow, up to need; the closing zero
    // ends the count, so nothing behind it is read.
    std::size_t have = 1;
    while (have < need && at[have] && isContinuation(at[have])) ++have;
    if (need > 0 && have == need && isUtf8Character(at, need)) {
      beyondAscii = true;
      at += need;
      continue;
    }
    // Not a whole character: only the first bytes of one, cut off where
    // the field ends or its part number begins.
    if (need == 0 || have == need) return false;
    // For C3 A9 E2 82 20 31 the whole C3 A9 has set beyondAscii, E2 has 2 of its 3 bytes, and a
    // blank and a digit follow: true. Without the C3 A9 the answer is false, as a cut character
    // alone proves nothing.
    for (at += have; *at; ++at) {
      if (*at != ' ' && (*at < '0' || *at > '9')) return false;
    }
    return beyondAscii;
  }
  return beyondAscii;
}

namespace {

// Puts six bits into each continuation byte and the rest into the lead: U+20AC becomes E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked for, so the caller must keep them out.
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
      // Only a low surrogate is consumed with the high one. Any other unit is read again on its
      // own, so D800 0041 gives "?A".
      if (low >= 0xDC00 && low <= 0xDFFF) {
        at += 2;
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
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

// The UTF-8 forms of the bytes 0x80 to 0xFF, from the system's own table,
// made at first use and kept for the run (a cache, the same every time it
// is made); the ASCII half is the byte itself.
const char* codePage437ToUtf8(unsigned char byte) {
  // A static local is initialised once, even when several threads arrive together, and the
  // pointers returned into it stay valid for the run.
  static const CodePage437Forms forms = [] {
    CodePage437Forms made{};
    for (int i = 0; i < 128; ++i) {
      made.ascii[i][0] = static_cast<char>(i);
      made.ascii[i][1] = '\0';
    }
    systemCodePage437UpperHalf(made.upperHalf);
    return made;
  }();
  return byte < 0x80 ? forms.ascii[byte] : forms.upperHalf[byte - 0x80];
}

std::string codePage437TextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    // ASCII is added as a char and not through the table, where a zero byte would be an empty
    // string and vanish from the text.
    if (byte < 0x80) {
      out += c;
    } else {
      out += codePage437ToUtf8(byte);
    }
  }
  return out;
}

}  // namespace velmora
