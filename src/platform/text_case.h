// Case without regard to the locale: only the ASCII letters have a case, as
// on DOS; every other byte is itself.
#pragma once

namespace velmora {

/// a-z as A-Z; every other byte as it is.
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
/// A-Z as a-z; every other byte as it is.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Whether two zero-terminated texts are equal when ASCII letters of either
/// case count as the same.
bool equalsIgnoringCase(const char* a, const char* b);

}  // namespace velmora
