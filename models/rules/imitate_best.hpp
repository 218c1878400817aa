#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/site_keys.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// Imitate the best: the site takes the strategy of the highest total payoff
// P (PayoffIn over each one's own neighbourhood) among itself and its
// neighbours. Ties: it keeps its own strategy when its own payoff is among
// the highest, else it takes the first neighbour in visiting order whose
// payoff is the highest (a neighbour replaces the best so far only when its
// payoff is strictly higher). No draw after the site.
//
// The table: each key's payoff P, at most 243 doubles.
template <class Keys>
class ImitateBest {
 public:
  static constexpr std::string_view name = "imitate-best";
  static constexpr int draws = 0;
  static constexpr int fixedDraws = draws;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    for (int key = 0; key < Keys::count; ++key) {
      if (Keys::Possible(key)) payoff_[std::size_t(key)] = PayoffIn<Keys>(game, Keys::OwnOf(key), key);
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const int own = Keys::OwnOf(key);
    double best = payoff_[std::size_t(key)];
    int next = own;
    for (int m = 0; m < Keys::neighbours; ++m) {
      const Site other = NeighbourAt<Keys>(frame.lattice, i, j, m);
      const int otherKey = SiteKey<Keys>(frame, other.i, other.j);
      if (payoff_[std::size_t(otherKey)] > best) {
        best = payoff_[std::size_t(otherKey)];
        next = Keys::OwnOf(otherKey);
      }
    }
    if (next != own) WriteSite<Keys>(frame, i, j, own, next);
  }

  double PayoffOf(int key) const { return payoff_[std::size_t(key)]; }

 private:
  std::array<double, std::size_t(Keys::count)> payoff_{};
};

}  // namespace lattice::rules
