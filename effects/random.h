// The program's one pseudo-random generator: a 32-bit linear congruential
// generator, seed = seed * 134775813 + 1 (mod 2^32), seeded from the clock
// when the program starts.
//
// Thread contract: any thread may draw at any time. The state is a relaxed
// std::atomic read and written once per draw without a lock, so draws never
// tear or race; two threads drawing at the same instant may both get the
// same value (fine for noise). One thread alone sees the exact sequence.
#pragma once

#include <cstdint>

namespace effects {

// Advances the state and returns the high 32 bits of the 64-bit product
// state * range: a value in 0 <= value < range (0 when range is 0).
uint32_t Random(uint32_t range);

// Current state and replacing it (tests, or repeating a sequence).
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

}  // namespace effects
