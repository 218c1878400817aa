// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace lattice {

// The most strategies a game may have.
inline constexpr int maxStrategies = 8;

// GameParameters: a game's numbers as the engine's tables read them, every
// one live (a front end may change them between two sweeps: the tables are
// rebuilt from them without a draw).
//
// payoffs[own * maxStrategies + other] is what a player holding `own` earns
// from one neighbour holding `other` (row = own strategy). The rule
// constants are the factors the rules multiply by: beta = 1/K, taken as the
// double 1.0 / K exactly as the programs take it; w the death-birth
// selection intensity; mu the mutation probability.
struct GameParameters {
  std::array<double, maxStrategies * maxStrategies> payoffs{};
  std::array<std::uint32_t, maxStrategies> colours{};  // 0xRRGGBB per code
  bool selfInteraction = false;                        // a player also plays itself
  double beta = 0.0;
  double w = 0.0;
  double mu = 0.0;

  double Payoff(int own, int other) const { return payoffs[std::size_t(own * maxStrategies + other)]; }
};

}  // namespace lattice
