// A process-wide table of named atoms: small numbers that stand for names
// (hotkey identifiers are made from them). Names compare without regard to
// ASCII case; each add counts a reference, each delete takes one back, and
// the atom goes when none is left.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// First and last value a named atom can have.
constexpr uint16_t kFirstNamedAtom = 0xC000;
constexpr uint16_t kLastNamedAtom = 0xFFFF;

// The atom of `name`, made when new. 0 for an empty name, a name longer than
// 255 bytes or a full table. Any thread.
uint16_t GlobalAddAtom(const std::string& name);

// Takes one reference back. True when `atom` existed. Any thread.
bool GlobalDeleteAtom(uint16_t atom);

// The name as first added; empty for an unknown atom. Any thread.
std::string GlobalGetAtomName(uint16_t atom);

}  // namespace plat
