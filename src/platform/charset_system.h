// What each build's twin (charset_posix.cc, charset_win32.cc) gives the
// portable code of charset.cc: the system's own table of code page 437.
#pragma once

namespace velmora {

/// Fills `upperHalf[i]` with the UTF-8 form of byte 0x80 + i, ended by a
/// zero byte, or "?" where the system has none.
void systemCodePage437UpperHalf(char (*upperHalf)[4]);

}  // namespace velmora
