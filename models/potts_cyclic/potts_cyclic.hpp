// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "frame/view_image.hpp"

namespace lattice {

struct PottsCyclicParameters {
  double beta = 0.0;    // the Glauber factor 1/K, applied as a product
  double cyclic = 0.1;  // the strength of the rock-scissors-paper part
};

// PottsCyclic: three strategies, 0 (white), 1 (red) and 2 (blue). A player
// earns 1 from a neighbour of its own strategy, +0.1 from the one it beats
// ((a + 1) mod 3) and -0.1 from the one that beats it ((a + 2) mod 3). A
// drawn site proposes one of the two other strategies by a fair bit and takes
// it with probability 1 / (1 + exp(-dU * beta)).
//
// Decision is the rule written out (payoff sums in visiting order, one
// exponential); SetUpPayoffs fills PayoffTable and tabulates its acceptance
// threshold for every own strategy, candidate bit and ordered neighbourhood.
// The last bits of the payoff sums depend on the neighbours' order, so the
// order is part of the key. The update written out in full is
// oracle::PottsCyclicUpdate in the tests.
class PottsCyclic {
 public:
  using Parameters = PottsCyclicParameters;
  static constexpr int strategyCount = 3;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{
      "0 (beats 1)", "1 (beats 2)", "2 (beats 0)"};
  // Every update draws i, j, the candidate bit and u, in that order.
  static constexpr int drawsPerUpdate = 4;

  // A site's key: its code, then its neighbours' codes. The candidate bit is
  // drawn afresh in every update, so it selects a half of the table instead.
  using Keys = CodeKeys<strategyCount>;

  explicit constexpr PottsCyclic(const Parameters& parameters) : parameters_(parameters) {}

  void SetUpPayoffs() {
    for (int a = 0; a < 3; ++a) {
      PayoffTable[3 * a + a] = 1.0;
      PayoffTable[3 * a + (a + 1) % 3] = parameters_.cyclic;
      PayoffTable[3 * a + (a + 2) % 3] = -parameters_.cyclic;
    }
    threshold_.Fill([this](int prefix, const NeighbourCodes& n) {
      return AcceptanceThreshold(Decision(prefix % 3, prefix / 3, n));
    });
  }

  static void WritePalette(Palette& palette) {
    palette[0] = 0xFFFFFF;
    palette[1] = 0xFF0000;
    palette[2] = 0x0000FF;
  }

  template <class F>
  int InitialStrategy(F& frame) const {
    return static_cast<int>(static_cast<std::uint32_t>(frame.NextRandom()) % 3u);
  }

  template <class F>
  [[gnu::always_inline]] void ElementaryUpdate(F& frame) const {
    const auto [i, j] = frame.DrawSite();
    const int key = SiteKey<Keys>(frame, i, j);
    const int b = frame.NextRandom() & 1;
    if (static_cast<std::uint32_t>(frame.NextRandom()) < threshold_[b * candidateHalf + key]) {
      const int s = Table::PrefixOf(key);
      WriteSite<Keys>(frame, i, j, s, Candidate(s, b));
    }
  }

  // Bit 0 proposes the strategy s beats, bit 1 the one that beats s.
  static constexpr int Candidate(int s, int b) { return (s + b + 1) % 3; }

  // The literal decision: the probability that a site holding s takes the
  // candidate of bit b, its neighbours' codes in visiting order (right,
  // below, left, above).
  // Where the payoffs are so large that the sums leave the doubles, the
  // limit from payoffs scaled down (frame/acceptance.hpp).
  double Decision(int s, int b, const NeighbourCodes& neighbours) const {
    return GlauberProbability(parameters_.beta, Gain(s, b, neighbours, 1.0), Gain(s, b, neighbours, payoffScale));
  }

  // What a site holding s gains by taking the candidate of bit b: the
  // payoff sums in visiting order, each payoff times `scale`.
  double Gain(int s, int b, const NeighbourCodes& neighbours, double scale) const {
    const int t = Candidate(s, b);
    double us = 0.0;
    double ut = 0.0;
    for (int n : neighbours) {
      us = us + PayoffTable[3 * s + n] * scale;
      ut = ut + PayoffTable[3 * t + n] * scale;
    }
    return ut - us;
  }

  double Payoff(int own, int neighbour) const { return PayoffTable[std::size_t(3 * own + neighbour)]; }
  static constexpr bool canFreeze = false;

  std::array<double, 9> PayoffTable{};

 private:
  Parameters parameters_;
  // Prefix: candidate bit * 3 + own code, so the entry of a key and a bit
  // is threshold_[bit * candidateHalf + key]; neighbours 0, 1 or 2.
  using Table = NeighbourhoodTable<std::uint32_t, Keys::radix, 2 * Keys::prefixes>;
  static constexpr int candidateHalf = Keys::prefixes * Table::neighbourhoods;
  Table threshold_;
};

}  // namespace lattice
