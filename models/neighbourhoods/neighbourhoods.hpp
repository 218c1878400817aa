// SPDX-License-Identifier: MIT
#pragma once

// The neighbourhoods a game may be played on: each a constexpr list of
// offsets in visiting order, from which OffsetKeys (frame/site_keys.hpp)
// derives the key packing, the patches of a write and the decoding, and the
// engine the bonds its observables count. Every offset stays within the rows
// i - 1 to i + 1, so the sweep's prefetch and the lattice threads' zones
// hold for all of them unchanged.
//
// Site (i, j) has i the screen column and j the screen row; "right" is
// (i + 1, j), "below" (i, j + 1). All wrap at the edges (a torus).

#include <array>
#include <string_view>

#include "frame/site_keys.hpp"

namespace lattice::neighbourhoods {

// The four nearest sites: right, below, left, above, the programs' own
// visiting order. Ordered keys: payoffs are added in visiting order, as the
// seven programs add them. Any side from 3 (smaller, a site would be its own
// neighbour's neighbour twice over).
struct VonNeumann {
  static constexpr std::string_view name = "von-neumann";
  static constexpr bool ordered = true;
  static constexpr std::array<Offset, 4> offsets{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
};

// The eight sites around: the four of von Neumann, then the diagonals
// below-right, below-left, above-left, above-right. Counted keys (ordered,
// two strategies would need 512). Any side from 3.
struct Moore {
  static constexpr std::string_view name = "moore";
  static constexpr bool ordered = false;
  static constexpr std::array<Offset, 8> offsets{
      {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
};

// The triangular lattice drawn on the square one: the four of von Neumann,
// then the diagonal above-right and below-left, so that every site has six
// neighbours and every bond is shared by two triangles. Counted keys. Any
// side from 3: the diagonal wraps consistently on every torus.
struct Triangular {
  static constexpr std::string_view name = "triangular";
  static constexpr bool ordered = false;
  static constexpr std::array<Offset, 6> offsets{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, -1}, {-1, 1}}};
};

// Each of these neighbourhoods is symmetric (every offset's reverse is in
// the list), so a site has k / 2 bonds of its own: what an interface
// density over the neighbourhood's bonds divides by.
template <class N>
constexpr bool Symmetric() {
  for (const Offset d : N::offsets) {
    bool reverse = false;
    for (const Offset e : N::offsets) reverse = reverse || (e.di == -d.di && e.dj == -d.dj);
    if (!reverse) return false;
  }
  return true;
}
static_assert(Symmetric<VonNeumann>() && Symmetric<Moore>() && Symmetric<Triangular>());

template <class N>
constexpr int BondsPerSite() {
  return int(N::offsets.size()) / 2;
}

}  // namespace lattice::neighbourhoods
