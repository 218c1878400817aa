// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/acceptance.hpp"
#include "frame/site_keys.hpp"
#include "models/games/game_parameters.hpp"

namespace lattice::rules {

// What a player holding s earns in the neighbourhood of `key` (the key's own
// code is not read: s may be a strategy the site only weighs), each payoff
// times `scale` (1, or payoffScale where the sums leave the doubles).
//
// The sum starts at 0.0; with self-interaction the player's game against
// itself, A[s][s], comes first; then, for ordered keys, one term per
// neighbour in visiting order, and for counted keys, strategy by strategy
// from 0 up, one term per neighbour holding it. Every term is added to the
// running sum on its own, as the seven programs add theirs.
template <class Keys>
double PayoffIn(const GameParameters& game, int s, int key, double scale = 1.0) {
  double u = 0.0;
  if (game.selfInteraction) u = u + game.Payoff(s, s) * scale;
  if constexpr (Keys::ordered) {
    for (int m = 0; m < Keys::neighbours; ++m) u = u + game.Payoff(s, Keys::CodeAt(key, m)) * scale;
  } else {
    for (int t = 0; t < Keys::radix; ++t) {
      for (int c = Keys::CountOf(key, t); c > 0; --c) u = u + game.Payoff(s, t) * scale;
    }
  }
  return u;
}

// The site (i, j) + the offset of place m, m known only at run time: from
// the offsets' own table and a wrap by comparison, which compiles to
// conditional moves where a branch on a random m would mostly be
// mispredicted.
template <class Keys, class LatticeT>
[[gnu::always_inline]] inline Site NeighbourAt(const LatticeT& lattice, int i, int j, int m) {
  static constexpr auto offsets = Keys::Neighbourhood::offsets;
  const int L = lattice.Side();
  int a = i + offsets[std::size_t(m)].di;
  int b = j + offsets[std::size_t(m)].dj;
  a = a < 0 ? a + L : a;
  a = a >= L ? a - L : a;
  b = b < 0 ? b + L : b;
  b = b >= L ? b - L : b;
  return {a, b};
}

}  // namespace lattice::rules
