// Input files that are streams: a FIFO or a character device (a pipe named
// /dev/stdin, a terminal) named as an input file is read once, completely,
// into a private copy in memory, and every later open of the same name for
// reading opens that copy, so the readers take it like a text file: parts
// seek back into it, header lines are found anywhere in it, and a capture
// is read message by message.
//
// The wait for a stream's bytes notices a stop signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT): the handlers restart interrupted reads, so the stream is
// polled with a short timeout instead of read blockingly.
#pragma once

#include <cstddef>

#include "platform/file_identity.h"
#include "platform/files.h"

namespace velmora {

/// The most bytes a stream may give: far more than any text a sysop posts
/// (a part holds under 8000), and little enough to hold in memory.
constexpr std::size_t kMaxSpooledBytes = std::size_t{16} << 20;

enum class SpoolResult {
  kSpooled,     ///< the stream's whole content is held; opens of `path` get it
  kNotAStream,  ///< nothing there, a directory, a path found only by resolution, ...: left alone
  kOrdinaryFile,  ///< a regular file under the path as written: left alone, and needs no search
  kTooLarge,    ///< the stream gave more than kMaxSpooledBytes
  kReadFailed,  ///< it could not be opened or read
  kStopped,     ///< a stop signal came while waiting for it
};

/// Reads the FIFO or character device `path` (a DOS path like any other)
/// to its end into a private copy kept for the rest of the run. A name
/// spooled before is not read again. kReadFailed carries the system's
/// reason where it gave one (0 where it gave none).
OsResult<SpoolResult> spoolStream(const char* path);

/// The same, and for kOrdinaryFile the file's key in `ordinary`, from the
/// stat that found it (the caller needs no look of its own). Windows tells
/// no ordinary files apart here.
OsResult<SpoolResult> spoolStream(const char* path, FileKey* ordinary);

/// Whether the input file name `path` stands for standard input, which has
/// no folder of its own: /dev/stdin; on Windows the bare CON (also "CON:"
/// and CONIN$), which a reader takes as standard input.
bool namesStandardInput(const char* path);

/// A new read-only handle, positioned at 0, on the copy spoolStream made of
/// exactly this `path`; kNoFile when it made none.
FileHandle openSpooledCopy(const char* path);

}  // namespace velmora
