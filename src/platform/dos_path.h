// DOS paths on a Linux host.
//
// Sysops keep DOS paths in batch files, @list files and the board's own
// tables (C:\PCB\MAIN\MSGS), and many run the board under a DOS emulator. A
// path is resolved thus:
//   - a path that exists as given is used as given;
//   - otherwise backslashes count as separators, a drive prefix "X:" is
//     replaced by the directory that VELMORA_DRIVES maps it to
//     (VELMORA_DRIVES=C=/srv/pcb/c;D=/srv/pcb/d), and every component that
//     does not exist in its exact case is matched without regard to case.
// Whatever cannot be matched is kept as written, so a path to a file that is
// still to be created resolves to where it would be.
#pragma once

#include <cstddef>

namespace velmora {

/// Longest host path the resolution produces, terminator included.
constexpr std::size_t kHostPathSize = 4096;

/// Resolves `path` into `out` (kHostPathSize bytes). Returns false (and an
/// empty `out`) only when the result would not fit.
bool resolveDosPath(const char* path, char* out);

/// A path split the DOS way. Each part is zero-terminated and cut to its
/// buffer. "C:\BBS\NEWS.TXT" gives "C:", "\BBS\", "NEWS", ".TXT"; the
/// extension is the last dot of the file name and what follows it.
struct PathParts {
  char drive[3];
  char dir[kHostPathSize];
  char name[256];
  char ext[256];
};
/// Splits at the last "/" or "\" (directory) and the last "." after it.
void splitPath(const char* path, PathParts* parts);

}  // namespace velmora
