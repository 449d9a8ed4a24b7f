// The command line in UTF-8 everywhere. On POSIX the arguments are bytes and
// stay as they are; on Windows main's argv comes in the ANSI code page,
// which cannot hold every file name, so it is taken afresh from the UTF-16
// command line.
#pragma once

namespace velmora {

#ifdef _WIN32
/// Replaces argc and argv with the UTF-8 form of the UTF-16 command line
/// (kept for the whole run). Leaves them as they are if that fails.
void takeUtf8Arguments(int* argc, char*** argv);
#else
inline void takeUtf8Arguments(int*, char***) {}
#endif

}  // namespace velmora
