// SPDX-License-Identifier: MIT
#pragma once

// The programs that are the general model with their own game: their
// parameters as a game's numbers, and the rule x neighbourhood each is.
//
// coordgame-a, -b and -c are glauber on von Neumann with D (code 0) and C
// (code 1); their model keys a site's sublattice too, but both halves of its
// payoff table are the same, so the decisions are those of one table.
// potts-cyclic is glauber with three strategies (its candidate bit is
// glauber's candidate draw for n = 3); hawkdove-logit is glauber and
// hawkdove-improve improve, hawk code 0, dove code 1. Each adds its payoffs
// in visiting order, as von Neumann's ordered keys do, and takes the same
// draws, so the general model makes its lattices bit for bit (the tests
// show it). paircoord4 is not: its logit choice pools the two neutral codes
// into one weight counted twice, W = (w0 + w1) + 2 * wN, where the general
// logit adds four weights, ((w0 + w1) + w2) + w3, which rounds otherwise;
// and it draws which neutral code is offered before u, a draw the general
// rule does not make. So it keeps its own model. The coordination games'
// mostly-D start is a start rule of theirs, not part of the rule.

#include "models/coordination_game/coordination_game.hpp"
#include "models/game_model.hpp"
#include "models/games/game_parameters.hpp"
#include "models/hawk_dove/hawk_dove.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "models/potts_cyclic/potts_cyclic.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/improve.hpp"

namespace lattice::program_games {

// Rows by own strategy: D earns P from D and T from C, C earns S and R.
constexpr GameParameters FromCoordination(const CoordinationParameters& p) {
  GameParameters game{};
  game.payoffs[0] = p.P;
  game.payoffs[1] = p.T;
  game.payoffs[maxStrategies] = p.S;
  game.payoffs[maxStrategies + 1] = p.R;
  game.colours[0] = 0x000000;
  game.colours[1] = 0xFFFFFF;
  game.beta = p.beta;
  return game;
}
using Coordination = GameModel<rules::Glauber, neighbourhoods::VonNeumann, 2>;

// 1 from one's own strategy, +cyclic from the one it beats, -cyclic from
// the one that beats it.
constexpr GameParameters FromPottsCyclic(const PottsCyclicParameters& p) {
  GameParameters game{};
  for (int a = 0; a < 3; ++a) {
    game.payoffs[std::size_t(a * maxStrategies + a)] = 1.0;
    game.payoffs[std::size_t(a * maxStrategies + (a + 1) % 3)] = p.cyclic;
    game.payoffs[std::size_t(a * maxStrategies + (a + 2) % 3)] = -p.cyclic;
  }
  game.colours[0] = 0xFFFFFF;
  game.colours[1] = 0xFF0000;
  game.colours[2] = 0x0000FF;
  game.beta = p.beta;
  return game;
}
using PottsCyclic = GameModel<rules::Glauber, neighbourhoods::VonNeumann, 3>;

// Hawk earns P from a hawk and T from a dove, a dove S and R.
constexpr GameParameters FromHawkDove(const HawkDoveParameters& p) {
  GameParameters game{};
  game.payoffs[0] = p.P;
  game.payoffs[1] = p.T;
  game.payoffs[maxStrategies] = p.S;
  game.payoffs[maxStrategies + 1] = p.R;
  game.colours[0] = 0x000000;
  game.colours[1] = 0xFFFFFF;
  game.beta = p.beta;
  return game;
}
using HawkDoveLogit = GameModel<rules::Glauber, neighbourhoods::VonNeumann, 2>;
using HawkDoveImprove = GameModel<rules::Improve, neighbourhoods::VonNeumann, 2>;

}  // namespace lattice::program_games
