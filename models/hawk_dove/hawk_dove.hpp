#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/view_image.hpp"

namespace lattice {

enum class HawkDoveRule {
  improvement,  // switch exactly when that strictly raises the payoff
  logit,        // switch with probability 1 / (1 + exp(-beta * dU))
};

struct HawkDoveParameters {
  double beta;  // the logit factor; the improvement rule does not read it
};

// HawkDove<rule>: hawks (code 0, black) and doves (code 1, white) with
// payoffs P = 0, T = 1.5, S = 0.4, R = 1; a drawn site weighs the other
// strategy against its current one over its four neighbours.
//
// SetUpPayoffs fills PayoffTable and tabulates, for each own strategy and
// ordered neighbourhood, the decision with exactly a literal update's
// arithmetic: the logit rule's acceptance threshold, or the improvement rule's
// verdict dU > 0. The improvement rule draws u only when dU > 0 (and then
// always switches, u being below 1), so its updates take two or three draws.
template <HawkDoveRule rule>
class HawkDove {
 public:
  static constexpr int strategyCount = 2;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{"hawk", "dove"};
  // The logit rule draws i, j and u in every update; improvement varies.
  static constexpr int drawsPerUpdate = rule == HawkDoveRule::logit ? 3 : 0;

  explicit constexpr HawkDove(const HawkDoveParameters& parameters) : parameters_(parameters) {}

  void SetUpPayoffs() {
    PayoffTable = {0.0, 1.5, 0.4, 1.0};
    for (int key = 0; key < keyCount; ++key) {
      const int n[4] = {(key >> 3) & 1, (key >> 2) & 1, (key >> 1) & 1, key & 1};
      const double deltaU = Gain(key >> 4, n);
      if constexpr (rule == HawkDoveRule::logit) {
        threshold_[key] = AcceptanceThreshold(Logistic(-parameters_.beta * deltaU));
      } else {
        improves_[key] = deltaU > 0.0;
      }
    }
  }

  static void WritePalette(Palette& palette) {
    palette[0] = 0x000000;
    palette[1] = 0xFFFFFF;
  }

  template <class F>
  int InitialStrategy(F& frame) const {
    return frame.NextRandom() & 1;
  }

  template <class F>
  void ElementaryUpdate(F& frame) const {
    auto& lattice = frame.lattice;
    const auto [i, j] = frame.DrawSite();
    const int s = lattice(i, j);
    const auto n = lattice.Neighbours(i, j);
    const int key = (s << 4) | (n[0] << 3) | (n[1] << 2) | (n[2] << 1) | n[3];
    if constexpr (rule == HawkDoveRule::logit) {
      if (static_cast<std::uint32_t>(frame.NextRandom()) >= threshold_[key]) return;
    } else {
      if (!improves_[key]) return;
      frame.NextRandom();  // u, always below 1: the switch is certain, the draw is made
    }
    const int t = 1 - s;
    lattice(i, j) = static_cast<std::int16_t>(t);
    if (F::InView(i, j)) frame.PaintCell(i, j, t);
  }

  // What a site holding s gains by switching, its neighbours' codes given in
  // visiting order (right, below, left, above).
  double Gain(int s, const int (&neighbours)[4]) const {
    const int t = 1 - s;
    double us = 0.0;
    double ut = 0.0;
    for (int n : neighbours) {
      us = us + PayoffTable[2 * s + n];
      ut = ut + PayoffTable[2 * t + n];
    }
    return ut - us;
  }

  std::array<double, 4> PayoffTable{};

 private:
  static constexpr int keyCount = 32;  // own code, four neighbour codes
  HawkDoveParameters parameters_;
  std::array<std::uint32_t, keyCount> threshold_{};
  std::array<bool, keyCount> improves_{};
};

}  // namespace lattice
