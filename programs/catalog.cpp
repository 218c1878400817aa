// SPDX-License-Identifier: MIT
#include "programs/catalog.hpp"

#include <array>
#include <string>

namespace lattice::programs {
namespace {

// The null pointer is there only to deduce P, so no program object is built. Entries keep the
// order of Programs, and so do the joined names.
template <class... P>
constexpr auto EntriesOf(std::tuple<P...>*) {
  return std::array<ProgramEntry, sizeof...(P)>{MakeProgramEntry<P>()...};
}

constexpr auto entries = EntriesOf(static_cast<Programs*>(nullptr));

}  // namespace

std::span<const ProgramEntry> Catalog() { return entries; }

const ProgramEntry* FindProgram(std::string_view name) {
  for (const ProgramEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string_view ProgramNames() {
  // Joined once, on the first call; being static, the string outlives every view returned.
  static const std::string names = [] {
    std::string joined;
    for (const ProgramEntry& entry : entries) {
      if (!joined.empty()) joined += ", ";
      joined += entry.name;
    }
    return joined;
  }();
  return names;
}

}  // namespace lattice::programs
