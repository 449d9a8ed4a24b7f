// The directory search on Windows: FindFirstFileExW lists the directory and
// our own matcher (wildcard.cc) picks the names, so a specification finds
// what it finds in the POSIX build and not what Windows' own wildcard rules
// (short names, "*.TXT" finding "A.TXTX") would add.
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_identity.h"
#include "platform/wildcard.h"
#include "platform/win32.h"

namespace velmora {

namespace {

// Ordinary files only: no directories, devices or volume labels, and as in
// a DOS search without attributes, no hidden or system files; names that
// begin with a dot count as hidden, as in the POSIX build.
bool isOrdinaryEntry(const WIN32_FIND_DATAW& entry, const char* name) {
  constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (entry.dwFileAttributes & kNotOrdinary) == 0 && name[0] != '.';
}

// The key of the file `name` in the directory of the search `search`
// (its pattern the last "*").
bool keyInSearch(const char* search, const char* name, FileKey* key) {
  char full[kHostPathSize];
  std::size_t dirLength = std::strlen(search) - 1;
  std::size_t nameLength = std::strlen(name);
  if (dirLength + nameLength >= sizeof full) return false;
  std::memcpy(full, search, dirLength);
  std::memcpy(full + dirLength, name, nameLength + 1);
  return fileKeyOf(full, key);
}

}  // namespace

void findFiles(const char* spec, void (*found)(const char* name, void* context), void* context,
               const SearchRules& rules) {
  PathParts parts;
  splitPath(spec, &parts);
  char pattern[kNamePatternSize];
  namePattern(parts, pattern);
  if (!pattern[0]) return;

  char search[kHostPathSize];
  wchar_t wide[kWidePathSize];
  bool plain = !hasWildcard(pattern);
  if (plain) {
    // A plain name is the one file of that name; Windows finds it in any
    // case and reports the name as the directory holds it.
    if (std::strlen(spec) >= sizeof search) return;
    std::memcpy(search, spec, std::strlen(spec) + 1);
  } else {
    std::size_t driveLength = std::strlen(parts.drive);
    std::size_t dirLength = std::strlen(parts.dir);
    if (driveLength + dirLength + 2 >= sizeof search) return;
    std::memcpy(search, parts.drive, driveLength);
    std::memcpy(search + driveLength, parts.dir, dirLength);
    std::memcpy(search + driveLength + dirLength, "*", 2);
  }
  if (!widePath(search, wide)) return;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(wide, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  // The directory keeps its entries in an order of its own (FAT in the
  // order they were made, Wine in the Unix directory's): the matches are
  // gathered and handed on in name order.
  std::vector<std::string> matches;
  std::vector<std::string> devices;
  std::vector<std::string> leftOut;
  do {
    char name[1024];
    if (!narrowText(entry.cFileName, name, sizeof name)) continue;
    if (!isOrdinaryEntry(entry, name)) continue;
    if (!plain && !matchesWildcard(pattern, name)) continue;
    // A file named like a device (made by another system) is never opened
    // from a wildcard: the open would reach the device (an empty NUL, a
    // port that never ends).
    if (!plain && windowsDeviceName(name) != DeviceName::kNone) {
      devices.emplace_back(name);
      continue;
    }
    FileKey key;
    if (rules.leaveOutCount > 0 &&
        (plain ? fileKeyOf(spec, &key) : keyInSearch(search, name, &key)) &&
        isOneOfKeys(key, rules.leaveOut, rules.leaveOutCount)) {
      leftOut.emplace_back(name);
    } else {
      matches.emplace_back(name);
    }
    if (plain) break;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  if (rules.passedOver) {
    sortInNameOrder(&devices);
    for (const std::string& name : devices) rules.passedOver(name.c_str(), PassedOver::kDeviceName, context);
    sortInNameOrder(&leftOut);
    for (const std::string& name : leftOut) rules.passedOver(name.c_str(), PassedOver::kOwnFile, context);
  }
  sortInNameOrder(&matches);
  for (const std::string& match : matches) found(match.c_str(), context);
}

}  // namespace velmora
