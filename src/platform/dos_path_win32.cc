// DOS paths on Windows are the system's own: drive letters, backslashes and
// case-blind names need no resolution (VELMORA_DRIVES is for Linux hosts
// only). splitPath is shared with the POSIX build, in dos_path.cc.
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

}  // namespace velmora
