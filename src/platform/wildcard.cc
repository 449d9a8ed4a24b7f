#include "platform/wildcard.h"

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/cp437_case.h"
#include "platform/dos_path.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

/// Longest name the matcher takes; directory entries are far shorter.
constexpr std::size_t kMaxMatchName = 1024;

// One character of a name or pattern: a well-formed UTF-8 character as its
// code point, any other byte as a code page 437 byte (kept apart from the
// code points above U+10FFFF). Letters fold by the code page's table, in
// either form: "RÉS*" finds "Résumé.TXT", and a name of code page 437 bytes
// folds its own accented letters.
constexpr std::uint32_t kCodePageByte = 0x110000;

std::uint32_t fold(std::uint32_t c) {
  if (c >= kCodePageByte) return kCodePageByte + upperCaseCodePage437(static_cast<unsigned char>(c - kCodePageByte));
  return upperCaseCodePage437Letter(c);
}

// The characters of `text`, at most `room`; the count, or room + 1 when
// there are more.
std::size_t decode(const char* text, std::size_t bytes, std::uint32_t* out, std::size_t room) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = at + bytes;
  std::size_t count = 0;
  while (at < end) {
    if (count == room) return room + 1;
    std::size_t length = utf8SequenceLength(*at);
    if (length > 0 && length <= static_cast<std::size_t>(end - at) && isUtf8Character(at, length)) {
      std::uint32_t code = *at & (0xFFu >> (length + 1));
      for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (at[i] & 0x3Fu);
      out[count++] = code;
      at += length;
    } else {
      out[count++] = *at < 0x80 ? *at : kCodePageByte + *at;
      ++at;
    }
  }
  return count;
}

// True if the "?" at pattern[at] may stand for nothing: DOS lets the "?"s at
// the end of a name or extension match fewer characters, so "NEWS??.TXT"
// finds NEWS.TXT, NEWS1.TXT and NEWS12.TXT.
bool questionMayBeEmpty(const std::uint32_t* pattern, std::size_t at, std::size_t length) {
  while (at < length && pattern[at] == '?') ++at;
  return at == length || pattern[at] == '.';
}

// Matches pattern[0, length) against the whole name, character by
// character. Row by row over the pattern, so it takes pattern length times
// name length steps whatever the stars: reach[j] says the pattern so far can
// match the first j characters.
bool matchRange(const std::uint32_t* pattern, std::size_t length, const std::uint32_t* name,
                std::size_t nameLength) {
  bool reach[kMaxMatchName + 1];
  bool next[kMaxMatchName + 1];
  reach[0] = true;
  for (std::size_t j = 1; j <= nameLength; ++j) reach[j] = false;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t c = pattern[i];
    if (c == '*') {
      bool any = false;
      for (std::size_t j = 0; j <= nameLength; ++j) {
        any = any || reach[j];
        next[j] = any;
      }
    } else if (c == '?') {
      bool mayBeEmpty = questionMayBeEmpty(pattern, i, length);
      for (std::size_t j = 0; j <= nameLength; ++j) {
        bool atEndOfPart = j == nameLength || name[j] == '.';
        next[j] = (j > 0 && reach[j - 1]) || (mayBeEmpty && atEndOfPart && reach[j]);
      }
    } else {
      next[0] = false;
      std::uint32_t folded = fold(c);
      for (std::size_t j = 1; j <= nameLength; ++j) {
        next[j] = reach[j - 1] && folded == fold(name[j - 1]);
      }
    }
    std::memcpy(reach, next, (nameLength + 1) * sizeof reach[0]);
  }
  return reach[nameLength];
}

// Name order without regard to case: letters compare as capitals, every
// other byte as its unsigned value; names that differ only in case (which
// a case-blind file system never holds together) fall back to byte order, so
// the order is the same on every file system.
int capital(unsigned char c) { return static_cast<unsigned char>(upperAscii(static_cast<char>(c))); }

bool comesBefore(const std::string& left, const std::string& right) {
  std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    int a = capital(static_cast<unsigned char>(left[i]));
    int b = capital(static_cast<unsigned char>(right[i]));
    if (a != b) return a < b;
  }
  if (left.size() != right.size()) return left.size() < right.size();
  return left < right;
}

}  // namespace

void sortInNameOrder(std::vector<std::string>* names) {
  std::sort(names->begin(), names->end(), comesBefore);
}

bool matchesWildcard(const char* pattern, const char* name) {
  std::uint32_t patternCodes[kMaxMatchName];
  std::uint32_t nameCodes[kMaxMatchName];
  std::size_t nameBytes = std::strlen(name);
  if (nameBytes >= kMaxMatchName) return false;
  std::size_t length = decode(pattern, std::strlen(pattern), patternCodes, kMaxMatchName);
  if (length > kMaxMatchName) return false;
  std::size_t nameLength = decode(name, nameBytes, nameCodes, kMaxMatchName);
  const std::uint32_t* p = patternCodes;
  if (matchRange(p, length, nameCodes, nameLength)) return true;
  if (std::strchr(name, '.') != nullptr) return false;
  // A name without an extension has an empty one to DOS: "NEWS.*" and "*.*"
  // find NEWS, and "*." finds exactly the names without an extension.
  if (length >= 2 && p[length - 2] == '.' && p[length - 1] == '*') {
    return matchRange(p, length - 2, nameCodes, nameLength);
  }
  if (length >= 1 && p[length - 1] == '.') {
    return matchRange(p, length - 1, nameCodes, nameLength);
  }
  return false;
}

bool sameNameIgnoringCase(const char* a, std::size_t aBytes, const char* b, std::size_t bBytes) {
  if (aBytes >= kMaxMatchName || bBytes >= kMaxMatchName) return false;
  std::uint32_t aCodes[kMaxMatchName];
  std::uint32_t bCodes[kMaxMatchName];
  std::size_t aLength = decode(a, aBytes, aCodes, kMaxMatchName);
  std::size_t bLength = decode(b, bBytes, bCodes, kMaxMatchName);
  if (aLength != bLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (fold(aCodes[i]) != fold(bCodes[i])) return false;
  }
  return true;
}

bool hasWildcard(const char* text) {
  // The "?" of the literal prefix (\\?\C:\PCB) is part of no name.
  if (hasLiteralPrefix(text)) text += 4;
  return std::strpbrk(text, "*?") != nullptr;
}

void namePattern(const PathParts& parts, char pattern[kNamePatternSize]) {
  std::size_t nameLength = std::strlen(parts.name);
  std::memcpy(pattern, parts.name, nameLength);
  std::memcpy(pattern + nameLength, parts.ext, std::strlen(parts.ext) + 1);
}

// The directory search on Windows is in wildcard_win32.cc.

}  // namespace velmora
