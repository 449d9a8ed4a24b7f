// What the Windows twins of the platform files share: paths handed to
// Windows as UTF-16, and Windows' error codes as the C library's errno
// values, which the rest of the program reports through systemErrorText.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>

#include "platform/files.h"

namespace velmora {

/// Room for a path in UTF-16, terminator included.
constexpr std::size_t kWidePathSize = 4096;

/// The program's path (UTF-8, as the arguments arrive on Windows; bytes that
/// are not UTF-8 are taken in the ANSI code page) in UTF-16. False, with an
/// empty `out` and errno set, when it does not fit.
bool widePath(const char* path, wchar_t* out, std::size_t size = kWidePathSize);

/// UTF-16 text as UTF-8 into `out` (`size` bytes, terminated); false when it
/// does not fit.
bool narrowText(const wchar_t* text, char* out, std::size_t size);

/// Sets errno from a Windows error code (GetLastError) and returns it.
int setErrnoFromWindows(DWORD error);

inline HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline FileHandle fileOf(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

}  // namespace velmora
