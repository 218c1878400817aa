// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/acceptance.hpp"
#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Logit choice: the site chooses anew among all n strategies, s with
// probability w_s / W, w_s = exp(beta * U(s)) over its neighbourhood
// (PayoffIn) and W = ((w_0 + w_1) + w_2) + ... in strategy order. With the
// cumulative c_0 = w_0 / W, c_s = c_(s-1) + w_s / W, it takes the first s
// with u < c_s, else n - 1. One draw after the site, u. Where a weight
// leaves exp's range (or beta is infinite), the same choice from the
// weights divided by the largest, exp(e_s - e_max) with e = beta * U and 1
// for the largest itself.
//
// The table: n - 1 thresholds per key, at most 2 * 243 entries; where the
// keys are not tabled, the same thresholds per WideIndex of the codes
// around the site, at most 7 * 51480 (eight strategies on Moore, 1.4 MB).
template <class Keys>
class Logit {
 public:
  static constexpr std::string_view name = "logit";
  static constexpr int n = Keys::radix;
  static constexpr int draws = 1;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      wide_.assign(std::size_t((n - 1) * Wide::count), 0);
      Wide::ForEach([&](int index, int, const Around<Keys>& around) {
        std::array<double, n> u{};
        for (int s = 0; s < n; ++s) u[s] = PayoffAmong<Keys>(game, s, around);
        Thresholds(game, u, &wide_[std::size_t(index * (n - 1))]);
      });
    } else {
      for (int key = 0; key < Keys::count; ++key) {
        if (!Keys::Possible(key)) continue;
        std::array<double, n> u{};
        for (int s = 0; s < n; ++s) u[s] = PayoffIn<Keys>(game, s, key);
        Thresholds(game, u, &threshold_[std::size_t(key * (n - 1))]);
      }
    }
  }

  // The thresholds rise with s, so the choice is how many of them u has
  // reached: no branch on a choice that is often a toss-up.
  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const std::uint32_t* threshold = &threshold_[std::size_t(key * (n - 1))];
    if constexpr (!Keys::tabled) {
      threshold = &wide_[std::size_t(Wide::At(frame.lattice, i, j, Keys::OwnOf(key)) * (n - 1))];
    }
    const auto r = std::uint32_t(frame.NextRandom());
    int next = 0;
    for (int s = 0; s < n - 1; ++s) next += int(r >= threshold[s]);
    const int own = Keys::OwnOf(key);
    if (next != own) WriteSite<Keys>(frame, i, j, own, next);
  }

 private:
  // The n - 1 thresholds of the cumulative choice from the payoffs u.
  static void Thresholds(const GameParameters& game, const std::array<double, n>& u, std::uint32_t* threshold) {
    std::array<double, n> w{};
    for (int s = 0; s < n; ++s) w[s] = std::exp(game.beta * u[s]);
    std::array<double, n> c = Cumulative(w);
    if (!std::all_of(c.begin(), c.end(), [](double x) { return std::isfinite(x); })) {
      std::array<double, n> e{};
      for (int s = 0; s < n; ++s) e[s] = NoiseExponent(game.beta, u[s]);
      const double top = *std::max_element(e.begin(), e.end());
      for (int s = 0; s < n; ++s) w[s] = e[s] == top ? 1.0 : std::exp(e[s] - top);
      c = Cumulative(w);
    }
    for (int s = 0; s < n - 1; ++s) threshold[s] = AcceptanceThreshold(c[s]);
  }

  static std::array<double, n> Cumulative(const std::array<double, n>& w) {
    double total = 0.0;
    for (double x : w) total = total + x;
    std::array<double, n> c{};
    c[0] = w[0] / total;
    for (int s = 1; s < n; ++s) c[s] = c[s - 1] + w[s] / total;
    return c;
  }

  using Wide = WideIndex<Keys>;
  std::array<std::uint32_t, std::size_t((n - 1) * Keys::count)> threshold_{};
  // Untabled: the thresholds of each wide index.
  std::vector<std::uint32_t> wide_;
};

}  // namespace lattice::rules
