// Wildcard search through readdir and stat: the POSIX half of wildcard.cc.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/wildcard.h"
#include "platform/charset.h"
#include "platform/cp437_case.h"
#include "platform/dos_path.h"
#include "platform/text_case.h"

namespace velmora {

namespace {

// The file name part of a path: what follows its last "/" or "\".
const char* baseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

bool isOrdinaryFile(const char* host, struct stat* st) {
  return ::stat(host, st) == 0 && S_ISREG(st->st_mode);
}

bool isLeftOut(const struct stat& st, const SearchRules& rules) {
  return isOneOfKeys(FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                     rules.leaveOut, rules.leaveOutCount);
}

// Whether a directory entry's inode is that of a file left out: the entry
// tells its inode, so only such an entry costs a stat to see its device.
bool mayBeLeftOut(ino_t inode, const SearchRules& rules) {
  for (std::size_t i = 0; i < rules.leaveOutCount; ++i) {
    if (rules.leaveOut[i].inode == static_cast<std::uint64_t>(inode)) return true;
  }
  return false;
}

}  // namespace

void findFiles(const char* spec, void (*found)(const char* name, void* context), void* context,
               const SearchRules& rules) {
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
    } else if (!resolveDosPath(spec, host) || !isOrdinaryFile(host, &st)) {
      return;
    }
    const char* name = baseName(asWritten ? spec : host);
    if (name[0] == '.') return;
    if (isLeftOut(st, rules)) {
      if (rules.passedOver) rules.passedOver(name, PassedOver::kOwnFile, context);
      return;
    }
    found(name, context);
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
  std::vector<std::string> leftOut;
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
    struct stat st;
    bool stated = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    bool ordinary = stated ? isOrdinaryFile(full, &st) : entry->d_type == DT_REG;
    if (!ordinary) continue;
    if (!stated && mayBeLeftOut(entry->d_ino, rules)) stated = ::stat(full, &st) == 0;
    if (stated && isLeftOut(st, rules)) {
      leftOut.emplace_back(entry->d_name, entryLength);
      continue;
    }
    matches.emplace_back(entry->d_name, entryLength);
  }
  ::closedir(dir);
  sortInNameOrder(&leftOut);
  if (rules.passedOver) {
    for (const std::string& name : leftOut) rules.passedOver(name.c_str(), PassedOver::kOwnFile, context);
  }
  sortInNameOrder(&matches);
  for (const std::string& name : matches) found(name.c_str(), context);
}

}  // namespace velmora
