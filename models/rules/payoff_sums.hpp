// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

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

// The codes around site (i, j) as a payoff sum reads them, where the keys
// are not tabled: each neighbour's code in visiting order and, for counted
// sums, how many neighbours hold each code.
template <class Keys>
struct Around {
  std::array<int, std::size_t(Keys::neighbours)> code{};
  std::array<int, std::size_t(Keys::radix)> count{};
};

template <class Keys, class LatticeT>
[[gnu::always_inline]] inline Around<Keys> ReadAround(const LatticeT& lattice, int i, int j) {
  Around<Keys> around;
  ForEachOffset<typename Keys::Neighbourhood>(i, j, [&](auto m, Offset d) {
    const int c = lattice(Wrapped(lattice, i, d.di), Wrapped(lattice, j, d.dj));
    around.code[std::size_t(m())] = c;
    if constexpr (!Keys::ordered) ++around.count[std::size_t(c)];
  });
  return around;
}

// PayoffIn's sum, term by term the same, from the codes around a site.
template <class Keys>
[[gnu::always_inline]] inline double PayoffAmong(const GameParameters& game, int s, const Around<Keys>& around,
                                                 double scale = 1.0) {
  const double* row = &game.payoffs[std::size_t(s * maxStrategies)];
  double u = 0.0;
  if (game.selfInteraction) u = u + row[s] * scale;
  if constexpr (Keys::ordered) {
    for (int m = 0; m < Keys::neighbours; ++m) u = u + row[around.code[std::size_t(m)]] * scale;
  } else {
    for (int t = 0; t < Keys::radix; ++t) {
      for (int c = around.count[std::size_t(t)]; c > 0; --c) u = u + row[t] * scale;
    }
  }
  return u;
}

// The total payoff of the player at (i, j), from the lattice.
template <class Keys, class LatticeT>
[[gnu::always_inline]] inline double TotalPayoffAt(const GameParameters& game, const LatticeT& lattice, int i, int j) {
  return PayoffAmong<Keys>(game, lattice(i, j), ReadAround<Keys>(lattice, i, j));
}

// WideIndex<Keys>: where the byte keys are not tabled, a number for the
// neighbourhood of a site that the rules' wider tables are indexed by, made
// from the codes around the site at each update. For ordered keys: the
// site's code, then its neighbours' codes in visiting order, as digits of
// radix n (n^(k+1) indices, 32768 for eight strategies on von Neumann). For
// counted keys: the site's code times the number of ways k neighbours can
// hold n codes, plus the rank of the neighbours' counts among those ways in
// lexicographic order (count of 0 first): n * C(k + n - 1, n - 1) indices,
// 51480 for eight strategies on Moore. ForEach hands every index its Around,
// so an entry made from it with PayoffAmong is, term by term, the sum the
// update would have made from the lattice.
template <class Keys>
struct WideIndex {
  static constexpr int n = Keys::radix;
  static constexpr int k = Keys::neighbours;
  static constexpr bool ordered = Keys::ordered;
  static_assert(k < 16, "a count is a nibble");
  static constexpr int Power(int base, int exponent) { return exponent == 0 ? 1 : base * Power(base, exponent - 1); }
  // The vectors of `parts` counts adding up to `total`: C(total + parts - 1, parts - 1).
  static constexpr int Ways(int parts, int total) {
    if (parts == 0) return total == 0 ? 1 : 0;
    long ways = 1;
    for (int m = 1; m < parts; ++m) ways = ways * (total + m) / m;
    return int(ways);
  }
  static constexpr int perOwn = ordered ? Power(n, k) : Ways(n, k);
  static constexpr int count = n * perOwn;
  // below[t][left][c]: the ways that agree with a vector's counts before
  // code t, where `left` neighbours remain, and give t a count below c.
  static constexpr auto below = [] {
    std::array<std::array<std::array<int, k + 1>, k + 1>, n> b{};
    for (int t = 0; t < n; ++t) {
      for (int left = 0; left <= k; ++left) {
        for (int c = 1; c <= k; ++c) b[t][left][c] = b[t][left][c - 1] + (c - 1 <= left ? Ways(n - 1 - t, left - (c - 1)) : 0);
      }
    }
    return b;
  }();

