// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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
// strategies on von Neumann or Moore, or four on the honeycomb lattice:
// 256^2 = 65536), 1024 for two on von Neumann. Where the keys are not
// tabled, each site's payoff from a table by its WideIndex (at most 51480
// doubles, and as many scaled), and the threshold from them at each update.
template <class Keys>
class Fermi {
 public:
  static constexpr std::string_view name = "fermi";
  static constexpr int draws = 2;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      game_ = game;
      payoff_.assign(std::size_t(Wide::count), 0.0);
      scaled_.assign(std::size_t(Wide::count), 0.0);
      Wide::ForEach([&](int index, int own, const Around<Keys>& around) {
        payoff_[std::size_t(index)] = PayoffAmong<Keys>(game, own, around);
        scaled_[std::size_t(index)] = PayoffAmong<Keys>(game, own, around, payoffScale);
      });
    } else {
      FillTable(game);
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const int m = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(Keys::neighbours));
    const Site other = NeighbourAt<Keys>(frame.lattice, i, j, m);
    const int otherKey = SiteKey<Keys>(frame, other.i, other.j);
    const auto r = std::uint32_t(frame.NextRandom());
    if constexpr (!Keys::tabled) {
      const int own = Keys::OwnOf(key), next = Keys::OwnOf(otherKey);
      if (own == next) return;
      const auto a = std::size_t(Wide::At(frame.lattice, i, j, own));
      const auto b = std::size_t(Wide::At(frame.lattice, other.i, other.j, next));
      const auto gain = [&](double scale) {
        return scale == 1.0 ? payoff_[b] - payoff_[a] : scaled_[b] - scaled_[a];
      };
      if (r < SwitchThreshold(game_.beta, gain)) WriteSite<Keys>(frame, i, j, own, next);
    } else if (r < threshold_[std::size_t(key * Keys::count + otherKey)]) {
      WriteSite<Keys>(frame, i, j, Keys::OwnOf(key), Keys::OwnOf(otherKey));
    }
  }

 private:
  void FillTable(const GameParameters& game) {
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
            differ ? SwitchThreshold(game.beta, [&](double scale) {
              return scale == 1.0 ? p[b] - p[a] : scaled[b] - scaled[a];
            }) : 0;
      }
    }
  }

  using Wide = WideIndex<Keys>;
  std::array<std::uint32_t, std::size_t(Keys::count) * Keys::count> threshold_{};
  [[no_unique_address]] KeptGame<Keys> game_{};
  // Untabled: each wide index's total payoff, and scaled down.
  std::vector<double> payoff_, scaled_;
};

}  // namespace lattice::rules
