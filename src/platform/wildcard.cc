#include "platform/wildcard.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos_path.h"

namespace velmora {

namespace {

int fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool matchFrom(const char* pattern, const char* name) {
  while (*pattern) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      for (const char* at = name; *at; ++at) {
        if (matchFrom(pattern, at)) return true;
      }
      return matchFrom(pattern, name + std::strlen(name));
    }
    if (!*name) return false;
    if (*pattern != '?' && fold(*pattern) != fold(*name)) return false;
    ++pattern;
    ++name;
  }
  return *name == '\0';
}

}  // namespace

bool matchesWildcard(const char* pattern, const char* name) {
  if (matchFrom(pattern, name)) return true;
  // DOS: "NAME.*" also finds "NAME", and "*.*" finds names without a dot.
  std::size_t length = std::strlen(pattern);
  if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' &&
      std::strchr(name, '.') == nullptr) {
    char stem[512];
    if (length - 2 >= sizeof stem) return false;
    std::memcpy(stem, pattern, length - 2);
    stem[length - 2] = '\0';
    return matchFrom(stem, name);
  }
  return false;
}

bool hasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void findFiles(const char* spec, void (*found)(const char* name, void* context), void* context) {
  PathParts parts;
  splitPath(spec, &parts);
  char pattern[sizeof parts.name + sizeof parts.ext];
  std::size_t nameLength = std::strlen(parts.name);
  std::memcpy(pattern, parts.name, nameLength);
  std::memcpy(pattern + nameLength, parts.ext, std::strlen(parts.ext) + 1);
  if (!pattern[0]) return;

  // The directory part as written, with its drive.
  char dirSpec[kHostPathSize];
  std::size_t driveLength = std::strlen(parts.drive);
  std::size_t dirLength = std::strlen(parts.dir);
  if (driveLength + dirLength + 1 >= sizeof dirSpec) return;
  std::memcpy(dirSpec, parts.drive, driveLength);
  std::memcpy(dirSpec + driveLength, parts.dir, dirLength + 1);
  if (!dirSpec[0]) std::memcpy(dirSpec, ".", 2);

  char host[kHostPathSize];
  if (!resolveDosPath(dirSpec, host)) return;
  DIR* dir = ::opendir(host);
  if (!dir) return;
  std::size_t hostLength = std::strlen(host);
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (!matchesWildcard(pattern, entry->d_name)) continue;
    char full[kHostPathSize];
    std::size_t entryLength = std::strlen(entry->d_name);
    if (hostLength + 1 + entryLength >= sizeof full) continue;
    std::memcpy(full, host, hostLength);
    full[hostLength] = '/';
    std::memcpy(full + hostLength + 1, entry->d_name, entryLength + 1);
    struct stat st;
    if (::stat(full, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found(entry->d_name, context);
  }
  ::closedir(dir);
}

}  // namespace velmora
