// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "frame/lattice.hpp"
#include "frame/random_source.hpp"
#include "frame/view_image.hpp"

namespace lattice {

// A kept neighbourhood key. Not a character type on purpose: a store of a key
// then cannot alias the lattice, the wrap tables or the frame's sizes, so the
// compiler keeps those in registers across the updates of a sweep.
enum class SiteKeyByte : std::uint8_t {};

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
  static_assert(L == 0 || V <= L, "the view is a corner of the lattice");
  // Frame<0, V, C> takes its side at construction; its view is the top-left
  // corner of min(V, side) sites.
  static constexpr bool dynamic = L == 0;
  // The program's constants (for a frame sized at run time, latticeSide is 0
  // and viewSide the most the view may have: see Side and ViewSide).
  static constexpr int latticeSide = L;
  static constexpr int viewSide = V;
  static constexpr int cellPixels = C;
  // SiteKey computes keys from the lattice, and WriteSite paints at once.
  static constexpr bool keyed = false;

  Frame() requires(!dynamic) = default;
  explicit Frame(int side) requires(dynamic)
      : lattice(side), view(side < V ? side : V), keys(std::size_t(side) * std::size_t(side)) {}

  int Side() const { return lattice.Side(); }
  int ViewSide() const { return view.Side(); }

  std::int32_t NextRandom() { return random.NextRandom(); }

  // The site of an update: i from one draw, then j from the next, each the
  // draw modulo L. Draws are never negative, so the unsigned remainder equals
  // the signed one, and by a constant it is a multiply.
  Site DrawSite() {
    const auto i = lattice.Reduce(static_cast<std::uint32_t>(random.NextRandom()));
    const auto j = lattice.Reduce(static_cast<std::uint32_t>(random.NextRandom()));
    return {int(i), int(j)};
  }

  bool InView(int i, int j) const { return i < ViewSide() && j < ViewSide(); }
  void PaintCell(int i, int j, int s) { view.PaintCell(i, j, s); }
  Frame& Base() { return *this; }

  RandomSource random;
  Lattice<L> lattice;
  ViewImage<dynamic ? 0 : V, C> view;
  // The neighbourhood key of every site (offset i*L + j), which the blocked
  // sweep keeps up to date; valid only while keysValid. A write that does not
  // patch them (any write outside a sweep) clears keysValid, and the next
  // sweep builds them afresh.
  Buffer<SiteKeyByte, L * L> keys{};
  bool keysValid = false;
};

}  // namespace lattice