  // The index of site (i, j), which holds `own`.
  template <class LatticeT>
  [[gnu::always_inline]] static int At(const LatticeT& lattice, int i, int j, int own) {
    if constexpr (ordered) {
      int index = own;
      ForEachOffset<typename Keys::Neighbourhood>(i, j, [&](auto, Offset d) {
        index = index * n + lattice(Wrapped(lattice, i, d.di), Wrapped(lattice, j, d.dj));
      });
      return index;
    } else {
      // The counts as nibbles of one word: no store and reload per neighbour.
      std::uint32_t counts = 0;
      ForEachOffset<typename Keys::Neighbourhood>(i, j, [&](auto, Offset d) {
        counts += std::uint32_t(1) << (4 * lattice(Wrapped(lattice, i, d.di), Wrapped(lattice, j, d.dj)));
      });
      return own * perOwn + RankOf(counts);
    }
  }

  // Calls visit(index, own, around) for every index, in order.
  template <class Visit>
  static void ForEach(Visit&& visit) {
    Around<Keys> around;
    for (int own = 0; own < n; ++own) {
      if constexpr (ordered) {
        for (int rest = 0; rest < perOwn; ++rest) {
          for (int m = 0; m < k; ++m) around.code[std::size_t(m)] = rest / Power(n, k - 1 - m) % n;
          visit(own * perOwn + rest, own, around);
        }
      } else {
        // Every vector of counts, the count of 0 the most significant.
        const auto walk = [&](auto& self, int t, int left, std::uint32_t counts) -> void {
          if (t == n - 1) {
            around.count[std::size_t(t)] = left;
            visit(own * perOwn + RankOf(counts + (std::uint32_t(left) << (4 * t))), own, around);
            return;
          }
          for (int c = 0; c <= left; ++c) {
            around.count[std::size_t(t)] = c;
            self(self, t + 1, left - c, counts + (std::uint32_t(c) << (4 * t)));
          }
        };
        walk(walk, 0, k, 0);
      }
    }
  }

 private:
  [[gnu::always_inline]] static int RankOf(std::uint32_t counts) {
    int rank = 0, left = k;
    for (int t = 0; t < n - 1; ++t) {
      const int c = int(counts >> (4 * t)) & 15;
      rank += below[std::size_t(t)][std::size_t(left)][std::size_t(c)];
      left -= c;
    }
    return rank;
  }
};

// The acceptance threshold of a switch with the payoff gain gain(scale)
// (gain(1.0) the literal difference; where that is not finite, the limit
// from gain(payoffScale)): the threshold of GlauberProbability, the second
// difference made only where it is needed.
template <class Gain>
[[gnu::always_inline]] inline std::uint32_t SwitchThreshold(double beta, const Gain& gain) {
  const double g = gain(1.0);
  if (std::isfinite(g)) return AcceptanceThreshold(Logistic(NoiseExponent(beta, g)));
  return AcceptanceThreshold(GlauberProbability(beta, g, gain(payoffScale)));
}

// What a rule whose keys are not tabled keeps of the game: its numbers,
// read at every update.
struct NoGame {};
template <class Keys>
using KeptGame = std::conditional_t<Keys::tabled, NoGame, GameParameters>;

// The site (i, j) + the offset of place m, m known only at run time: from
// the offsets' own table and a wrap by comparison, which compiles to
// conditional moves where a branch on a random m would mostly be
// mispredicted.
template <class Keys, class LatticeT>
[[gnu::always_inline]] inline Site NeighbourAt(const LatticeT& lattice, int i, int j, int m) {
  using N = typename Keys::Neighbourhood;
  const int L = lattice.Side();
  Offset d;
  if constexpr (Alternating<N>) {
    static constexpr std::array<std::array<Offset, N::offsets.size()>, 2> byParity{N::offsets, N::oddOffsets};
    d = byParity[std::size_t(OddSite(i, j))][std::size_t(m)];
  } else {
    static constexpr auto offsets = N::offsets;
    d = offsets[std::size_t(m)];
  }
  int a = i + d.di;
  int b = j + d.dj;
  a = a < 0 ? a + L : a;
  a = a >= L ? a - L : a;
  b = b < 0 ? b + L : b;
  b = b >= L ? b - L : b;
  return {a, b};
}

}  // namespace lattice::rules
