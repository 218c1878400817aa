// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/site_keys.hpp"
#include "models/games/game_parameters.hpp"
#include "models/rules/payoff_sums.hpp"

namespace lattice::rules {

// The voter model: the site takes the strategy of its neighbour at place
// m = c mod k. One draw after the site, c. Payoffs play no part.
template <class Keys>
class Voter {
 public:
  static constexpr std::string_view name = "voter";
  static constexpr int draws = 1;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = false;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters&) {}

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    const int m = int(std::uint32_t(frame.NextRandom()) % std::uint32_t(Keys::neighbours));
    const Site other = NeighbourAt<Keys>(frame.lattice, i, j, m);
    const int own = Keys::OwnOf(key);
    const int next = frame.lattice(other.i, other.j);
    if constexpr (F::keyed && !SynchronousFrame<F>) {
      // About a fifth of the updates change their site, at random: a branch
      // on it would be mispredicted often, and each misprediction throws
      // away the loads of the updates after it. So every update writes its
      // site, most of them the code it held, and the picture is painted
      // anew at the next reader.
      frame.lattice(i, j) = static_cast<std::int16_t>(next);
      Keys::Patch(frame.Base().keys.data(), frame.lattice, i, j, own, next);
      frame.Base().view.NoteEveryCell();
    } else {
      if (next != own) WriteSite<Keys>(frame, i, j, own, next);
    }
  }
};

}  // namespace lattice::rules
