// A name as the 25-byte fields of a message header hold it.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::testing {

/// `name` cut to `width` and padded with blanks to it.
inline std::string padded(const std::string& name, std::size_t width = 25) {
  return name.substr(0, width) + std::string(width > name.size() ? width - name.size() : 0, ' ');
}

}  // namespace velmora::testing
