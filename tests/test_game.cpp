// SPDX-License-Identifier: MIT
// A game's checks: every problem named by its field, and a good game's
// numbers as the engine takes them.

#include "models/games/game.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "game_fixture.hpp"

#include "models/game_model.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "models/rules/death_birth.hpp"

namespace lattice {
namespace {

Game PrisonersDilemma() {
  Game game;
  game.strategies = {"C", "D"};
  game.payoffs = {{1.0, 0.0}, {1.02, 0.0}};
  game.rule = "fermi";
  game.K = 0.1;
  return game;
}

TEST(Game, EachBadFieldIsNamed) {
  struct Case {
    const char* what;
    std::function<void(Game&)> spoil;
    const char* field;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"one strategy", [](Game& g) { g.strategies = {"C"}; g.payoffs = {{1.0}}; }, "strategies"},
      {"nine strategies",
       [](Game& g) {
         g.strategies = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
         g.payoffs.assign(9, std::vector<double>(9, 0.0));
       },
       "strategies"},
      {"a strategy named as a parameter", [](Game& g) { g.strategies[1] = std::string("T"); }, "strategies[1]"},
      {"a strategy named as a column", [](Game& g) { g.strategies[0] = "seed"; }, "strategies[0]"},
      {"two strategies of one name", [](Game& g) { g.strategies[1] = std::string("C"); }, "strategies[1]"},
      {"a name that is not a word", [](Game& g) { g.strategies[0] = "<b>"; }, "strategies[0]"},
      {"a row too few", [](Game& g) { g.payoffs.pop_back(); }, "payoffs"},
      {"a short row", [](Game& g) { g.payoffs[1] = {1.02}; }, "payoffs[1]"},
      {"an infinite entry", [inf](Game& g) { g.payoffs[0][1] = inf; }, "payoffs[0][1]"},
      {"a NaN entry", [](Game& g) { g.payoffs[1][0] = std::nan(""); }, "payoffs[1][0]"},
      {"a colour too few", [](Game& g) { g.colours = {"#000000"}; }, "colours"},
      {"a colour that is not #rrggbb", [](Game& g) { g.colours = {"#000000", "white"}; }, "colours[1]"},
      {"an unknown rule", [](Game& g) { g.rule = "majority"; }, "rule"},
      {"an unknown neighbourhood", [](Game& g) { g.neighbourhood = "hexagonal"; }, "neighbourhood"},
      {"fermi without noise", [](Game& g) { g.K = 0.0; }, "K"},
      {"logit with a negative noise", [](Game& g) { g.rule = "logit"; g.K = -1.0; }, "K"},
      {"mutation above 1", [](Game& g) { g.mu = 1.5; }, "mu"},
      {"mutation below 0", [](Game& g) { g.mu = -0.1; }, "mu"},
      {"an unknown updating", [](Game& g) { g.updating = "parallel"; }, "updating"},
  };
  EXPECT_TRUE(GameProblems(PrisonersDilemma()).empty());
  for (const Case& c : cases) {
    Game game = PrisonersDilemma();
    c.spoil(game);
    const auto problems = GameProblems(game);
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0].field, c.field) << c.what << ": " << problems[0].problem;
  }
}

TEST(Game, ParametersTakeTheMatrixRowByOwnStrategyAndOneOverK) {
  Game game = PrisonersDilemma();
  game.colours = {"#3366cc", "#FF0000"};
  const GameParameters p = ParametersOf(game);
  EXPECT_EQ(p.Payoff(1, 0), 1.02);
  EXPECT_EQ(p.Payoff(0, 1), 0.0);
  EXPECT_EQ(p.beta, 1.0 / 0.1);
  EXPECT_EQ(p.colours[0], 0x3366CCu);
  EXPECT_EQ(p.colours[1], 0xFF0000u);
}

