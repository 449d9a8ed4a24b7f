// setenv and unsetenv, which the portable tests use to set the program's
// environment, over the C runtime's _putenv_s (given to every Windows test
// source with -include).
#pragma once

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// rename onto an existing file, as POSIX has it: the Windows C runtime
// refuses it, MoveFileEx replaces the file (and one that is open with
// delete sharing, as the program opens its files).
#include <windows.h>

#include <cstdio>
#include <filesystem>

inline int velmoraRename(const char* from, const char* to) {
  wchar_t wideFrom[4096], wideTo[4096];
  if (!MultiByteToWideChar(CP_UTF8, 0, from, -1, wideFrom, 4096) ||
      !MultiByteToWideChar(CP_UTF8, 0, to, -1, wideTo, 4096)) {
    return -1;
  }
  return MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}
namespace std {
using ::velmoraRename;
}
#define rename velmoraRename
