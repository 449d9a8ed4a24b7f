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

/// Whether the path begins with the prefix that hands it to Windows as it
/// stands, "\\?\" (also written "//?/"): no device names, no dropped
/// trailing dots, no wildcard in the prefix's "?".
bool hasLiteralPrefix(const char* path);

/// The devices Windows finds behind a file name: CON, PRN, AUX, NUL,
/// COM1-COM9 and LPT1-LPT9 in any case, with or without an extension, in any
/// folder ("C:\\REPORTS\\aux.txt" is the AUX device). A path with the
/// literal prefix names no device.
enum class DeviceName {
  kNone,     ///< a name like any other
  kConsole,  ///< CON (and CONIN$): the console, standard input to a reader
  kNull,     ///< NUL: nothing
  kOther,    ///< PRN, AUX, COMn, LPTn: a port, never an input
};
DeviceName windowsDeviceName(const char* path);

/// False for a path Windows would take for another one: its last name ends
/// in a dot or a blank, which Windows drops ("W." opens "W"). Always true on
/// other systems, and for a path with the literal prefix.
bool keepsItsName(const char* path);

}  // namespace velmora
