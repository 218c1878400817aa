// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/site_keys.hpp"
#include "frame/view_image.hpp"

namespace lattice {

enum class HawkDoveRule {
  improvement,  // switch exactly when that strictly raises the payoff
  logit,        // switch with probability 1 / (1 + exp(-beta * dU))
};

struct HawkDoveParameters {
  double beta = 0.0;  // the logit factor; the improvement rule does not read it
  double T = 1.5;  // hawk against dove
  double R = 1.0;  // dove against dove
  double S = 0.4;  // dove against hawk
  double P = 0.0;  // hawk against hawk
};

// HawkDove<rule>: hawks (code 0, black) and doves (code 1, white) with
// payoffs P, T, S, R (0, 1.5, 0.4, 1 in the programs); a drawn site weighs the other
// strategy against its current one over its four neighbours.
//
// Decision is the rule written out (payoff sums in visiting order, then the
// logit probability, or the improvement rule's certain switch when dU > 0);
// SetUpPayoffs fills PayoffTable and tabulates it for each own strategy and
// ordered neighbourhood: the logit rule's acceptance threshold, or the
// improvement rule's verdict. The improvement rule draws u only when dU > 0
// (and then always switches, u being below 1), so its updates take two or
// three draws. The updates written out in full are oracle::HawkDoveUpdate in
// the tests.
template <HawkDoveRule rule>
class HawkDove {
 public:
  using Parameters = HawkDoveParameters;
  static constexpr int strategyCount = 2;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{"hawk", "dove"};
  // The logit rule draws i, j and u in every update; improvement draws u
  // only when the switch pays.
  static constexpr int drawsPerUpdate = rule == HawkDoveRule::logit ? 3 : varyingDraws;
  static constexpr int mostDraws = 3;

  // A site's key: its code, then its neighbours' codes.
  using Keys = CodeKeys<strategyCount>;

  explicit constexpr HawkDove(const Parameters& parameters) : parameters_(parameters) {}

  void SetUpPayoffs() {
    const auto& p = parameters_;
    PayoffTable = {p.P, p.T, p.S, p.R};
    if constexpr (rule == HawkDoveRule::logit) {
      threshold_.Fill([this](int s, const NeighbourCodes& n) {
        return AcceptanceThreshold(Decision(s, n));
      });
    } else {
      improves_.Fill([this](int s, const NeighbourCodes& n) { return Decision(s, n) > 0.0; });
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
  [[gnu::always_inline]] void ElementaryUpdate(F& frame) const {
    const auto [i, j] = frame.DrawSite();
    const int key = SiteKey<Keys>(frame, i, j);
    if constexpr (rule == HawkDoveRule::logit) {
      if (static_cast<std::uint32_t>(frame.NextRandom()) >= threshold_[key]) return;
    } else {
      if (!improves_[key]) return;
      frame.NextRandom();  // u, always below 1: the switch is certain, the draw is made
    }
    const int s = Table::PrefixOf(key);
    WriteSite<Keys>(frame, i, j, s, 1 - s);
  }

  // What a site holding s gains by switching, its neighbours' codes given in
  // visiting order (right, below, left, above).
  // Each payoff is taken times `scale` (1, or a power of two).
  double Gain(int s, const NeighbourCodes& neighbours, double scale = 1.0) const {
    const int t = 1 - s;
    double us = 0.0;
    double ut = 0.0;
    for (int n : neighbours) {
      us = us + PayoffTable[2 * s + n] * scale;
      ut = ut + PayoffTable[2 * t + n] * scale;
    }
    return ut - us;
  }

  // The literal decision: the probability that a site holding s switches.
  // Under the improvement rule it is 1 when the switch strictly pays (u is
  // drawn and is always below 1) and 0 otherwise (no draw is made). Where
  // the payoffs are so large that the sums leave the doubles, the gain's
  // limit from payoffs scaled down (frame/acceptance.hpp).
  double Decision(int s, const NeighbourCodes& neighbours) const {
    const double deltaU = Gain(s, neighbours);
    const double scaled = Gain(s, neighbours, payoffScale);
    if constexpr (rule == HawkDoveRule::logit) {
      return GlauberProbability(parameters_.beta, deltaU, scaled);
    } else {
      return (std::isfinite(deltaU) ? deltaU : scaled) > 0.0 ? 1.0 : 0.0;
    }
  }

  double Payoff(int own, int neighbour) const { return PayoffTable[std::size_t(2 * own + neighbour)]; }
  // Strict improvement can come to rest: then no site's switch pays.
  static constexpr bool canFreeze = rule == HawkDoveRule::improvement;
  bool CanChange(int key) const { return improves_[key]; }

  std::array<double, 4> PayoffTable{};

 private:
  Parameters parameters_;
  using Table = NeighbourhoodTable<std::uint32_t, Keys::radix, Keys::prefixes>;
  Table threshold_;  // of every key
  NeighbourhoodTable<bool, Keys::radix, Keys::prefixes> improves_;
};

}  // namespace lattice