// Death-birth's fitness exp(w P) must stay a positive finite double: the
// model says so once its table is filled, for the payoffs it will meet;
// and where the payoffs are summed at each update (four strategies on
// Moore), for every payoff a neighbourhood can sum to.
template <class Model>
void ExpectDeathBirthRefusesAFitnessBeyondTheDoubles(Game game) {
  game.rule = "death-birth";
  // The payoffs run from 0 to 9 (strategy 0 among eight of its own, itself
  // included): each exp(9 w) is finite up to w = 78.8, eight of them add up
  // beyond the doubles from w = 78.6, and exp(9 w) is 0 below w = -82.7.
  for (const auto& [w, fine] : {std::pair{1.0, true}, std::pair{78.0, true}, std::pair{78.7, false},
                                std::pair{80.0, false}, std::pair{-89.0, false}}) {
    game.w = w;
    ASSERT_TRUE(GameProblems(game).empty());
    GameParameters p = ParametersOf(game);
    p.selfInteraction = true;
    Model model(p);
    model.SetUpPayoffs();
    EXPECT_EQ(model.Problem().empty(), fine) << game.strategies.size() << " strategies, w = " << w << ": "
                                             << model.Problem();
  }
}

TEST(Game, DeathBirthRefusesAFitnessBeyondTheDoubles) {
  ExpectDeathBirthRefusesAFitnessBeyondTheDoubles<GameModel<rules::DeathBirth, neighbourhoods::Moore, 2>>(
      PrisonersDilemma());
  Game four = PrisonersDilemma();
  four.strategies = {"a", "b", "c", "d"};
  four.payoffs = {{1.0, 0.0, 0.0, 0.0}, {1.02, 0.0, 0.0, 0.0}, {0.5, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 0.0}};
  using Summed = GameModel<rules::DeathBirth, neighbourhoods::Moore, 4>;
  static_assert(!Summed::Keys::tabled);
  ExpectDeathBirthRefusesAFitnessBeyondTheDoubles<Summed>(four);
}

// Which sides a lattice allows: the honeycomb lattice's alternating
// vertical bond needs an even side.
TEST(Game, EachLatticeNamesTheSidesItAllows) {
  struct Case {
    const char* neighbourhood;
    int side;
    bool fine;
  };
  const Case cases[] = {{"von-neumann", 3, true}, {"von-neumann", 2, false}, {"moore", 7, true},
                        {"triangular", 3, true},  {"honeycomb", 4, true},    {"honeycomb", 256, true},
                        {"honeycomb", 7, false},  {"honeycomb", 2, false},   {"honeycomb", 255, false}};
  for (const Case& c : cases) {
    Game game = PrisonersDilemma();
    game.neighbourhood = c.neighbourhood;
    ASSERT_TRUE(GameProblems(game).empty()) << c.neighbourhood;
    EXPECT_EQ(SideProblem(game, c.side).empty(), c.fine) << c.neighbourhood << " at " << c.side;
  }
}

// ForEachBond visits every bond of the lattice once, and a bond links two
// sites each of which has the other as a neighbour as its description
// gives them (typed in apart, in the tests' fixture).
template <class N>
void ExpectEveryBondOnce(int side) {
  const auto neighbours = [side](int i, int j) {
    const auto offsets = (i + j) % 2 == 1 && !testing::DescribedOddOffsets<N>().empty()
                             ? testing::DescribedOddOffsets<N>()
                             : testing::DescribedOffsets<N>();
    std::set<std::pair<int, int>> sites;
    for (const auto& d : offsets) sites.insert({(i + d[0] + side) % side, (j + d[1] + side) % side});
    return sites;
  };
  std::set<std::pair<int, int>> seen;
  long bonds = 0;
  neighbourhoods::ForEachBond<N>(side, [&](int i, int j, int a, int b) {
    ++bonds;
    EXPECT_TRUE(neighbours(i, j).count({a, b})) << N::name << ": (" << a << ", " << b << ") beside (" << i << ", " << j << ")";
    EXPECT_TRUE(neighbours(a, b).count({i, j})) << N::name << ": (" << i << ", " << j << ") beside (" << a << ", " << b << ")";
    const int x = i * side + j, y = a * side + b;
    EXPECT_TRUE(seen.insert({std::min(x, y), std::max(x, y)}).second) << N::name << ": a bond twice";
  });
  EXPECT_EQ(double(bonds), neighbourhoods::BondsPerSite<N>() * side * side) << N::name;
  EXPECT_EQ(bonds, long(seen.size())) << N::name;
}

TEST(Game, EveryLatticeHasEachOfItsBondsOnce) {
  ExpectEveryBondOnce<neighbourhoods::VonNeumann>(5);
  ExpectEveryBondOnce<neighbourhoods::Moore>(5);
  ExpectEveryBondOnce<neighbourhoods::Triangular>(5);
  ExpectEveryBondOnce<neighbourhoods::Honeycomb>(6);
}

}  // namespace
}  // namespace lattice
