// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/acceptance.hpp"
#include "frame/model.hpp"
#include "frame/random_source.hpp"
#include "frame/site_keys.hpp"
#include "frame/view_image.hpp"

namespace lattice {

// How the sites of a fresh coordination-game lattice are drawn.
enum class CoordinationStart {
  lowestBit,  // one draw, C when its lowest bit is 1
  mostlyD,    // one draw thrown away, then C when the next draw's u < 0.01
};

struct CoordinationParameters {
  double S = 0.0;     // sucker's payoff (C against D)
  double beta = 0.0;  // inverse noise 1/K
  CoordinationStart start = CoordinationStart::lowestBit;
  double T = 0.5;  // temptation (D against C)
  double R = 1.0;  // reward (C against C)
  double P = 0.0;  // punishment (D against D)
};

// CoordinationGame: two strategies, D (code 0, black) and C (code 1, white),
// with payoffs P, T, S, R (0, 0.5, S, 1 in the programs), revised by the Glauber rule: a drawn
// site takes the other strategy with probability 1 / (1 + exp(-beta * dU)).
//
// Decision is that rule written out (payoff sums in visiting order,
// one exponential); SetUpPayoffs fills PayoffTable and tabulates its
// acceptance threshold for every sublattice, own strategy and ordered
// neighbourhood. ElementaryUpdate draws i, j and u as always and looks the
// decision up: the same lattice, draw for draw, without an exponential. The
// update written out in full is oracle::CoordinationUpdate in the tests.
class CoordinationGame {
 public:
  using Parameters = CoordinationParameters;
  static constexpr int strategyCount = 2;
  static constexpr std::array<std::string_view, strategyCount> strategyNames{"D", "C"};
  // Every update draws i, j and u, in that order.
  static constexpr int drawsPerUpdate = 3;

  // A site's key: its sublattice and code, then its neighbours' codes.
  struct Keys {
    static constexpr int radix = 2;
    static constexpr int prefixes = 4;
    static constexpr int Own(int code, int i, int j) { return ((i + j) & 1) * 2 + code; }
    static constexpr int Digit(int code) { return code; }
  };

  explicit constexpr CoordinationGame(const Parameters& parameters) : parameters_(parameters) {}

  void SetUpPayoffs() {
    const auto& p = parameters_;
    PayoffTable = {p.P, p.T, p.S, p.R, p.P, p.T, p.S, p.R};
    threshold_.Fill([this](int prefix, const NeighbourCodes& n) {
      return AcceptanceThreshold(Decision(prefix >> 1, prefix & 1, n));
    });
  }

  static void WritePalette(Palette& palette) {
    palette[0] = 0x000000;
    palette[1] = 0xFFFFFF;
  }

  template <class F>
  int InitialStrategy(F& frame) const {
    if (parameters_.start == CoordinationStart::lowestBit) return frame.NextRandom() & 1;
    frame.NextRandom();
    const double u0 = frame.NextRandom() * RandomSource::scale;
    return u0 < 0.01 ? 1 : 0;
  }

  template <class F>
  [[gnu::always_inline]] void ElementaryUpdate(F& frame) const {
    const auto [i, j] = frame.DrawSite();
    const int key = SiteKey<Keys>(frame, i, j);
    if (static_cast<std::uint32_t>(frame.NextRandom()) < threshold_[key]) {
      const int s = Table::PrefixOf(key) & 1;
      WriteSite<Keys>(frame, i, j, s, 1 - s);
    }
  }

  // The literal decision: the probability that a site on sublattice h holding
  // s switches, given its neighbours' codes in visiting order (right, below,
  // left, above). Where the payoffs are so large that the sums leave the
  // doubles, the limit from payoffs scaled down (frame/acceptance.hpp).
  double Decision(int h, int s, const NeighbourCodes& neighbours) const {
    return GlauberProbability(parameters_.beta, Gain(h, s, neighbours, 1.0), Gain(h, s, neighbours, payoffScale));
  }

  // What a site on sublattice h holding s gains by switching: the payoff
  // sums in visiting order, each payoff times `scale` (1, or a power of two).
  double Gain(int h, int s, const NeighbourCodes& neighbours, double scale) const {
    const int t = 1 - s;
    double us = 0.0;
    double ut = 0.0;
    for (int b : neighbours) {
      us = us + PayoffTable[4 * h + 2 * s + b] * scale;
      ut = ut + PayoffTable[4 * h + 2 * t + b] * scale;
    }
    return ut - us;
  }

  // What a player holding `own` earns from a neighbour holding `neighbour`
  // (both halves of the table are the same).
  double Payoff(int own, int neighbour) const { return PayoffTable[std::size_t(2 * own + neighbour)]; }
  static constexpr bool canFreeze = false;

  std::array<double, 8> PayoffTable{};

 private:
  Parameters parameters_;
  using Table = NeighbourhoodTable<std::uint32_t, Keys::radix, Keys::prefixes>;
  Table threshold_;  // of every key
};

}  // namespace lattice
