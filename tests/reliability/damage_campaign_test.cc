// A short seeded run of the damage campaign (fuzz/damage_campaign.h): small
// bases on the three index layouts, bytes and bits of their header, message
// headers and index entries changed, then a posting. Every case either is
// refused with code 4 and changes nothing, or keeps every message the
// damage did not touch byte for byte and in its index slots. The fuzz
// target of the same name runs the campaign without end.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "damage_campaign.h"
#include "scratch_dir.h"

namespace velmora::testing {
namespace {

// One case: the switches, the messages, and one to four changes. Half the
// changes flip one bit of the base header's high, low or active field, as
// the cases that found faults did; the rest go anywhere the campaign
// reaches, mostly one bit, sometimes a whole byte.
std::vector<std::uint8_t> randomCase(std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))};
  int changes = 1 + byte(random) % 4;
  for (int i = 0; i < changes; ++i) {
    bool numbers = byte(random) % 2 == 0;
    std::uint8_t place = numbers ? static_cast<std::uint8_t>(byte(random) & ~3) : static_cast<std::uint8_t>(byte(random));
    std::uint8_t offset = static_cast<std::uint8_t>(numbers ? byte(random) % 12 : byte(random));
    std::uint8_t bits = static_cast<std::uint8_t>(byte(random) % 4 == 0 ? byte(random) : 1 << (byte(random) % 8));
    data.insert(data.end(), {place, offset, bits});
  }
  return data;
}

TEST(DamageCampaign, EveryDamagedBaseIsRefusedUnchangedOrKeepsWhatTheDamageMissed) {
  MemoryTempDir memory;
  ScratchDir dir;
  std::mt19937 random(20261221);
  int refused = 0, posted = 0, unsound = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<std::uint8_t> data = randomCase(random);
    fuzz::DamageVerdict verdict = fuzz::runDamageCase(data.data(), data.size(), dir.path());
    (verdict.posted ? posted : refused)++;
    if (verdict.sound) continue;
    ++unsound;
    ADD_FAILURE() << "case " << i << (verdict.highSetBack ? " [high set back over complete messages]" : "")
                  << ": " << verdict.description;
  }
  std::printf("damage campaign: %d refused, %d posted, %d unsound\n", refused, posted, unsound);
  // Both outcomes occur: the campaign reaches the writer's refusals and its
  // postings alike.
  EXPECT_GT(refused, 20);
  EXPECT_GT(posted, 20);
}

// Every single bit of the base header's high, low and active numbers, on
// each index layout, under bases of 4 to 12 messages.
TEST(DamageCampaign, EverySingleBitOfTheHeaderNumbers) {
  MemoryTempDir memory;
  ScratchDir dir;
  constexpr int kLayouts = 3, kBaseSizes = 9, kBits = 12 * 8;
  int unsound = 0;
  for (int i = 0; i < kLayouts * kBaseSizes * kBits; ++i) {
    int bit = i % kBits;
    const std::uint8_t data[] = {static_cast<std::uint8_t>(i / (kBaseSizes * kBits)),
                                 static_cast<std::uint8_t>(i / kBits % kBaseSizes), 0,
                                 static_cast<std::uint8_t>(bit / 8), static_cast<std::uint8_t>(1 << (bit % 8))};
    fuzz::DamageVerdict verdict = fuzz::runDamageCase(data, sizeof data, dir.path());
    if (verdict.sound) continue;
    ++unsound;
    ADD_FAILURE() << (verdict.highSetBack ? "[high set back over complete messages] " : "") << verdict.description;
  }
  std::printf("single bits of the header numbers: %d of %d unsound\n", unsound, kLayouts * kBaseSizes * kBits);
}

}  // namespace
}  // namespace velmora::testing
