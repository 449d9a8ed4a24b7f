// Settings and input files: the VELMORA environment word and the command line.
#pragma once

#include <cstddef>

namespace velmora {

/// PCBOARD.SYS, the board's current-caller file: what is read of it, and
/// where the caller's name lies.
constexpr std::size_t kPcboardSysReadSize = 128;
constexpr std::size_t kPcboardSysNameOffset = 84;
constexpr std::size_t kPcboardSysNameLength = 25;
static_assert(kPcboardSysNameOffset + kPcboardSysNameLength <= kPcboardSysReadSize);

/// Fills runSettings and fileList from the VELMORA environment word and the
/// command line words (argv[0] is not used). Returns only when the run can go
/// on; ends it itself for the usage text and for every error.
void parseSettings(int argc, char** argv);

/// Appends to fileList every ordinary file that matches the file specification,
/// as the file specification's drive and directory followed by the name found.
/// Stops listing at 249 entries.
void addFileSpec(const char* spec);

/// runSettings.tagline becomes the TAGLINE environment text, or empty.
void readTagline();

}  // namespace velmora
