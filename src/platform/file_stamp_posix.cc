// File stamps from stat: the POSIX half of file_stamp.cc.
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include "platform/file_status.h"

namespace velmora {

namespace {

// Sets every field of the stamp, so nothing of an earlier stamp remains. Both the seconds and the
// nanoseconds are kept, because sameFileStamp compares them exactly.
void stampFromStatus(const struct stat& st, FileStamp* stamp) {
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->length = static_cast<std::int64_t>(st.st_size);
  stamp->writeSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp->writeNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp->changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp->changeNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
}

}  // namespace

bool readFileStamp(FileHandle file, FileStamp* stamp) {
  struct stat st;
  if (file == kNoFile || ::fstat(file, &st) != 0) return false;
  stampFromStatus(st, stamp);
  return true;
}

// `stamp` is written only after the status was taken, so a failure leaves the caller's values as
// they were.
bool readPathStamp(const char* path, FileStamp* stamp) {
  struct stat st;
  if (!statOfPath(path, &st)) return false;
  stampFromStatus(st, stamp);
  return true;
}

OsResult<FileHandle> openReadOnlyStamped(const char* path, FileStamp* stamp) {
  struct stat st;
  bool stated = false;
  FileHandle file = openReadOnlyWithStatus(path, &st, &stated);
  // The open returns a bare handle, so its errno is packed into the result here, before another
  // call can change it.
  if (file == kNoFile) return OsResult<FileHandle>::failed(kNoFile, errno);
  // Without a status the open still succeeds, and `stamp` keeps its old values.
  if (stated) stampFromStatus(st, stamp);
  return file;
}

}  // namespace velmora
