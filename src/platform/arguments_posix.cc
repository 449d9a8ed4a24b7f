// The command line on POSIX: the arguments are bytes, already UTF-8 where
// they are text, and stay as they are.
#include "platform/arguments.h"

#include <cstdlib>

namespace velmora {

void takeUtf8Arguments(int*, char***) {}

bool utf8EnvironmentValue(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  *value = text;
  return true;
}

}  // namespace velmora
