// The system calls under files.h and file_move.h, one set in the *_posix.cc
// twins and one in the *_win32.cc: each gives its value as files.h says and leaves the reason
// of a failure in errno (mapped from GetLastError on Windows), for
// sys_error.cc to take into the value. Only the platform includes this.
#pragma once

#include "platform/file_move.h"
#include "platform/files.h"

namespace velmora::os {

FileHandle openReadOnly(const char* path);
FileHandle openRegularReadOnly(const char* path);
FileHandle openReadWrite(const char* path);
FileHandle createNewFile(const char* path);
FileHandle openForAppend(const char* path);
FileHandle openForReadAndAppend(const char* path);
FileHandle openHostReadOnly(const char* path);
bool removeFile(const char* path);
bool replaceFile(const char* from, const char* to);
long readFile(FileHandle file, void* buffer, std::size_t count);
long readAt(FileHandle file, std::int64_t offset, void* buffer, std::size_t count);
long writeAt(FileHandle file, std::int64_t offset, const void* buffer, std::size_t count);
long appendToFile(FileHandle file, const void* buffer, std::size_t count);
bool seekTo(FileHandle file, std::int64_t offset);
std::int64_t currentPosition(FileHandle file);
std::int64_t fileLength(FileHandle file);
std::int64_t seekToEnd(FileHandle file);
bool truncateFile(FileHandle file, std::int64_t length);
bool lockRange(FileHandle file, std::int64_t offset, std::int64_t length);
bool unlockRange(FileHandle file, std::int64_t offset, std::int64_t length);
bool commitFile(FileHandle file);
bool commitFileData(FileHandle file);
bool commitFolderHolding(const char* path);

// file_move.h
FileHandle openLogForAppend(const char* path);
bool moveTarget(const char* file, const char* folder, char* out, std::size_t size);
bool moveIntoFolder(const char* file, const char* folder, char* movedTo, std::size_t size);

}  // namespace velmora::os
