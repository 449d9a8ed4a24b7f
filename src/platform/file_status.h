// The system's status of a file, for the platform's own files: files_posix.cc
// takes it where it resolves and opens paths, file_stamp_posix.cc turns it into
// stamps.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"

namespace velmora {

/// The status of what the DOS path `path` resolves to: one stat for a path
/// that exists as given. False when there is nothing there.
bool statOfPath(const char* path, struct stat* status);

/// openReadOnly that hands out the status its directory test took;
/// `*stated` tells whether that status could be taken.
FileHandle openReadOnlyWithStatus(const char* path, struct stat* status, bool* stated);

}  // namespace velmora
