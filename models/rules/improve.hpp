// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Strict improvement: the site weighs one other strategy t, for n = 2 the
// other one, for n > 2 the candidate of a draw c, (s + 1 + c mod (n - 1)) mod n
// (for n = 3, c mod 2 is potts-cyclic's candidate bit), and takes it
// exactly when dU = U(t) - U(s) > 0 (where dU leaves the doubles, the sign
// of the gain from payoffs scaled down). Then, and only then, it draws u,
// which is always below 1: so an update takes the site's two draws, c for
// n > 2, and u when it switches. hawkdove-improve is this rule on von
// Neumann. It can come to rest: then no site's candidates pay.
//
// The table: a verdict per candidate and key, at most 2 * 243 entries;
// where the keys are not tabled, the same verdicts per candidate and
// WideIndex of the codes around the site, at most 7 * 51480 bytes.
template <class Keys>
class Improve {
 public:
  static constexpr std::string_view name = "improve";
  static constexpr int n = Keys::radix;
  static constexpr int draws = varyingDraws;
  static constexpr int fixedDraws = n == 2 ? 0 : 1;
  static constexpr int mostDraws = fixedDraws + 1;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = true;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      wide_.assign(std::size_t((n - 1) * Wide::count), false);
      Wide::ForEach([&](int index, int s, const Around<Keys>& around) {
        const auto payoff = [&](int x, double scale) { return PayoffAmong<Keys>(game, x, around, scale); };
        for (int b = 0; b < n - 1; ++b) wide_[std::size_t(index * (n - 1) + b)] = Improves(s, (s + 1 + b) % n, payoff);
      });
    } else {
      for (int key = 0; key < Keys::count; ++key) {
        if (!Keys::Possible(key)) continue;
        const int s = Keys::OwnOf(key);
        for (int b = 0; b < n - 1; ++b) {
          const auto payoff = [&](int x, double scale) { return PayoffIn<Keys>(game, x, key, scale); };
          improves_[std::size_t(b * Keys::count + key)] = Improves(s, (s + 1 + b) % n, payoff);
        }
      }
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    int b = 0;
    if constexpr (n > 2) b = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(n - 1));
    if constexpr (!Keys::tabled) {
      if (!wide_[std::size_t(Wide::At(frame.lattice, i, j, Keys::OwnOf(key)) * (n - 1) + b)]) return;
    } else if (!improves_[std::size_t(b * Keys::count + key)]) {
      return;
    }
    frame.NextRandom();  // u, always below 1: the switch is certain, the draw is made
    const int s = Keys::OwnOf(key);
    WriteSite<Keys>(frame, i, j, s, (s + 1 + b) % n);
  }

  bool CanChange(int key) const {
    for (int b = 0; b < n - 1; ++b) {
      if (improves_[std::size_t(b * Keys::count + key)]) return true;
    }
    return false;
  }

 private:
  // Whether t pays strictly more than s, with payoff(x, scale) the payoff
  // of x there.
  template <class Payoff>
  [[gnu::always_inline]] static bool Improves(int s, int t, const Payoff& payoff) {
    const double gain = payoff(t, 1.0) - payoff(s, 1.0);
    return (std::isfinite(gain) ? gain : payoff(t, payoffScale) - payoff(s, payoffScale)) > 0.0;
  }

  using Wide = WideIndex<Keys>;
  std::array<bool, std::size_t((n - 1) * Keys::count)> improves_{};
  // Untabled: the verdicts of each wide index's candidates.
  std::vector<std::uint8_t> wide_;
};

}  // namespace lattice::rules
