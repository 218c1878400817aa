// SPDX-License-Identifier: MIT
#include "programs/game_presets.hpp"

#include <string>
#include <vector>

namespace lattice::programs {
namespace {

Game TwoStrategies(const char* name, std::vector<std::string> strategies, double R, double S, double T, double P) {
  Game game;
  game.name = name;
  game.strategies = std::move(strategies);
  // Blue for the cooperative strategy, red for the other, as the field's
  // pictures colour them.
  game.colours = {"#0000ff", "#ff0000"};
  game.payoffs = {{R, S}, {T, P}};
  return game;
}

std::vector<GamePreset> MakePresets() {
  std::vector<GamePreset> presets;

  // A prisoner's dilemma at the edge of a snowdrift (P = S = 0): a
  // defector gains only b - 1 = 0.02 from a cooperator, and at low noise
  // cooperators survive in clusters.
  Game weak = TwoStrategies("weak-prisoners-dilemma", {"C", "D"}, 1.0, 0.0, 1.02, 0.0);
  weak.rule = "fermi";
  weak.K = 0.1;
  presets.push_back({"weak-prisoners-dilemma", "prisoner's dilemma R = 1, T = 1.02, S = P = 0, Fermi imitation, K = 0.1",
                     weak, "own"});

  // Every site at once imitates the best of its Moore neighbourhood, itself
  // included, which it also plays: from one defector in a world of
  // cooperators grows a symmetric, ever-changing pattern.
  Game spatial = TwoStrategies("spatial-prisoners-dilemma", {"C", "D"}, 1.0, 0.0, 1.85, 0.0);
  spatial.rule = "imitate-best";
  spatial.neighbourhood = "moore";
  spatial.selfInteraction = true;
  spatial.updating = "synchronous";
  presets.push_back({"spatial-prisoners-dilemma",
                     "prisoner's dilemma T = 1.85, imitate the best, Moore with self-interaction, synchronous, "
                     "one defector at the centre",
                     spatial, "point:D"});

  // Snowdrift with cost-to-benefit ratio r = 0.3: T = 1 + r, S = 1 - r.
  Game snowdrift = TwoStrategies("snowdrift", {"C", "D"}, 1.0, 0.7, 1.3, 0.0);
  snowdrift.rule = "fermi";
  snowdrift.K = 0.1;
  presets.push_back({"snowdrift", "snowdrift R = 1, S = 0.7, T = 1.3, P = 0, Fermi imitation, K = 0.1", snowdrift,
                     "own"});

  // Hunting the stag pays most if the neighbour does too; the hare is safe.
  Game stag = TwoStrategies("stag-hunt", {"stag", "hare"}, 1.0, -0.5, 0.5, 0.0);
  stag.rule = "fermi";
  stag.K = 0.1;
  presets.push_back({"stag-hunt", "stag hunt R = 1, S = -0.5, T = 0.5, P = 0, Fermi imitation, K = 0.1", stag, "own"});

  // Each strategy wins 1 from the one it beats and loses 1 to the other.
  Game rps;
  rps.name = "rock-paper-scissors";
  rps.strategies = {"rock", "paper", "scissors"};
  rps.colours = {"#ff0000", "#ffff00", "#0000ff"};
  rps.payoffs = {{0.0, -1.0, 1.0}, {1.0, 0.0, -1.0}, {-1.0, 1.0, 0.0}};
  rps.rule = "fermi";
  rps.K = 0.1;
  presets.push_back({"rock-paper-scissors", "rock-paper-scissors, win 1, lose 1, Fermi imitation, K = 0.1", rps, "own"});
  return presets;
}

}  // namespace

std::span<const GamePreset> GamePresets() {
  static const std::vector<GamePreset> presets = MakePresets();
  return presets;
}

const GamePreset* FindGamePreset(std::string_view name) {
  for (const GamePreset& preset : GamePresets()) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

}  // namespace lattice::programs
