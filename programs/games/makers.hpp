// SPDX-License-Identifier: MIT
#pragma once

// The simulations of every rule x neighbourhood x strategies x mutation x
// updating a game may take, behind one type-erased maker each. Each rule's
// instantiations are compiled in a file of their own (programs/games/), so
// that they build side by side; a new neighbourhood or a wider range of
// strategies is one entry in the lists below.

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "models/game_model.hpp"
#include "models/games/game.hpp"
#include "models/games/game_parameters.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "programs/game_entry.hpp"

namespace lattice::programs {

// One instantiation, made at run time from a game's numbers.
struct GameMaker {
  std::unique_ptr<Simulation> (*create)(Host& host, const GameParameters& parameters, int side) = nullptr;
  // GameModel::Problem of these numbers once the tables are filled.
  std::string (*problem)(const GameParameters& parameters) = nullptr;
  bool canFreeze = false;
  bool bands = false;
};

namespace games {

using Neighbourhoods =
    std::tuple<neighbourhoods::VonNeumann, neighbourhoods::Moore, neighbourhoods::Triangular, neighbourhoods::Honeycomb>;
inline constexpr int fewestStrategies = 2;
inline constexpr int mostStrategies = maxEngineStrategies;

constexpr bool HasNoise(std::string_view rule) {
  for (std::string_view noisy : noisyRules) {
    if (noisy == rule) return true;
  }
  return false;
}

// The game as a program of ProgramSimulation: its frame constants, model
// and updating, and its values as the model's numbers.
template <template <class> class Rule, class N, int n, bool mutation, bool sync>
struct GameProgram {
  static constexpr FrameConstants constants = gameConstants;
  using Model = GameModel<Rule, N, n, mutation>;
  static constexpr bool synchronous = sync;
  static constexpr GameLayout layout{n, HasNoise(Model::RuleType::name), Model::RuleType::name == "death-birth"};

  static GameParameters ParametersFrom(const GameParameters& current, std::span<const double> values) {
    if (values.size() != std::size_t(layout.Count())) throw std::invalid_argument("one value per parameter of the game");
    if (!mutation && values[std::size_t(layout.MuIndex())] != 0.0) {
      throw std::invalid_argument(
          "mu: this run was started without mutation, whose updates make no draw for it; start it with mu above 0");
    }
    return ApplyValues(current, layout, values);
  }
};

template <template <class> class Rule, class N, int n, bool mutation, bool sync>
GameMaker MakerOf() {
  using P = GameProgram<Rule, N, n, mutation, sync>;
  using Model = typename P::Model;
  GameMaker maker;
  maker.create = [](Host& host, const GameParameters& parameters, int side) -> std::unique_ptr<Simulation> {
    return std::make_unique<ProgramSimulation<P, true>>(host, parameters, side);
  };
  maker.problem = [](const GameParameters& parameters) {
    auto model = std::make_unique<Model>(parameters);
    model->SetUpPayoffs();
    return model->Problem();
  };
  maker.canFreeze = Model::canFreeze;
  maker.bands = Model::drawsPerUpdate != varyingDraws && !sync;
  return maker;
}

// The maker of Rule on the neighbourhood of that name, with n strategies;
// one with no create where there is none.
template <template <class> class Rule>
GameMaker MakerFor(std::string_view neighbourhood, int n, bool mutation, bool synchronous) {
  GameMaker found;
  const auto strategies = [&]<class N, int... k>(std::integer_sequence<int, k...>) {
    const auto one = [&]<int m>() {
      if (m != n) return;
      if (mutation) {
        found = synchronous ? MakerOf<Rule, N, m, true, true>() : MakerOf<Rule, N, m, true, false>();
      } else {
        found = synchronous ? MakerOf<Rule, N, m, false, true>() : MakerOf<Rule, N, m, false, false>();
      }
    };
    (one.template operator()<fewestStrategies + k>(), ...);
  };
  std::apply(
      [&](auto... each) {
        const auto match = [&](auto nb) {
          using N = decltype(nb);
          if (N::name == neighbourhood) {
            strategies.template operator()<N>(std::make_integer_sequence<int, mostStrategies - fewestStrategies + 1>{});
          }
        };
        (match(each), ...);
      },
      Neighbourhoods{});
  return found;
}

}  // namespace games

// The maker of a game's rule x neighbourhood x strategies x mutation x
// updating; one with no create where the engine has none.
GameMaker FindGameMaker(const Game& game, bool mutation);

}  // namespace lattice::programs

// Each rule's makers, compiled in programs/games/RULE.cpp.
#define LATTICE_GAME_RULE_MAKERS(Rule)                                                                  \
  template lattice::programs::GameMaker lattice::programs::games::MakerFor<Rule>(std::string_view, int, \
                                                                                  bool, bool);
