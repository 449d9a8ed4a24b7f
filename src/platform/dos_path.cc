/*
 * Takes paths apart as text alone, without a look at the file system. splitPath cuts a path into
 * four parts that join up to the same path again unless one had to be shortened. windowsDeviceName
 * reduces a path to its last name, up to the first dot, and compares that with the device names.
 * No state is kept between calls, and a null path is not allowed.
 */
#include "platform/dos_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace velmora {

void splitPath(const char* path, PathParts* parts) {
  // The cut leaves room for the zero byte: a name of 300 bytes keeps its first 255.
  auto copy = [](char* to, std::size_t size, const char* from, std::size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
  };
  const char* at = path;
  if (at[0] && at[1] == ':' && std::isalpha(static_cast<unsigned char>(at[0]))) {
    copy(parts->drive, sizeof parts->drive, at, 2);
    at += 2;
  } else {
    parts->drive[0] = '\0';
  }
  const char* base = at;
  for (const char* p = at; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  copy(parts->dir, sizeof parts->dir, at, static_cast<std::size_t>(base - at));
  // The last dot counts, so "A.TAR.GZ" gives the name "A.TAR" and the extension ".GZ".
  const char* dot = std::strrchr(base, '.');
  // ".profile" is a name, not an extension; so are "." and "..".
  if (dot == base || std::strspn(base, ".") == std::strlen(base)) dot = nullptr;
  std::size_t nameLength = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
  copy(parts->name, sizeof parts->name, base, nameLength);
  if (dot) {
    copy(parts->ext, sizeof parts->ext, dot, std::strlen(dot));
  } else {
    parts->ext[0] = '\0';
  }
}

bool hasLiteralPrefix(const char* path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Each test stops the chain at a mismatch, so a path shorter than four bytes is not read past
  // its zero byte.
  return separator(path[0]) && separator(path[1]) && path[2] == '?' && separator(path[3]);
}

namespace {

bool sameLetters(const char* text, std::size_t length, const char* capitals) {
  if (std::strlen(capitals) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != capitals[i]) return false;
  }
  return true;
}

// The port number of COMn and LPTn: 1-9, or the superscripts 1, 2 and 3
// (U+00B9, U+00B2, U+00B3), which Windows takes for digits there.
bool isPortNumber(const char* text, std::size_t length) {
  // COM0 and COM10 are no ports here: zero is out of range, and two bytes pass only as a
  // superscript in UTF-8.
  if (length == 1) return text[0] >= '1' && text[0] <= '9';
  return length == 2 && text[0] == '\xC2' &&
         (text[1] == '\xB9' || text[1] == '\xB2' || text[1] == '\xB3');
}

}  // namespace

DeviceName windowsDeviceName(const char* path) {
  if (hasLiteralPrefix(path)) return DeviceName::kNone;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || (*p == ':' && p == path + 1)) name = p + 1;
  }
  // The device is the name before its first dot; blanks and a colon after
  // it change nothing ("NUL:", "AUX .TXT").
  std::size_t length = std::strcspn(name, ".");
  // The colon goes first, so that blanks before it go too: "AUX :" becomes "AUX".
  if (length > 0 && name[length - 1] == ':') --length;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (sameLetters(name, length, "CON") || sameLetters(name, length, "CONIN$")) {
    return DeviceName::kConsole;
  }
  if (sameLetters(name, length, "NUL")) return DeviceName::kNull;
  if (sameLetters(name, length, "PRN") || sameLetters(name, length, "AUX") ||
      sameLetters(name, length, "CONOUT$")) {
    return DeviceName::kOther;
  }
  if (length >= 4 && (sameLetters(name, 3, "COM") || sameLetters(name, 3, "LPT")) &&
      isPortNumber(name + 3, length - 3)) {
    return DeviceName::kOther;
  }
  return DeviceName::kNone;
}

}  // namespace velmora
