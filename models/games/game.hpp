// SPDX-License-Identifier: MIT
#pragma once

// Game: a game as a front end describes it (strategies, colours, payoff
// matrix, rule, neighbourhood and their constants), with its checks, and the
// numbers the engine's tables take from it (GameParameters).

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/games/game_parameters.hpp"

namespace lattice {

// The rules and neighbourhoods a game may name, as it names them.
inline constexpr std::array<std::string_view, 8> gameRules{
    "glauber", "logit", "fermi", "voter", "imitate-best", "death-birth", "best-response", "improve"};
inline constexpr std::array<std::string_view, 4> gameNeighbourhoods{"von-neumann", "moore", "triangular",
                                                                   "honeycomb"};
// The rules whose decision weighs payoffs through 1/K.
inline constexpr std::array<std::string_view, 3> noisyRules{"glauber", "logit", "fermi"};

// Names a strategy may not take: they are parameters' names (a two-strategy
// game names its entries R, S, T, P by role), or columns and fields of the
// runs' tables and descriptions, where strategy names become columns.
inline constexpr std::string_view reservedNames[]{
    "R", "S", "T", "P", "K", "w", "mu", "seed", "start", "order", "order_abs", "sweep", "sweeps",
    "replicate", "replicates", "point", "task", "program", "name", "interface", "payoff", "frozen",
    "checkerboard", "binder", "susceptibility", "phase", "own", "all", "random", "updating", "game", "rule"};

// The most strategies GameModel runs: all a game may have (its keys are a
// byte per site where they fit, and a site's own code where they would not).
inline constexpr int maxEngineStrategies = maxStrategies;

struct Game {
  std::string name;
  std::vector<std::string> strategies;
  std::vector<std::string> colours;  // "#rrggbb" each, or none for the defaults
  std::vector<std::vector<double>> payoffs;  // row = own strategy, column = the neighbour's
  // Empty, or (two strategies only) the strategies playing C and D, which
  // name the payoff entries R, S, T and P; empty is the first as C.
  std::vector<std::string> roles;
  std::string rule = "glauber";
  std::string neighbourhood = "von-neumann";
  bool selfInteraction = false;
  double K = 1.0;   // noise of glauber, logit and fermi
  double w = 1.0;   // selection intensity of death-birth
  double mu = 0.0;  // mutation probability
  std::string updating = "random";  // or "synchronous"

