#include "front/usage.h"

#include <cstdio>

#include "front/identity.h"

namespace velmora {

void printUsage() {
  std::printf("\n%s %s %s  [%s]\n", kProgramName, kVersion, kTitle, kBuildDate);
}

}  // namespace velmora
