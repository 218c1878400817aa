// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Pairwise (Fermi) imitation: the site picks its neighbour at place
// m = c mod k, and takes the neighbour's strategy, where it differs from its
// own, when u < 1 / (1 + exp(-beta * (P_j - P_i))), P the total payoffs of
// the neighbour and of the site over their own neighbourhoods (PayoffIn;
// where P_j - P_i leaves the doubles, the limit from payoffs scaled down).
// Two draws after the site, c and u, whether or not the site changes.
//
// Both payoffs are functions of the two sites' keys, so the table holds a
// threshold per pair of keys: 243^2 = 59049 entries at most (for three
// strategies on von Neumann or Moore), 1024 for two on von Neumann.
template <class Keys>
class Fermi {
 public:
  static constexpr std::string_view name = "fermi";
  static constexpr int draws = 2;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    std::array<double, Keys::count> p{}, scaled{};
    for (int key = 0; key < Keys::count; ++key) {
      if (!Keys::Possible(key)) continue;
      p[key] = PayoffIn<Keys>(game, Keys::OwnOf(key), key);
      scaled[key] = PayoffIn<Keys>(game, Keys::OwnOf(key), key, payoffScale);
    }
    for (int a = 0; a < Keys::count; ++a) {
      for (int b = 0; b < Keys::count; ++b) {
        const bool differ = Keys::Possible(a) && Keys::Possible(b) && Keys::OwnOf(a) != Keys::OwnOf(b);
        threshold_[std::size_t(a * Keys::count + b)] =
            differ ? AcceptanceThreshold(GlauberProbability(game.beta, p[b] - p[a], scaled[b] - scaled[a])) : 0;
      }
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const int m = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(Keys::neighbours));
    const Site other = NeighbourAt<Keys>(frame.lattice, i, j, m);
    const int otherKey = SiteKey<Keys>(frame, other.i, other.j);
    if (std::uint32_t(frame.NextRandom()) < threshold_[std::size_t(key * Keys::count + otherKey)]) {
      WriteSite<Keys>(frame, i, j, Keys::OwnOf(key), Keys::OwnOf(otherKey));
    }
  }

 private:
  std::array<std::uint32_t, std::size_t(Keys::count) * Keys::count> threshold_{};
};

}  // namespace lattice::rules
