// DOS paths on Windows are the system's own: drive letters, backslashes and
// case-blind names need no resolution (VELMORA_DRIVES is for Linux hosts
// only), and a name Windows would cut (a last dot or blank) is not kept.
// splitPath and the rest are shared with the POSIX build, in dos_path.cc.
#include <cstring>

#include "platform/dos_path.h"

namespace velmora {

bool resolveDosPath(const char* path, char* out) {
  std::size_t length = std::strlen(path);
  if (length >= kHostPathSize) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, path, length + 1);
  return true;
}

bool keepsItsName(const char* path) {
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
}

}  // namespace velmora
