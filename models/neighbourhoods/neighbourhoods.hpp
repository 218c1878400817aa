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

// The honeycomb lattice in its brick-wall drawing on the square grid: every
// site is linked to the sites on its right and left, and to one vertical
// neighbour, below where i + j is even and above where it is odd, so that
// every site has three neighbours and the faces are hexagons (bricks two
// cells wide). Visiting order: von Neumann's with the absent vertical bond
// left out, so right, below, left on even sites and right, left, above on
// odd ones. Counted keys (a place's meaning differs by parity): four
// strategies still fit a byte (4 * 4^3 = 256 keys). The parity must agree
// across the wrap: even sides from 4 only.
struct Honeycomb {
  static constexpr std::string_view name = "honeycomb";
  static constexpr bool ordered = false;
  static constexpr std::array<Offset, 3> offsets{{{1, 0}, {0, 1}, {-1, 0}}};
  static constexpr std::array<Offset, 3> oddOffsets{{{1, 0}, {-1, 0}, {0, -1}}};
};

// Each of these neighbourhoods is symmetric (where site x has y as a
// neighbour, y has x), so a site has k / 2 bonds of its own: what an
// interface density over the neighbourhood's bonds divides by. A neighbour
// at offset d of a site of one parity is of the other parity where the
// offsets alternate (|di| + |dj| = 1 for each of them), and of the same
// otherwise.
template <class N>
constexpr bool Symmetric() {
  for (const bool odd : {false, true}) {
    for (const Offset d : OffsetsOfParity<N>(odd)) {
      const bool flips = Alternating<N> && (d.di + d.dj) % 2 != 0;
      bool reverse = false;
      for (const Offset e : OffsetsOfParity<N>(flips ? !odd : odd)) reverse = reverse || (e.di == -d.di && e.dj == -d.dj);
      if (!reverse) return false;
    }
  }
  return true;
}
static_assert(Symmetric<VonNeumann>() && Symmetric<Moore>() && Symmetric<Triangular>() && Symmetric<Honeycomb>());

// Bonds per site: k / 2, so 1.5 on the honeycomb lattice (3 bonds for
// every 2 sites).
template <class N>
constexpr double BondsPerSite() {
  return double(N::offsets.size()) / 2.0;
}

// Every bond of the lattice once: calls bond(i, j, a, b) for each site
// (i, j) and each neighbour (a, b) it has at an offset that comes first
// among an offset and its reverse (di > 0, or di = 0 and dj > 0), on a torus
// of `side` through the wrap by comparison. For the observables that count
// over the neighbourhood's bonds.
template <class N, class Bond>
void ForEachBond(int side, Bond&& bond) {
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      for (const Offset d : OffsetsOfParity<N>(OddSite(i, j))) {
        if (!(d.di > 0 || (d.di == 0 && d.dj > 0))) continue;
        bond(i, j, (i + d.di + side) % side, (j + d.dj + side) % side);
      }
    }
  }
}

}  // namespace lattice::neighbourhoods
