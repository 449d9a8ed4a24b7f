// Settings and input files: the VELMORA environment word and the command line.
#pragma once

namespace velmora {

/// Fills runSettings and fileList from the VELMORA environment word and the
/// command line words (argv[0] is not used). Returns only when the run can go
/// on; ends it itself for the usage text and for every error.
void parseSettings(int argc, char** argv);

/// Appends to fileList every ordinary file that matches the specification.
void addFileSpec(const char* spec);

/// runSettings.tagline becomes the TAGLINE environment text, or empty.
void readTagline();

}  // namespace velmora
