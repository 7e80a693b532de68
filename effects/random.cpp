/*
 * Keeps one shared 32-bit state, filled from the clock during static initialisation, which each
 * draw advances and callers can read or replace.
 */
#include "effects/random.h"

#include <atomic>
#include <chrono>

namespace effects {
namespace {

uint32_t ClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  return static_cast<uint32_t>(ticks ^ (ticks >> 32));
}

std::atomic<uint32_t> g_seed{ClockSeed()};

}  // namespace

uint32_t Random(uint32_t range) {
  const uint32_t seed = g_seed.load(std::memory_order_relaxed) * 134775813u + 1u;
  g_seed.store(seed, std::memory_order_relaxed);
  // The high bits choose the value: a new state of 0x80000000 with range 10 gives 5.
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * range) >> 32);
}

uint32_t RandSeed() { return g_seed.load(std::memory_order_relaxed); }

void SetRandSeed(uint32_t seed) { g_seed.store(seed, std::memory_order_relaxed); }

}  // namespace effects
