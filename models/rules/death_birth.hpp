// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frame/random_source.hpp"
#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Death-birth: the site's player dies and a neighbour's offspring takes its
// place, the neighbour at place m chosen with probability f_m / W, its
// fitness f_m = exp(w * P_m), P_m its total payoff over its own
// neighbourhood (PayoffIn, with the dying player still in it). With the
// running sums F_m = f_0 + ... + f_m in visiting order and W = F_(k-1), the
// site takes the strategy of the first m with u * W < F_m (u = draw * 2^-31),
// else of the last. One draw after the site, u.
//
// Every fitness must be a positive finite double, and so must their sum:
// Problem says where w and the payoffs leave that range.
//
// The table: each key's fitness, at most 256 doubles; the sums are made in
// the update, from the neighbours' keys. Where the keys are not tabled, each
// neighbour's fitness by its WideIndex, at most 51480 doubles.
template <class Keys>
class DeathBirth {
 public:
  static constexpr std::string_view name = "death-birth";
  static constexpr int draws = 1;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      FillExtremes(game);
      wide_.assign(std::size_t(Wide::count), 0.0);
      Wide::ForEach([&](int index, int own, const Around<Keys>& around) {
        wide_[std::size_t(index)] = std::exp(game.w * PayoffAmong<Keys>(game, own, around));
      });
    } else {
      for (int key = 0; key < Keys::count; ++key) {
        if (Keys::Possible(key)) fitness_[std::size_t(key)] = std::exp(game.w * PayoffIn<Keys>(game, Keys::OwnOf(key), key));
      }
    }
  }

  // Empty when every fitness and every neighbourhood's sum is a positive
  // finite double.
  std::string Problem() const {
    double most = 0.0;
    for (int key = 0; key < Keys::count; ++key) {
      if (!Keys::Possible(key)) continue;
      // Untabled, key s holds the fitness of s's lowest and highest
      // payoffs: rounding is monotonic, so every neighbourhood's payoff lies
      // between the sums of k lowest and of k highest entries, and its
      // fitness between theirs.
      const double f = fitness_[std::size_t(key)];
      if (!(f > 0.0) || !std::isfinite(f)) return "the fitness exp(w P) leaves the doubles' range (w too large for these payoffs)";
      if (f > most) most = f;
      if constexpr (!Keys::tabled) {
        const double g = extreme_[std::size_t(key)];
        if (!(g > 0.0) || !std::isfinite(g)) return "the fitness exp(w P) leaves the doubles' range (w too large for these payoffs)";
        if (g > most) most = g;
      }
    }
    if (!std::isfinite(most * Keys::neighbours)) return "the neighbours' fitness exp(w P) adds up beyond the doubles' range (w too large for these payoffs)";
    return {};
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    std::array<double, Keys::neighbours> running{};
    std::array<int, Keys::neighbours> code{};
    double sum = 0.0;
    for (int m = 0; m < Keys::neighbours; ++m) {
      const Site other = NeighbourAt<Keys>(frame.lattice, i, j, m);
      const int otherKey = SiteKey<Keys>(frame, other.i, other.j);
      if constexpr (!Keys::tabled) {
        sum = sum + wide_[std::size_t(Wide::At(frame.lattice, other.i, other.j, Keys::OwnOf(otherKey)))];
      } else {
        sum = sum + fitness_[std::size_t(otherKey)];
      }
      running[std::size_t(m)] = sum;
      code[std::size_t(m)] = Keys::OwnOf(otherKey);
    }
    const double target = (frame.NextRandom() * RandomSource::scale) * sum;
    int chosen = Keys::neighbours - 1;
    for (int m = Keys::neighbours - 2; m >= 0; --m) {
      if (target < running[std::size_t(m)]) chosen = m;
    }
    const int own = Keys::OwnOf(key);
    if (code[std::size_t(chosen)] != own) WriteSite<Keys>(frame, i, j, own, code[std::size_t(chosen)]);
  }

 private:
  // For Problem, untabled: the fitness of each strategy's lowest and
  // highest payoff over any neighbourhood.
  void FillExtremes(const GameParameters& game) {
    for (int s = 0; s < Keys::radix; ++s) {
      double low = game.Payoff(s, 0), high = low;
      for (int t = 1; t < Keys::radix; ++t) {
        low = std::min(low, game.Payoff(s, t));
        high = std::max(high, game.Payoff(s, t));
      }
      double pLow = game.selfInteraction ? game.Payoff(s, s) : 0.0, pHigh = pLow;
      for (int m = 0; m < Keys::neighbours; ++m) {
        pLow = pLow + low;
        pHigh = pHigh + high;
      }
      fitness_[std::size_t(s)] = std::exp(game.w * pLow);
      extreme_[std::size_t(s)] = std::exp(game.w * pHigh);
    }
  }

  std::array<double, std::size_t(Keys::count)> fitness_{};
  [[no_unique_address]] std::conditional_t<Keys::tabled, NoGame, std::array<double, std::size_t(Keys::count)>> extreme_{};
  using Wide = WideIndex<Keys>;
  // Untabled: each wide index's fitness.
  std::vector<double> wide_;
};

}  // namespace lattice::rules
