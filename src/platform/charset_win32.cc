// Code page 437 on Windows. The code page's own characters go through
// Windows' code page tables (MultiByteToWideChar and WideCharToMultiByte
// with code page 437). What the code page lacks is transliterated from
// cp437_forms.inc, a table made from the POSIX build's conversion, so the
// two builds write the same bytes for the same text: Windows' own best fit
// would give "E" for "€" where the POSIX build gives "EUR".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/charset_system.h"
#include "platform/win32.h"

namespace velmora {

namespace {

constexpr UINT kCodePage437 = 437;

struct Cp437Form {
  std::uint32_t codePoint;
  std::uint8_t length;
  const char* bytes;
};

constexpr Cp437Form kForms[] = {
#include "platform/cp437_forms.inc"
};

std::uint32_t codePointOf(const unsigned char* bytes, std::size_t length) {
  std::uint32_t value = bytes[0] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (bytes[i] & 0x3F);
  return value;
}

// The code page's own byte for a character of the basic plane, or 0.
char ownByte(std::uint32_t codePoint) {
  if (codePoint > 0xFFFF) return 0;
  wchar_t wide = static_cast<wchar_t>(codePoint);
  char byte = 0;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(kCodePage437, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, nullptr,
                              &usedDefault);
  if (n != 1 || usedDefault || byte == 0) return 0;
  // Below 0x80 the code page is ASCII; a character from U+0080 up that comes
  // out as ASCII is a fit, not the code page's own.
  return static_cast<unsigned char>(byte) >= 0x80 ? byte : 0;
}

}  // namespace

std::size_t utf8ToCodePage437(const unsigned char* bytes, std::size_t length, char* out) {
  if (!isUtf8Character(bytes, length)) {
    out[0] = '?';
    return 1;
  }
  std::uint32_t codePoint = codePointOf(bytes, length);
  if (char own = ownByte(codePoint)) {
    out[0] = own;
    return 1;
  }
  const Cp437Form* end = kForms + sizeof kForms / sizeof kForms[0];
  const Cp437Form* form = std::lower_bound(
      kForms, end, codePoint,
      [](const Cp437Form& f, std::uint32_t value) { return f.codePoint < value; });
  if (form == end || form->codePoint != codePoint) {
    out[0] = '?';
    return 1;
  }
  std::size_t n = std::min<std::size_t>(form->length, kMaxCodePage437Form);
  std::memcpy(out, form->bytes, n);
  return n;
}

void systemCodePage437UpperHalf(char (*upperHalf)[4]) {
  for (int i = 0; i < 128; ++i) {
    char byte = static_cast<char>(0x80 + i);
    wchar_t wide[2];
    std::memcpy(upperHalf[i], "?", 2);
    if (MultiByteToWideChar(kCodePage437, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2) != 1) continue;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, 1, upperHalf[i], 3, nullptr, nullptr);
    upperHalf[i][n > 0 ? n : 1] = '\0';
  }
}

bool outputIsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// The console's input code page is what its tools (DIR /B > LIST.TXT, a
// batch file's ECHO) write in; a program without a console has the OEM code
// page as its default.
std::string consoleTextToUtf8(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  UINT codePage = GetConsoleCP();
  if (codePage == 0) codePage = GetOEMCP();
  int size = static_cast<int>(bytes.size());
  int wideLength = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (wideLength <= 0) return codePage437TextToUtf8(bytes);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), wideLength);
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return codePage437TextToUtf8(bytes);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace velmora
