#include "answer/answer_mode.h"

#include <cstdlib>

#include "front/exit.h"

namespace velmora {

// Placeholders until answer mode lands.
void runAnswerMode() { endNormally(); }
std::int32_t readAnswerRecord(const char*, std::int32_t) { std::abort(); }

}  // namespace velmora
