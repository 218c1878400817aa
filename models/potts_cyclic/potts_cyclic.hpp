#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/view_image.hpp"

namespace lattice {

struct PottsCyclicParameters {
  double beta;  // the Glauber factor 1/K, applied as a product
};

// PottsCyclic: three strategies, 0 (white), 1 (red) and 2 (blue). A player
// earns 1 from a neighbour of its own strategy, +0.1 from the one it beats
// ((a + 1) mod 3) and -0.1 from the one that beats it ((a + 2) mod 3). A
// drawn site proposes one of the two other strategies by a fair bit and takes
// it with probability 1 / (1 + exp(-dU * beta)).
//
// SetUpPayoffs fills PayoffTable and tabulates, for every own strategy,
// candidate bit and ordered neighbourhood, the acceptance threshold with
// exactly a literal update's arithmetic; the last bits of the payoff sums
// depend on the neighbours' order, so the order is part of the key.
class PottsCyclic {
 public:
  static constexpr int strategyCount = 3;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{
      "0 (beats 1)", "1 (beats 2)", "2 (beats 0)"};
  // Every update draws i, j, the candidate bit and u, in that order.
  static constexpr int drawsPerUpdate = 4;

  explicit constexpr PottsCyclic(const PottsCyclicParameters& parameters)
      : parameters_(parameters) {}

  void SetUpPayoffs() {
    for (int a = 0; a < 3; ++a) {
      PayoffTable[3 * a + a] = 1.0;
      PayoffTable[3 * a + (a + 1) % 3] = 0.1;
      PayoffTable[3 * a + (a + 2) % 3] = -0.1;
    }
    for (int s = 0; s < 3; ++s) {
      for (int b = 0; b < 2; ++b) {
        for (int n = 0; n < 81; ++n) {
          const int neighbours[4] = {n / 27, n / 9 % 3, n / 3 % 3, n % 3};
          threshold_[(s * 2 + b) * 81 + n] =
              AcceptanceThreshold(SwitchProbability(s, Candidate(s, b), neighbours));
        }
      }
    }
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
  void ElementaryUpdate(F& frame) const {
    auto& lattice = frame.lattice;
    const auto [i, j] = frame.DrawSite();
    const int s = lattice(i, j);
    const int b = frame.NextRandom() & 1;
    const auto n = lattice.Neighbours(i, j);
    const int key = (s * 2 + b) * 81 + n[0] * 27 + n[1] * 9 + n[2] * 3 + n[3];
    if (static_cast<std::uint32_t>(frame.NextRandom()) < threshold_[key]) {
      const int t = Candidate(s, b);
      lattice(i, j) = static_cast<std::int16_t>(t);
      if (F::InView(i, j)) frame.PaintCell(i, j, t);
    }
  }

  // Bit 0 proposes the strategy s beats, bit 1 the one that beats s.
  static constexpr int Candidate(int s, int b) { return (s + b + 1) % 3; }

  // The probability that a site holding s takes t, its neighbours' codes in
  // visiting order (right, below, left, above).
  double SwitchProbability(int s, int t, const int (&neighbours)[4]) const {
    double us = 0.0;
    double ut = 0.0;
    for (int n : neighbours) {
      us = us + PayoffTable[3 * s + n];
      ut = ut + PayoffTable[3 * t + n];
    }
    const double deltaU = ut - us;
    return Logistic(-deltaU * parameters_.beta);
  }

  std::array<double, 9> PayoffTable{};

 private:
  static constexpr int keyCount = 3 * 2 * 81;  // own code, candidate bit, neighbours
  PottsCyclicParameters parameters_;
  std::array<std::uint32_t, keyCount> threshold_{};
};

}  // namespace lattice
