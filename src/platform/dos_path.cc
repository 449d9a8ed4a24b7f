#include "platform/dos_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#endif

namespace velmora {

// Windows takes DOS paths as they are: resolveDosPath is in dos_path_win32.cc.
#ifndef _WIN32
namespace {

bool exists(const char* host) {
  struct stat st;
  return ::stat(host, &st) == 0;
}

// Appends `text` (of `length` bytes) to the path being built; false if it
// does not fit.
bool append(char* out, std::size_t* used, const char* text, std::size_t length) {
  if (*used + length >= kHostPathSize) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The directory VELMORA_DRIVES gives for drive letter `drive`, or null.
// The value is a list of LETTER=DIRECTORY separated by ";"; blanks around an
// entry are ignored, since sysops write "C=/srv/pcb/c; D=/srv/pcb/d", and so
// is an entry without a directory ("C=" must not send C:\ to the root).
const char* driveDirectory(char drive, std::size_t* length) {
  const char* map = std::getenv("VELMORA_DRIVES");
  if (!map) return nullptr;
  const char* at = map;
  while (*at) {
    const char* end = std::strchr(at, ';');
    if (!end) end = at + std::strlen(at);
    const char* first = at;
    const char* last = end;
    while (first < last && isBlank(*first)) ++first;
    while (last > first && isBlank(last[-1])) --last;
    if (last - first > 2 && first[1] == '=' &&
        std::toupper(static_cast<unsigned char>(first[0])) ==
            std::toupper(static_cast<unsigned char>(drive))) {
      *length = static_cast<std::size_t>(last - first - 2);
      return first + 2;
    }
    at = *end ? end + 1 : end;
  }
  return nullptr;
}

// Appends one component: as written if that exists, otherwise the first
// directory entry that matches it without regard to case, otherwise as
// written.
bool appendComponent(char* out, std::size_t* used, const char* name, std::size_t length) {
  std::size_t before = *used;
  if (!append(out, used, name, length)) return false;
  if (exists(out)) return true;
  out[before] = '\0';
  DIR* dir = ::opendir(before ? out : ".");
  std::size_t keep = before;
  bool matched = false;
  if (dir) {
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strlen(entry->d_name) == length &&
          ::strncasecmp(entry->d_name, name, length) == 0) {
        *used = keep;
        out[keep] = '\0';
        matched = append(out, used, entry->d_name, length);
        break;
      }
    }
    ::closedir(dir);
  }
  if (!matched) {
    *used = keep;
    out[keep] = '\0';
    if (!append(out, used, name, length)) return false;
  }
  return true;
}

// The resolution proper; may leave a partial path in `out` when it fails.
bool resolveInto(const char* path, char* out) {
  out[0] = '\0';
  std::size_t length = std::strlen(path);
  if (length >= kHostPathSize) return false;
  if (exists(path)) {
    std::memcpy(out, path, length + 1);
    return true;
  }
  std::size_t used = 0;
  const char* at = path;
  if (length >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::size_t dirLength = 0;
    const char* dir = driveDirectory(path[0], &dirLength);
    if (dir) {
      if (!append(out, &used, dir, dirLength)) return false;
      at = path + 2;
      // "C:NAME" is relative to the drive's directory.
      if (*at != '\\' && *at != '/' && used > 0 && out[used - 1] != '/') {
        if (!append(out, &used, "/", 1)) return false;
      }
    }
  }
  while (*at) {
    if (*at == '\\' || *at == '/') {
      if (!(used > 0 && out[used - 1] == '/')) {
        if (!append(out, &used, "/", 1)) return false;
      }
      ++at;
      continue;
    }
    const char* end = at;
    while (*end && *end != '\\' && *end != '/') ++end;
    if (!appendComponent(out, &used, at, static_cast<std::size_t>(end - at))) return false;
    at = end;
  }
  return true;
}

}  // namespace

bool resolveDosPath(const char* path, char* out) {
  if (resolveInto(path, out)) return true;
  // Never hand back half a path: it could name some other file.
  out[0] = '\0';
  return false;
}
#endif

void splitPath(const char* path, PathParts* parts) {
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

bool keepsItsName(const char* path) {
#ifdef _WIN32
  if (hasLiteralPrefix(path)) return true;
  std::size_t length = std::strlen(path);
  if (length == 0) return true;
  char last = path[length - 1];
  if (last == ' ') return false;
  if (last != '.') return true;
  // "." and ".." are folders, not names with a dot to drop.
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || (*p == ':' && p == path + 1)) name = p + 1;
  }
  return std::strspn(name, ".") == std::strlen(name) && std::strlen(name) <= 2;
#else
  (void)path;
  return true;
#endif
}

}  // namespace velmora
