// The command line on POSIX: the arguments are bytes, already UTF-8 where
// they are text, and stay as they are.
#include "platform/arguments.h"

namespace velmora {

void takeUtf8Arguments(int*, char***) {}

}  // namespace velmora
