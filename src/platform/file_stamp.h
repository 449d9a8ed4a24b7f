// What identifies the contents of an open file without reading it.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace velmora {

/// The identity, length and change times of an open file. Two equal stamps
/// of one path mean, as far as the system can tell, unchanged contents: the
/// same file (device and inode), the same length and the same last-write and
/// last-change times to the nanosecond.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = -1;
  std::int64_t writeSeconds = 0;
  std::int64_t writeNanoseconds = 0;
  std::int64_t changeSeconds = 0;
  std::int64_t changeNanoseconds = 0;
};

/// Fills `stamp` from the open file (fstat); false on failure.
bool readFileStamp(FileHandle file, FileStamp* stamp);

/// Fills `stamp` from what the DOS path `path` names, resolved as files.h
/// resolves it (stat, no open); false when there is nothing there.
bool readPathStamp(const char* path, FileStamp* stamp);

/// openReadOnly, with the stamp of the file it opened (from the status the
/// open takes anyway); `stamp` is left as it was when that status fails.
/// kNoFile with the open's reason when it cannot be opened.
OsResult<FileHandle> openReadOnlyStamped(const char* path, FileStamp* stamp);

/// True if both stamps describe the same contents.
bool sameFileStamp(const FileStamp& a, const FileStamp& b);

}  // namespace velmora