  bool operator==(const Game&) const = default;
};

// A problem with a game: the field it is in and what is wrong, for the front
// end to word in its own spelling.
struct GameProblem {
  std::string field;
  std::string problem;
  bool operator==(const GameProblem&) const = default;
};

// The colours of codes 0 to 7 where a game gives none: black, white, then
// red, blue, green, yellow, magenta, cyan.
inline constexpr std::array<std::uint32_t, maxStrategies> defaultColours{
    0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0x00FFFF};

// The colour 0xRRGGBB of "#rrggbb", or -1.
inline std::int64_t ParseColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return -1;
  std::int64_t value = 0;
  for (char c : text.substr(1)) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Every problem of the game, in the order of its fields; none when the
// engine can run it. (Whether death-birth's fitness stays within the
// doubles depends on the tables: GameModel::Problem says so once they are
// filled.)
inline std::vector<GameProblem> GameProblems(const Game& game) {
  std::vector<GameProblem> problems;
  const auto add = [&problems](std::string field, std::string problem) {
    problems.push_back({std::move(field), std::move(problem)});
  };
  const int n = int(game.strategies.size());
  if (n < 2 || n > maxEngineStrategies) {
    add("strategies", "a game has 2 to 8 strategies, not " + std::to_string(n));
  }
  for (int s = 0; s < n; ++s) {
    const std::string& name = game.strategies[std::size_t(s)];
    const std::string field = "strategies[" + std::to_string(s) + "]";
    const bool word = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                      std::all_of(name.begin(), name.end(), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                      });
    if (!word) {
      add(field, "a strategy's name is a letter, then letters, digits, '_' or '-'");
    } else if (std::find(std::begin(reservedNames), std::end(reservedNames), name) != std::end(reservedNames)) {
      add(field, "'" + name + "' is the name of a parameter, a column or a field");
    } else if (std::find(game.strategies.begin(), game.strategies.begin() + s, name) != game.strategies.begin() + s) {
      add(field, "'" + name + "' names two strategies");
    }
  }
  if (!game.colours.empty() && int(game.colours.size()) != n) {
    add("colours", "one colour per strategy, or none");
  }
  for (std::size_t c = 0; c < game.colours.size(); ++c) {
    if (ParseColour(game.colours[c]) < 0) add("colours[" + std::to_string(c) + "]", "a colour is #rrggbb");
  }
  if (int(game.payoffs.size()) != n) {
    add("payoffs", "the matrix has one row per strategy (" + std::to_string(n) + "), not " +
                       std::to_string(game.payoffs.size()));
  }
  for (std::size_t r = 0; r < game.payoffs.size(); ++r) {
    const auto& row = game.payoffs[r];
    if (int(row.size()) != n) {
      add("payoffs[" + std::to_string(r) + "]", "a row has one entry per strategy (" + std::to_string(n) + "), not " +
                                                    std::to_string(row.size()));
    }
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (!std::isfinite(row[c])) add("payoffs[" + std::to_string(r) + "][" + std::to_string(c) + "]", "not a finite number");
    }
  }
  const bool knownRule = std::find(gameRules.begin(), gameRules.end(), game.rule) != gameRules.end();
  if (!knownRule) add("rule", "unknown rule '" + game.rule + "'");
  if (std::find(gameNeighbourhoods.begin(), gameNeighbourhoods.end(), game.neighbourhood) == gameNeighbourhoods.end()) {
    add("neighbourhood", "unknown neighbourhood '" + game.neighbourhood + "'");
  }
  if (std::find(noisyRules.begin(), noisyRules.end(), game.rule) != noisyRules.end() &&
      !(game.K > 0.0 && std::isfinite(game.K))) {
    add("K", game.rule + " needs a noise K > 0");
  }
  if (game.rule == "death-birth" && !std::isfinite(game.w)) add("w", "not a finite number");
  if (!(game.mu >= 0.0 && game.mu <= 1.0)) add("mu", "a mutation probability is in [0, 1]");
  if (game.updating != "random" && game.updating != "synchronous") {
    add("updating", "updating is 'random' or 'synchronous', not '" + game.updating + "'");
  }
  return problems;
}

// The problem of running the game on a lattice of `side`, or none: every
// lattice wraps consistently from side 3, the honeycomb lattice (its
// vertical bond alternates with the parity of i + j) only on even sides
// from 4.
inline std::string SideProblem(const Game& game, int side) {
  if (game.neighbourhood == "honeycomb") {
    if (side < 4 || side % 2 != 0) return "the honeycomb lattice needs an even side of at least 4, not " + std::to_string(side);
  } else if (side < 3) {
    return "a lattice's side is at least 3, not " + std::to_string(side);
  }
  return {};
}

// The engine's numbers of a game without problems: 1/K as the double
// 1.0 / K, as the programs take their noise.
inline GameParameters ParametersOf(const Game& game) {
  GameParameters p;
  const int n = int(game.strategies.size());
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) p.payoffs[std::size_t(a * maxStrategies + b)] = game.payoffs[std::size_t(a)][std::size_t(b)];
  }
  for (int s = 0; s < maxStrategies; ++s) {
    p.colours[std::size_t(s)] = s < int(game.colours.size()) ? std::uint32_t(ParseColour(game.colours[std::size_t(s)]))
                                                             : defaultColours[std::size_t(s)];
  }
  p.selfInteraction = game.selfInteraction;
  p.beta = 1.0 / game.K;
  p.w = game.w;
  p.mu = game.mu;
  return p;
}

}  // namespace lattice
