// The damage campaign (damage_campaign.h) under libFuzzer: a small base on
// one of the three index layouts, a few bytes or bits of its header, its
// message headers and its index entries changed, and a posting. Input: as
// damage_campaign.h lays out one case.
//
// Property: no crash or sanitizer report, and either a refusal with code 4
// that changed nothing or a posting that kept every message the damage did
// not touch byte for byte and in its index slots.
#include <cstdint>
#include <cstdio>

#include "damage_campaign.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmora::fuzz::DamageVerdict verdict = velmora::fuzz::runDamageCase(data, size, velmora::fuzz::scratchDir());
  if (!verdict.sound) std::fprintf(stderr, "%s\n", verdict.description.c_str());
  VELMORA_FUZZ_CHECK(verdict.sound);
  return 0;
}
