// DOS paths resolved on a Linux host (drive letters through VELMORA_DRIVES,
// case-blind names): the POSIX half of dos_path.cc.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/wildcard.h"

namespace velmora {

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

// Appends one component: as written if that exists, otherwise the directory
// entry that matches it without regard to case (the letters a wildcard
// folds: a-z and the code page's accented ones), otherwise as written. Of
// several entries that match, the first in the order a wildcard lists them:
// the folder's own order (a hash order) would take one file here and
// another on the next machine.
bool appendComponent(char* out, std::size_t* used, const char* name, std::size_t length) {
  std::size_t before = *used;
  if (!append(out, used, name, length)) return false;
  if (exists(out)) return true;
  out[before] = '\0';
  DIR* dir = ::opendir(before ? out : ".");
  std::size_t keep = before;
  bool matched = false;
  if (dir) {
    std::vector<std::string> matches;
    while (struct dirent* entry = ::readdir(dir)) {
      std::size_t entryLength = std::strlen(entry->d_name);
      if (sameNameIgnoringCase(entry->d_name, entryLength, name, length)) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (!matches.empty()) {
      sortInNameOrder(&matches);
      *used = keep;
      out[keep] = '\0';
      matched = append(out, used, matches.front().data(), matches.front().size());
    }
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

// A POSIX file system keeps every name as it is given.
bool keepsItsName(const char*) { return true; }

}  // namespace velmora
