// What identifies a file for as long as it exists, whatever name it is
// reached by: for the journal, which must tell one message base from
// another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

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

/// What tells one file from another at one moment: the file system and the
/// number there (on Windows the volume serial number and the file index).
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileKey&) const = default;
};

/// The key of what the DOS path `path` names; false when there is nothing
/// there.
bool fileKeyOf(const char* path, FileKey* key);

/// The key of the open file `file`: the file that was opened, whatever its
/// name leads to now; false when the system cannot say.
bool fileKeyOfOpenFile(FileHandle file, FileKey* key);

/// Whether `key` is one of the `count` keys.
inline bool isOneOfKeys(const FileKey& key, const FileKey* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i] == key) return true;
  }
  return false;
}

/// The path of the open file `file` with links, "." and ".." resolved, as
/// the system names the very file that was opened (on Linux the link of
/// its descriptor under /proc/self/fd, on Windows its final path): a link
/// swapped after the open cannot change it. False when the system cannot
/// say (the file was removed meanwhile).
bool realPathOfOpenFile(FileHandle file, std::string* path);

/// The identity of what the DOS path `path` names; false when there is
/// nothing there.
bool fileIdentityOf(const char* path, FileIdentity* identity);

}  // namespace velmora
