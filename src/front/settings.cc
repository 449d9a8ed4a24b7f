#include "front/settings.h"

#include "front/exit.h"
#include "front/usage.h"

namespace velmora {

// Placeholders until the settings land.
void parseSettings(int argc, char**) {
  if (argc < 2) {
    printUsage();
    endNormally();
  }
}
void addFileSpec(const char*) {}
void readTagline() {}

}  // namespace velmora
