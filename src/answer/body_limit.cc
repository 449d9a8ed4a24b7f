/*
 * Derives both append ceilings from the tagline reserve, the answer ceiling by way of the caller
 * one.
 */
#include "answer/body_limit.h"

namespace velmora {

static_assert(kBodyCeiling - kMaxIdTaglineRoom - kCallerSeparatorLength > kCallerTakeLimit,
              "the answers and caller records keep their usual room");

std::uint16_t callerRecordCeiling(std::size_t taglineReserve) {
  // Capping first keeps the subtraction from wrapping: a reserve of 9000 counts as 83, giving
  // 7980.
  if (taglineReserve > kMaxIdTaglineRoom) taglineReserve = kMaxIdTaglineRoom;
  return static_cast<std::uint16_t>(kBodyCeiling - taglineReserve);
}

std::uint16_t answerLineCeiling(std::size_t taglineReserve) {
  return static_cast<std::uint16_t>(callerRecordCeiling(taglineReserve) - kCallerSeparatorLength);
}

}  // namespace velmora
