// The file services the program uses, on POSIX (files_posix.cc) and on Windows
// (files_win32.cc).
//
// Every path given to these functions is a DOS-style path as a sysop types it
// or a board's table holds it; it is resolved to a host path by resolveDosPath
// (dos_path.h) before it is used. Files are opened with plain open(2), which
// denies nothing to other programs: no flock, no exclusive open (on Windows
// CreateFileW sharing read, write and delete). The only mutual exclusion is
// the byte-range lock below (LockFileEx on Windows).
//
// A call that can fail gives back an OsResult or an OsStatus (sys_error.h):
// the value as before (kNoFile, -1 or false on failure) together with the
// errno value of the failure, which callers read from there and not from
// errno. The system calls themselves are in files_posix.cc and files_win32.cc
// (files_system.h); what both share, in sys_error.cc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys_error.h"

namespace velmora {

/// An open file, kNoFile when closed: one integer type for both systems,
/// wide enough for what each twin keeps in it (a POSIX descriptor; on
/// Windows a file HANDLE's bits). Only the twins look inside it.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

/// True if a file or directory of that name exists.
bool pathExists(const char* path);
/// True if the path names a directory.
bool isDirectory(const char* path);

/// Opens for reading only; kNoFile on failure, with its reason. Bytes, no translation.
OsResult<FileHandle> openReadOnly(const char* path);
/// Opens a regular file for reading only: a FIFO, a device or anything else
/// that is no regular file is refused (kNoFile) as a file that cannot be
/// opened, for the small files the program reads whole (PCBOARD.SYS, the
/// conference tables, carbon-copy lists). The open itself does not wait: a
/// FIFO without a writer cannot hold the run up.
OsResult<FileHandle> openRegularReadOnly(const char* path);
/// Opens an existing file for reading and writing; kNoFile on failure.
OsResult<FileHandle> openReadWrite(const char* path);
/// Creates a new file for reading and writing (mode 0666 less the umask);
/// fails with EEXIST when there is one already, which is never touched.
OsResult<FileHandle> createNewFile(const char* path);
/// Opens the file at the host path `path`, as given and not resolved, for
/// appending, created with mode 0600 when missing: every write goes to
/// the file's end, so the lines of programs that share it stay whole. A
/// FIFO may be one: the open waits for its reader, and appendToFile for
/// room in it, each ended by a stop signal (kNoFile or -1, EINTR).
OsResult<FileHandle> openForAppend(const char* path);
/// Opens the regular file at the host path `path`, as given and not
/// resolved, for reading and appending, created with mode 0600 when
/// missing: reads go where they are asked to (readAt), every write to the
/// file's end. A FIFO, a device or anything else that is no regular file is
/// refused (EINVAL) without a wait.
OsResult<FileHandle> openForReadAndAppend(const char* path);
/// Opens the regular file at the host path `path`, as given and not
/// resolved, for reading only; kNoFile on failure (ENOENT when there
/// is none, EINVAL for anything that is no regular file, refused without a
/// wait).
OsResult<FileHandle> openHostReadOnly(const char* path);
/// Removes the file; a failure with its reason.
OsStatus removeFile(const char* path);
/// Puts the file at the host path `from` in the place of the one at `to`
/// (both as given, not resolved; in one folder) in one step, and writes the
/// folder out to the disk, so that the change survives a power failure;
/// a failure with its reason.
OsStatus replaceFile(const char* from, const char* to);
/// Closes; a kNoFile handle is ignored.
/// Whether two open handles are the same file (device and inode; on
/// Windows volume serial number and file index); false when either is
/// kNoFile or the system cannot say.
bool isSameFile(FileHandle a, FileHandle b);
void closeFile(FileHandle file);

/// Reads up to `count` bytes at the current position; retries on EINTR and
/// keeps reading until `count` bytes or the end of the file. Returns the
/// number of bytes read, or -1 on an error, also one after some bytes had
/// been read: fewer than `count` bytes always mean the end of the file.
OsResult<long> readFile(FileHandle file, void* buffer, std::size_t count);
/// Reads up to `count` bytes at `offset` without moving the position; the
/// same results as readFile.
OsResult<long> readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);
/// Writes `count` bytes at `offset` (pwrite), retrying short writes until the
/// system makes no progress. Returns the number of bytes written, -1 on error;
/// a count short of `count` carries the reason the system gave, if any.
OsResult<long> writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);
/// Writes `count` bytes at the position (at the end for a file opened by
/// openForAppend), as writeAt retries. Returns the number written, -1 on
/// error.
OsResult<long> appendToFile(FileHandle file, const void* buffer, std::size_t count);
/// Sets the position; false on failure.
OsStatus seekTo(FileHandle file, std::int64_t offset);
/// The current position, -1 on failure.
OsResult<std::int64_t> currentPosition(FileHandle file);
/// The length in bytes, -1 on failure.
OsResult<std::int64_t> fileLength(FileHandle file);
/// Sets the position to the end of the file and returns it (the length),
/// -1 on failure. Asks the system nothing else: a stat of a file that is
/// being written, as fileLength makes, leads the next write to update the
/// file's inode on kernels with fine-grained time stamps, which costs as
/// much again as the write.
OsResult<std::int64_t> seekToEnd(FileHandle file);
/// Cuts the file back to `length` bytes.
OsStatus truncateFile(FileHandle file, std::int64_t length);

/// An exclusive byte-range lock, without waiting: an fcntl write lock
/// (open-file-description lock where the kernel has one), so that other
/// programs that lock the same bytes with fcntl or lockf are kept out.
OsStatus lockRange(FileHandle file, std::int64_t offset, std::int64_t length);
/// Removes the lock; false if the system refused.
OsStatus unlockRange(FileHandle file, std::int64_t offset, std::int64_t length);
/// Writes the file's data out to the disk (fsync).
OsStatus commitFile(FileHandle file);
/// Writes the file's data out to the disk, and of its metadata only what
/// reading the data back needs, such as a grown length (fdatasync).
OsStatus commitFileData(FileHandle file);
/// Writes the folder that holds the file at `path` out to the disk (fsync
/// of the folder), so that a file just created there survives a power
/// failure. On Windows the file system keeps its folders in its own log:
/// nothing to do.
OsStatus commitFolderHolding(const char* path);

}  // namespace velmora
