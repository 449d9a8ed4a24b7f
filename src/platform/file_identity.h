// What identifies a file for as long as it exists, whatever name it is
// reached by: for the journal, which must tell one message base from
// another.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

struct FileIdentity {
  std::uint64_t device = 0;  ///< the file system it lives on
  std::uint64_t inode = 0;   ///< its number there; reused once it is deleted
  /// When it was created ("seconds.nanoseconds"), empty where the file
  /// system keeps no birth time: it tells a new file from a deleted one
  /// whose inode number it got.
  std::string birth;
  std::string realPath;  ///< its path with links, "." and ".." resolved
};

/// The identity of what the DOS path `path` names; false when there is
/// nothing there.
bool fileIdentityOf(const char* path, FileIdentity* identity);

}  // namespace velmora
