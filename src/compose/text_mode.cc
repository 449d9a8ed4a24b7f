#include "compose/text_mode.h"

#include "front/exit.h"

namespace velmora {

// Placeholder until the driver lands.
void runTextMode() { endNormally(); }

}  // namespace velmora
