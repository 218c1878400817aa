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

// Glauber (heat bath): the site weighs one other strategy t, for n = 2 the
// other one, for n > 2 the candidate of a draw c, (s + 1 + c mod (n - 1)) mod n
// (for n = 3, c mod 2 is potts-cyclic's candidate bit), and takes it
// when u < 1 / (1 + exp(-beta * dU)), dU = U(t) - U(s) over its
// neighbourhood (PayoffIn; where that leaves the doubles, the limit from
// payoffs scaled down, frame/acceptance.hpp). Draws after the site: c (for
// n > 2), then u, whether or not the site changes. The coordination games,
// potts-cyclic and hawkdove-logit are this rule on von Neumann.
//
// The table: an acceptance threshold per candidate and key, at most
// (n - 1) * 243 entries; where the keys are not tabled (more strategies),
// the same thresholds per candidate and WideIndex of the codes around the
// site, at most 7 * 51480 (eight strategies on Moore, 1.4 MB).
template <class Keys>
class Glauber {
 public:
  static constexpr std::string_view name = "glauber";
  static constexpr int n = Keys::radix;
  static constexpr int draws = n == 2 ? 1 : 2;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      wide_.assign(std::size_t((n - 1) * Wide::count), 0);
      Wide::ForEach([&](int index, int s, const Around<Keys>& around) {
        const auto payoff = [&](int x, double scale) { return PayoffAmong<Keys>(game, x, around, scale); };
        for (int b = 0; b < n - 1; ++b) wide_[std::size_t(index * (n - 1) + b)] = Threshold(game, s, (s + 1 + b) % n, payoff);
      });
    } else {
      for (int key = 0; key < Keys::count; ++key) {
        if (!Keys::Possible(key)) continue;
        const int s = Keys::OwnOf(key);
        for (int b = 0; b < n - 1; ++b) {
          const auto payoff = [&](int x, double scale) { return PayoffIn<Keys>(game, x, key, scale); };
          threshold_[std::size_t(b * Keys::count + key)] = Threshold(game, s, (s + 1 + b) % n, payoff);
        }
      }
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    int b = 0;
    if constexpr (n > 2) b = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(n - 1));
    if constexpr (!Keys::tabled) {
      const int s = Keys::OwnOf(key);
      const int index = Wide::At(frame.lattice, i, j, s);
      if (std::uint32_t(frame.NextRandom()) < wide_[std::size_t(index * (n - 1) + b)]) {
        WriteSite<Keys>(frame, i, j, s, (s + 1 + b) % n);
      }
    } else if (std::uint32_t(frame.NextRandom()) < threshold_[std::size_t(b * Keys::count + key)]) {
      const int s = Keys::OwnOf(key);
      WriteSite<Keys>(frame, i, j, s, (s + 1 + b) % n);
    }
  }

 private:
  // Switching from s to t, with payoff(x, scale) the payoff of x there.
  template <class Payoff>
  [[gnu::always_inline]] static std::uint32_t Threshold(const GameParameters& game, int s, int t, const Payoff& payoff) {
    return SwitchThreshold(game.beta, [&](double scale) { return payoff(t, scale) - payoff(s, scale); });
  }

  using Wide = WideIndex<Keys>;
  std::array<std::uint32_t, std::size_t((n - 1) * Keys::count)> threshold_{};
  // Untabled: the thresholds of each wide index's candidates.
  std::vector<std::uint32_t> wide_;
};

}  // namespace lattice::rules
