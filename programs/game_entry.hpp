// SPDX-License-Identifier: MIT
#pragma once

// GameEntry: a game given as data (models/games/game.hpp) as front ends see
// it, beside the seven programs' entries: its name, strategies, palette and
// parameters by name, and the factory of the Simulation that runs it.
//
// Every payoff entry and every constant of the rule is a parameter, in this
// order: the payoff entries row by row (row = own strategy), then K where
// the rule weighs payoffs through 1/K (glauber, logit, fermi), w for
// death-birth, and mu last. A game of two strategies names its entries by
// role: R (C against C), S (C against D), T (D against C), P (D against D),
// where C is the game's first strategy unless its roles say otherwise; one
// of more strategies names the entry of row a and column b A_a_b, with the
// strategies' names (A_rock_paper is what rock earns against paper).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/problem.hpp"
#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "frame/view_image.hpp"
#include "models/games/game.hpp"
#include "models/games/game_parameters.hpp"
#include "programs/program_entry.hpp"

namespace lattice::programs {

// The frame of every game: the view is the top-left corner of at most 300
// sites, 3 pixels each (as potts-cyclic's and paircoord4's windows). The
// side is a run's own choice; gameSide where it makes none.
inline constexpr FrameConstants gameConstants{0, 300, 3, 10, 0, PayoffSetUp::inStartRun};
inline constexpr int gameSide = 256;

// Where each parameter of a game sits in its list of values.
struct GameLayout {
  int n = 2;               // strategies: n * n payoff entries first
  bool noise = false;      // K follows (glauber, logit, fermi)
  bool intensity = false;  // w follows (death-birth)

  static GameLayout Of(const Game& game);
  int Count() const { return n * n + int(noise) + int(intensity) + 1; }
  int KIndex() const { return n * n; }
  int WIndex() const { return n * n + int(noise); }
  int MuIndex() const { return Count() - 1; }
};

// `fields` with every parameter set from `values` (Count() of them, in the
// layout's order): 1/K as the double 1.0 / K, as the programs take their
// noise. What no parameter sets (colours, self-interaction) stays. The one
// place where a game's value becomes a field.
GameParameters ApplyValues(GameParameters fields, const GameLayout& layout, std::span<const double> values);

// Every problem of a game for a GameEntry, each field a path under "game"
// ("game.payoffs[1][0]", "game.roles"): the game's own checks, its roles,
// and the names its parameters take (no two alike, none a strategy's).
experiment::Problems GameEntryProblems(const Game& game);

class GameEntry {
 public:
  // The entry of a game without problems, or its problems.
  static std::variant<GameEntry, experiment::Problems> Make(const Game& game);

  // Its parameter infos point into it: moved, never copied.
  GameEntry(GameEntry&&) = default;
  GameEntry& operator=(GameEntry&&) = default;
  GameEntry(const GameEntry&) = delete;
  GameEntry& operator=(const GameEntry&) = delete;

  // The game's name, or "game" where it has none.
  const std::string& Name() const { return name_; }
  // One line for listings: rule, neighbourhood, updating.
  const std::string& Summary() const { return summary_; }
  const Game& GetGame() const { return game_; }
  const GameLayout& Layout() const { return layout_; }
  int StrategyCount() const { return int(game_.strategies.size()); }
  // StrategyCount() names, in code order, for legends and columns.
  std::span<const std::string_view> StrategyNames() const { return strategyNames_; }
  std::span<const ParameterInfo> Parameters() const { return parameters_; }
  // The index of a parameter in Parameters(), or -1.
  int ParameterIndex(std::string_view name) const;
  // The game's own value of every parameter, in the order of Parameters().
  std::vector<double> OwnValues() const;
  // Whether the rule can come to rest (improve, best-response without
  // mutation), and whether a sweep can run on lattice threads (a fixed count
  // of draws per update and random updating).
  bool CanFreeze() const { return canFreeze_; }
  bool Bands() const { return bands_; }
  void WritePalette(Palette& palette) const;

  // What is wrong with these values (one per parameter), each field named
  // "parameters.NAME"; none when Create can run them.
  experiment::Problems ValueProblems(std::span<const double> values) const;
  // The simulation of the game with these values (the game's own where
  // `values` is empty) on a lattice of `side` (gameSide where 0); values
  // with problems are std::invalid_argument. With mu = 0 at the start (the
  // game's own and the value) an update makes no draw for mutation, so that
  // a game that is one of the seven programs makes that program's draws;
  // such a run cannot take a mutation later (mu is then a setup parameter).
  std::unique_ptr<Simulation> Create(Host& host, std::span<const double> values = {}, int side = 0) const;

 private:
  GameEntry() = default;

  Game game_;
  GameLayout layout_;
  std::string name_;
  std::string summary_;
  std::vector<std::string_view> strategyNames_;
  std::vector<std::string> parameterNames_;
  std::vector<std::string> meanings_;
  std::vector<ParameterInfo> parameters_;
  bool canFreeze_ = false;
  bool bands_ = false;
};

}  // namespace lattice::programs
