// Code page 437 through the C library's iconv: the POSIX half of charset.cc.
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "platform/charset.h"
#include "platform/charset_system.h"

namespace velmora {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opened at first use and kept for the whole run: a cache of the process's
// own converter and locale behind the conversion functions, which every
// layer calls as pure functions of their text. They hold no state of the
// run, so they stay here rather than be handed down to every caller.
iconv_t toCodePage = kNoConverter;
bool toCodePageTried = false;
locale_t transliterationLocale = static_cast<locale_t>(nullptr);

// glibc transliterates through the LC_CTYPE of the calling thread: the
// program's own locale is "C", whose table knows "–" and "€" but not the
// accented letters; C.UTF-8 knows those too.
void openToCodePage() {
  toCodePageTried = true;
  toCodePage = iconv_open("IBM437//TRANSLIT", "UTF-8");
  transliterationLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
}

}  // namespace

void systemCodePage437UpperHalf(char (*upperHalf)[4]) {
  iconv_t fromCodePage = iconv_open("UTF-8", "IBM437");
  for (int i = 0; i < 128; ++i) {
    char* out = upperHalf[i];
    std::memcpy(out, "?", 2);
    if (fromCodePage == kNoConverter) continue;
    char byte = static_cast<char>(0x80 + i);
    char* in = &byte;
    std::size_t inLeft = 1;
    char* put = out;
    std::size_t outLeft = 3;
    if (iconv(fromCodePage, &in, &inLeft, &put, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0) {
      *put = '\0';
    }
    iconv(fromCodePage, nullptr, nullptr, nullptr, nullptr);
  }
  if (fromCodePage != kNoConverter) iconv_close(fromCodePage);
}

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

bool outputIsUtf8() {
  if (!setlocale(LC_CTYPE, "")) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace velmora
