/*
 * Holds at most one open file, with its path and stamp, between reads. A read gets its handle from
 * take, which may open the path anew, and gives it back through settle or drop. Until settle keeps
 * it, a newly opened handle is the caller's to close.
 */
#include "platform/kept_file.h"

#include <cstring>

namespace velmora {

FileHandle KeptFile::reuse(const char* path, FileStamp* stamp) {
  if (file_ == kNoFile) return kNoFile;
  FileStamp now;
  if (std::strcmp(path, path_) != 0 || !readPathStamp(path, &now) ||
      !sameFileStamp(now, stamp_)) {
    close();
    return kNoFile;
  }
  if (stamp) *stamp = now;
  return file_;
}

FileHandle KeptFile::resume(const char* path, bool look) {
  if (file_ == kNoFile) return kNoFile;
  FileStamp now;
  if (std::strcmp(path, path_) != 0 ||
      (look && (!readFileStamp(file_, &now) || !sameFileStamp(now, stamp_)))) {
    close();
    return kNoFile;
  }
  return file_;
}

bool KeptFile::keep(FileHandle file, const char* path, const FileStamp& stamp) {
  std::size_t length = std::strlen(path);
  // A 79-character path just fits with its terminator; refusing before any change leaves the
  // earlier kept file in place.
  if (stamp.length < 0 || length >= sizeof path_) return false;
  if (file_ != file) close();
  file_ = file;
  stamp_ = stamp;
  std::memcpy(path_, path, length + 1);
  return true;
}

void KeptFile::close() {
  closeFile(file_);
  file_ = kNoFile;
  path_[0] = '\0';
}

OsResult<FileHandle> KeptFile::take(const char* path, Check check, FileStamp* stamp) {
  FileHandle kept = check == Check::kPath     ? reuse(path, stamp)
                    : check == Check::kHandle ? resume(path, true)
                                              : kNoFile;
  if (kept != kNoFile) return kept;
  // Matters for kNone, which runs neither check and so may still have a file kept.
  close();
  // Opened first, and only looked for when that fails: a file that opens
  // exists, and the look-up is saved.
  return openReadOnlyStamped(path, stamp);
}

void KeptFile::drop(FileHandle file) {
  if (holds(file)) {
    close();
  } else {
    closeFile(file);
  }
}

void KeptFile::settle(FileHandle file, const char* path, const FileStamp& stamp, bool done) {
  if (holds(file)) {
    // When more is to come, the stamp from the original keep stays in force.
    if (done) close();
  } else if (done || !keep(file, path, stamp)) {
    closeFile(file);
  }
}

}  // namespace velmora
