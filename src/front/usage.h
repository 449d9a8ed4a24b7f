#pragma once

namespace velmora {

/// Writes the banner and the usage text to standard output.
void printUsage();

/// Writes the version line ("VELMORA 2.20") to standard output.
void printVersion();

}  // namespace velmora
