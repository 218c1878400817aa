#pragma once

#include <array>
#include <cstdint>

#include "frame/lattice.hpp"
#include "frame/random_source.hpp"
#include "frame/view_image.hpp"

namespace lattice {

struct Site {
  int i;
  int j;
};

// Frame<L, V, C>: everything a model may touch, and nothing else.
//
// Models are templates over this type: they draw their site with DrawSite and
// every further number with NextRandom, read `lattice` (with its wrap tables),
// look up a site's neighbourhood key with SiteKey and write a site with
// WriteSite (frame/site_keys.hpp). The sweep hands a model a BlockDraws<Frame>
// instead, which offers the same with draws made in advance and keys kept
// per site. Because the sizes are template arguments, a model's update
// inlines into the sweep with constant strides and constant remainders.
template <int L, int V, int C>
struct Frame {
  static_assert(V <= L, "the view is a corner of the lattice");
  static constexpr int latticeSide = L;
  static constexpr int viewSide = V;
  static constexpr int cellPixels = C;
  // SiteKey computes keys from the lattice, and WriteSite paints at once.
  static constexpr bool keyed = false;

  std::int32_t NextRandom() { return random.NextRandom(); }

  // The site of an update: i from one draw, then j from the next, each the
  // draw modulo L. Draws are never negative, so the unsigned remainder equals
  // the signed one, and by a constant it is a multiply.
  Site DrawSite() {
    const auto i = static_cast<std::uint32_t>(random.NextRandom()) % std::uint32_t(L);
    const auto j = static_cast<std::uint32_t>(random.NextRandom()) % std::uint32_t(L);
    return {int(i), int(j)};
  }

  static constexpr bool InView(int i, int j) { return i < V && j < V; }
  void PaintCell(int i, int j, int s) { view.PaintCell(i, j, s); }
  Frame& Base() { return *this; }

  RandomSource random;
  Lattice<L> lattice;
  ViewImage<V, C> view;
  // The neighbourhood key of every site (offset i*L + j), which the blocked
  // sweep keeps up to date; valid only while keysValid. A write that does not
  // patch them (any write outside a sweep) clears keysValid, and the next
  // sweep builds them afresh.
  std::array<std::uint8_t, L * L> keys{};
  bool keysValid = false;
};

}  // namespace lattice
