#include "platform/wildcard.h"

#include <cctype>
#include <cstring>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

/// Longest name the matcher takes; directory entries are far shorter.
constexpr std::size_t kMaxMatchName = 1024;

int fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// True if the "?" at pattern[at] may stand for nothing: DOS lets the "?"s at
// the end of a name or extension match fewer characters, so "NEWS??.TXT"
// finds NEWS.TXT, NEWS1.TXT and NEWS12.TXT.
bool questionMayBeEmpty(const char* pattern, std::size_t at, std::size_t length) {
  while (at < length && pattern[at] == '?') ++at;
  return at == length || pattern[at] == '.';
}

// Matches pattern[0, length) against the whole name. Row by row over the
// pattern, so it takes pattern length times name length steps whatever the
// stars: reach[j] says the pattern so far can match the first j characters.
bool matchRange(const char* pattern, std::size_t length, const char* name) {
  std::size_t nameLength = std::strlen(name);
  if (nameLength >= kMaxMatchName) return false;
  bool reach[kMaxMatchName + 1];
  bool next[kMaxMatchName + 1];
  reach[0] = true;
  for (std::size_t j = 1; j <= nameLength; ++j) reach[j] = false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = pattern[i];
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
      for (std::size_t j = 1; j <= nameLength; ++j) {
        next[j] = reach[j - 1] && fold(c) == fold(name[j - 1]);
      }
    }
    std::memcpy(reach, next, (nameLength + 1) * sizeof reach[0]);
  }
  return reach[nameLength];
}

#ifndef _WIN32
// The file name part of a path: what follows its last "/" or "\".
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

bool isOrdinaryFile(const char* host) {
  struct stat st;
  return ::stat(host, &st) == 0 && S_ISREG(st.st_mode);
}
#endif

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
  std::size_t length = std::strlen(pattern);
  if (matchRange(pattern, length, name)) return true;
  if (std::strchr(name, '.') != nullptr) return false;
  // A name without an extension has an empty one to DOS: "NEWS.*" and "*.*"
  // find NEWS, and "*." finds exactly the names without an extension.
  if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*') {
    return matchRange(pattern, length - 2, name);
  }
  if (length >= 1 && pattern[length - 1] == '.') {
    return matchRange(pattern, length - 1, name);
  }
  return false;
}

bool hasWildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void namePattern(const PathParts& parts, char pattern[kNamePatternSize]) {
  std::size_t nameLength = std::strlen(parts.name);
  std::memcpy(pattern, parts.name, nameLength);
  std::memcpy(pattern + nameLength, parts.ext, std::strlen(parts.ext) + 1);
}

// The directory search on Windows is in wildcard_win32.cc.
#ifndef _WIN32
void findFiles(const char* spec, void (*found)(const char* name, void* context), void* context) {
  PathParts parts;
  splitPath(spec, &parts);
  char pattern[kNamePatternSize];
  namePattern(parts, pattern);
  if (!pattern[0]) return;

  if (!hasWildcard(pattern)) {
    // A plain name is one file: the one that exists as written if there is
    // one, else the one the case-blind resolution finds, never every entry
    // that differs from it only in case.
    // One stat answers for a name that exists as written: the resolution
    // would keep it as it is.
    char host[kHostPathSize];
    struct stat st;
    bool asWritten = std::strlen(spec) < kHostPathSize && ::stat(spec, &st) == 0;
    if (asWritten) {
      if (!S_ISREG(st.st_mode)) return;
    } else if (!resolveDosPath(spec, host) || !isOrdinaryFile(host)) {
      return;
    }
    const char* name = baseName(asWritten ? spec : host);
    if (name[0] != '.') found(name, context);
    return;
  }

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
  // The directory keeps its entries in an order of its own (a hash order on
  // most Linux file systems): the matches are gathered and handed on in
  // name order.
  std::vector<std::string> matches;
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
    // The entry's type, where the directory tells it, saves a stat per
    // entry; a link (or a file system that tells nothing) is followed.
    bool ordinary = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN
                        ? isOrdinaryFile(full)
                        : entry->d_type == DT_REG;
    if (!ordinary) continue;
    matches.emplace_back(entry->d_name, entryLength);
  }
  ::closedir(dir);
  sortInNameOrder(&matches);
  for (const std::string& name : matches) found(name.c_str(), context);
}

#endif

}  // namespace velmora
