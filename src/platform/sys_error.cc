// What both files_posix.cc and files_win32.cc share: the system's text for an
// error number, and the edge where a file call's errno becomes part of its
// value (files.h).
#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>

#include "platform/files_system.h"

namespace velmora {

const char* systemErrorText(int errorNumber) { return std::strerror(errorNumber); }

namespace {

// The argument is evaluated before this body runs, so the errno read here is the one the call just
// left; no other call may come between. It is read only when the value equals `failedValue`,
// because a successful call may leave an old number there. A failure that left 0 becomes EIO in
// OsStatus::failed.
template <typename T>
OsResult<T> outcome(T value, T failedValue) {
  if (value != failedValue) return value;
  return OsResult<T>::failed(failedValue, errno);
}

OsStatus outcome(bool done) { return done ? OsStatus() : OsStatus::failed(errno); }

// A write gives its count; one short of `count` carries the reason the
// system gave for the write that stopped it, if any.
OsResult<long> written(long (*write)(FileHandle, std::int64_t, const void*, std::size_t), FileHandle file,
                       std::int64_t offset, const void* buffer, std::size_t count) {
  // A short write need not set errno, so an older number left in place would pass for its reason.
  errno = 0;
  long done = write(file, offset, buffer, count);
  // The sign is tested first: cast to size_t, -1 would turn into the largest count there is.
  if (done >= 0 && static_cast<std::size_t>(done) == count) return done;
  // The partial count is kept beside the reason. For 512 bytes asked and 200 written, the result
  // holds 200 with the errno; if errno stayed 0, ok() is true although 312 bytes are missing.
  // Callers must therefore compare the count as well, as wroteAll does.
  return OsResult<long>::withReason(done, errno);
}

// Gives appending the signature that written() takes, so both kinds of write share its handling of
// short counts. The offset is dropped, which is why appendToFile can pass 0.
long appendAt(FileHandle file, std::int64_t, const void* buffer, std::size_t count) {
  return os::appendToFile(file, buffer, count);
}

}  // namespace

OsResult<FileHandle> openReadOnly(const char* path) { return outcome(os::openReadOnly(path), kNoFile); }
OsResult<FileHandle> openRegularReadOnly(const char* path) { return outcome(os::openRegularReadOnly(path), kNoFile); }
OsResult<FileHandle> openReadWrite(const char* path) { return outcome(os::openReadWrite(path), kNoFile); }
OsResult<FileHandle> createNewFile(const char* path) { return outcome(os::createNewFile(path), kNoFile); }
OsResult<FileHandle> openForAppend(const char* path) { return outcome(os::openForAppend(path), kNoFile); }
OsResult<FileHandle> openForReadAndAppend(const char* path) { return outcome(os::openForReadAndAppend(path), kNoFile); }
OsResult<FileHandle> openHostReadOnly(const char* path) { return outcome(os::openHostReadOnly(path), kNoFile); }
OsStatus removeFile(const char* path) { return outcome(os::removeFile(path)); }
OsStatus replaceFile(const char* from, const char* to) { return outcome(os::replaceFile(from, to)); }
// Only -1 is a failure here: 0 or fewer bytes than asked is returned as an ok value. The L
// matters, since outcome() deduces one T from both arguments and a plain int would not match long.
OsResult<long> readFile(FileHandle file, void* buffer, std::size_t count) { return outcome(os::readFile(file, buffer, count), -1L); }
OsResult<long> readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count) { return outcome(os::readAt(file, offset, buffer, count), -1L); }
// Goes through written() rather than outcome(), which would take a short count for a full success
// and lose its reason.
OsResult<long> writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count) { return written(os::writeAt, file, offset, buffer, count); }
OsResult<long> appendToFile(FileHandle file, const void* buffer, std::size_t count) { return written(appendAt, file, 0, buffer, count); }
OsStatus seekTo(FileHandle file, std::int64_t offset) { return outcome(os::seekTo(file, offset)); }
OsResult<std::int64_t> currentPosition(FileHandle file) { return outcome(os::currentPosition(file), std::int64_t{-1}); }
OsResult<std::int64_t> fileLength(FileHandle file) { return outcome(os::fileLength(file), std::int64_t{-1}); }
OsResult<std::int64_t> seekToEnd(FileHandle file) { return outcome(os::seekToEnd(file), std::int64_t{-1}); }
OsStatus truncateFile(FileHandle file, std::int64_t length) { return outcome(os::truncateFile(file, length)); }
OsStatus lockRange(FileHandle file, std::int64_t offset, std::int64_t length) { return outcome(os::lockRange(file, offset, length)); }
OsStatus unlockRange(FileHandle file, std::int64_t offset, std::int64_t length) { return outcome(os::unlockRange(file, offset, length)); }
OsStatus commitFile(FileHandle file) { return outcome(os::commitFile(file)); }
OsStatus commitFileData(FileHandle file) { return outcome(os::commitFileData(file)); }
OsStatus commitFolderHolding(const char* path) { return outcome(os::commitFolderHolding(path)); }

OsResult<FileHandle> openLogForAppend(const char* path) { return outcome(os::openLogForAppend(path), kNoFile); }
OsStatus moveTarget(const char* file, const char* folder, char* out, std::size_t size) {
  return outcome(os::moveTarget(file, folder, out, size));
}
OsStatus moveIntoFolder(const char* file, const char* folder, char* movedTo, std::size_t size) {
  return outcome(os::moveIntoFolder(file, folder, movedTo, size));
}

}  // namespace velmora
