/*
 * Keeps one table of counted names behind a single mutex. Two maps mirror each other, atom to
 * entry and folded name to atom, and adding and deleting change both under the same lock.
 */
#include "platform/x11/global_atoms.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

struct Entry {
  std::string name;
  std::string key;  // lower-case ASCII form of the name
  // At least 1 while the entry is in the table.
  int references = 0;
};

struct Table {
  std::mutex mutex;
  std::map<uint16_t, Entry> byAtom;
  std::map<std::string, uint16_t> byKey;
};

Table& TheTable() {
  static Table table;
  return table;
}

std::string Key(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

uint16_t GlobalAddAtom(const std::string& name) {
  if (name.empty() || name.size() > 255) return 0;
  Table& t = TheTable();
  const std::string key = Key(name);
  std::lock_guard lock(t.mutex);
  if (auto it = t.byKey.find(key); it != t.byKey.end()) {
    // The entry keeps its first spelling: adding "Copy" and then "COPY" gives one atom named
    // "Copy" with two references.
    ++t.byAtom[it->second].references;
    return it->second;
  }
  // The lowest free value, so that freed atoms are used again.
  for (uint32_t atom = kFirstNamedAtom; atom <= kLastNamedAtom; ++atom) {
    // The loop counts in 32 bits because a 16-bit counter would wrap after 0xFFFF and never end.
    const auto value = static_cast<uint16_t>(atom);
    if (t.byAtom.count(value)) continue;
    t.byAtom[value] = Entry{name, key, 1};
    t.byKey[key] = value;
    return value;
  }
  return 0;
}

bool GlobalDeleteAtom(uint16_t atom) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.byAtom.find(atom);
  if (it == t.byAtom.end()) return false;
  if (--it->second.references == 0) {
    // Goes first, as the key string lives in the entry erased next.
    t.byKey.erase(it->second.key);
    t.byAtom.erase(it);
  }
  return true;
}

std::string GlobalGetAtomName(uint16_t atom) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.byAtom.find(atom);
  return it == t.byAtom.end() ? std::string() : it->second.name;
}

}  // namespace plat
