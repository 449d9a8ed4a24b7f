#pragma once

namespace velmora {

/// Writes the banner and the usage text to standard output.
void printUsage();

}  // namespace velmora
