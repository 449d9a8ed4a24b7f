// The four bytes of a number as MbfSingle, as the base and its index hold it.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/mbf.h"

namespace velmora::testing {

inline std::string mbf(std::int32_t value) {
  std::uint8_t bytes[4];
  longToMbf(value, bytes);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

}  // namespace velmora::testing
