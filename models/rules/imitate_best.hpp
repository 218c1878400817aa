// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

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
// The table: each key's payoff P as its rank among all keys' payoffs, at
// most 256 bytes, and whether the key is settled: all its neighbours hold
// its own strategy, so that it keeps it whatever the payoffs, and its
// neighbours' keys need not be read (on a lattice of domains, most sites).
// Where the keys are not tabled, the payoffs themselves by each site's
// WideIndex (at most 51480 doubles), compared alike.
template <class Keys>
class ImitateBest {
 public:
  static constexpr std::string_view name = "imitate-best";
  static constexpr int draws = 0;
  static constexpr int fixedDraws = draws;
  static constexpr bool readsPayoffs = true;
  static constexpr bool canFreeze = false;

  void Fill(const GameParameters& game) {
    if constexpr (!Keys::tabled) {
      wide_.assign(std::size_t(Wide::count), 0.0);
      Wide::ForEach([&](int index, int own, const Around<Keys>& around) {
        wide_[std::size_t(index)] = PayoffAmong<Keys>(game, own, around);
      });
    } else {
      FillRanks(game);
    }
  }

  template <class F>
  [[gnu::always_inline]] void Apply(F& frame, int i, int j, int key) const {
    if constexpr (!Keys::tabled) {
      ApplyUntabled(frame, i, j, key);
    } else {
      ApplyTabled(frame, i, j, key);
    }
  }

 private:
  void FillRanks(const GameParameters& game) {
    std::array<double, std::size_t(Keys::count)> payoff{};
    for (int key = 0; key < Keys::count; ++key) {
      if (Keys::Possible(key)) payoff[std::size_t(key)] = PayoffIn<Keys>(game, Keys::OwnOf(key), key);
    }
    // A key's rank: how many possible keys' payoffs are below its own.
    // Ranks compare exactly as the payoffs do (equal payoffs, equal ranks),
    // and as small integers they are chosen between without a branch.
    for (int key = 0; key < Keys::count; ++key) {
      int below = 0;
      for (int other = 0; other < Keys::count; ++other) {
        below += Keys::Possible(other) && payoff[std::size_t(other)] < payoff[std::size_t(key)];
      }
      rank_[std::size_t(key)] = std::uint8_t(below);
      // A site whose neighbours all hold its own strategy takes its own
      // strategy whatever their payoffs.
      bool settled = true;
      if constexpr (Keys::ordered) {
        for (int m = 0; m < Keys::neighbours; ++m) settled = settled && Keys::CodeAt(key, m) == Keys::OwnOf(key);
      } else {
        settled = Keys::CountOf(key, Keys::OwnOf(key)) == Keys::neighbours;
      }
      settled_[std::size_t(key)] = settled;
    }
  }

  template <class F>
  [[gnu::always_inline]] void ApplyTabled(F& frame, int i, int j, int key) const {
    const int own = Keys::OwnOf(key);
    if (settled_[std::size_t(key)]) return;
    int best = rank_[std::size_t(key)];
    int next = own;
    [&]<std::size_t... m>(std::index_sequence<m...>) {
      const auto weigh = [&](Offset d) {
        const int otherKey = SiteKey<Keys>(frame, Wrapped(frame.lattice, i, d.di), Wrapped(frame.lattice, j, d.dj));
        const int rank = rank_[std::size_t(otherKey)];
        const bool higher = rank > best;
        best = higher ? rank : best;
        next = higher ? Keys::OwnOf(otherKey) : next;
      };
      if constexpr (Alternating<typename Keys::Neighbourhood>) {
        ForEachOffset<typename Keys::Neighbourhood>(i, j, [&](auto, Offset d) { weigh(d); });
      } else {
        (weigh(Keys::Neighbourhood::offsets[m]), ...);
      }
    }(std::make_index_sequence<std::size_t(Keys::neighbours)>());
    if (next != own) WriteSite<Keys>(frame, i, j, own, next);
  }

  template <class F>
  [[gnu::always_inline]] void ApplyUntabled(F& frame, int i, int j, int key) const {
    const int own = Keys::OwnOf(key);
    double best = wide_[std::size_t(Wide::At(frame.lattice, i, j, own))];
    int next = own;
    ForEachOffset<typename Keys::Neighbourhood>(i, j, [&](auto, Offset d) {
      const int a = Wrapped(frame.lattice, i, d.di), b = Wrapped(frame.lattice, j, d.dj);
      const int code = frame.lattice(a, b);
      const double p = wide_[std::size_t(Wide::At(frame.lattice, a, b, code))];
      const bool higher = p > best;
      best = higher ? p : best;
      next = higher ? code : next;
    });
    if (next != own) WriteSite<Keys>(frame, i, j, own, next);
  }

  static_assert(Keys::count <= 256, "a rank is a byte");
  using Wide = WideIndex<Keys>;
  std::array<std::uint8_t, std::size_t(Keys::count)> rank_{};
  std::array<bool, std::size_t(Keys::count)> settled_{};
  // Untabled: each wide index's payoff.
  std::vector<double> wide_;
};

}  // namespace lattice::rules
