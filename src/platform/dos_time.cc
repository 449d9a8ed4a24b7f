/*
 * Packs local dates and times into 16-bit DOS fields for fileDosTime.
 */
#include "platform/dos_time.h"

#include <ctime>

namespace velmora {

void packDosTime(const LocalDateTime& when, std::uint16_t* date, std::uint16_t* time) {
  int years = when.year - 1980;
  if (years < 0) years = 0;
  // The year has seven bits, so 2150 becomes 127, meaning 2107.
  if (years > 127) years = 127;
  *date = static_cast<std::uint16_t>((years << 9) | (when.month << 5) | when.day);
  *time = static_cast<std::uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
}

}  // namespace velmora
