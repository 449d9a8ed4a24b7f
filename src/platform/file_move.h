// Files the run sets aside once they are posted, and the log it appends to.
#pragma once

#include <cstddef>

#include "platform/files.h"
#include "platform/sys_error.h"

namespace velmora {

/// Opens the file at the host path `path`, as given and not resolved, for
/// appending, created with mode 0644 when missing. Only a regular file: a
/// FIFO, a device or a directory is refused (kNoFile, EINVAL for what
/// is no regular file), and the open itself never waits for a reader.
OsResult<FileHandle> openLogForAppend(const char* path);

/// Whether `path` (resolved as every path is) is itself a regular file: not
/// a link to one, not a FIFO or a device.
bool isPlainFile(const char* path);

/// Where moveIntoFolder would put `file` now, in `out` (`size` bytes): the
/// folder and the file's own name, or the name with ".1", ".2" ... behind
/// it when that is taken. A failure, with its reason, when no such name
/// is free or it does not fit.
OsStatus moveTarget(const char* file, const char* folder, char* out, std::size_t size);

/// Moves `file` (resolved as every path is) into `folder` (a host path), under
/// the name moveTarget gives; a name that is taken is never overwritten,
/// the next one is tried. Within one file system a rename; across file
/// systems a copy (its times kept) written out to the disk before the
/// file is removed. The path it now has in `movedTo` (`size` bytes). A
/// failure, with its reason and `file` where it was, when it could not be
/// moved.
OsStatus moveIntoFolder(const char* file, const char* folder, char* movedTo, std::size_t size);

}  // namespace velmora
