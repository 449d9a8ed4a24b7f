// The command line in UTF-8 everywhere. On POSIX the arguments are bytes and
// stay as they are; on Windows main's argv comes in the ANSI code page,
// which cannot hold every file name, so it is taken afresh from the UTF-16
// command line.
#pragma once

#include <string>

namespace velmora {

/// On Windows replaces argc and argv with the UTF-8 form of the UTF-16
/// command line (kept for the whole run), and leaves them as they are if
/// that fails; on POSIX leaves them as they are.
void takeUtf8Arguments(int* argc, char*** argv);

/// The value of the environment variable `name` (ASCII) in UTF-8, as the
/// command line is: on Windows from the UTF-16 environment (the C library's
/// copy holds it in the ANSI code page, which cannot hold every name), on
/// POSIX its bytes as they are. False, and `value` left alone, when it is
/// not set.
bool utf8EnvironmentValue(const char* name, std::string* value);

}  // namespace velmora
