// SPDX-License-Identifier: MIT
// A game as data, run through its entry's Simulation: the programs that are
// the general model make their own lattices given their own game, every
// rule x neighbourhood x updating the entry dispatches to matches the
// literal rules, live changes land between sweeps, and the parameters are
// named as documented.

#include "programs/game_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "frame/host.hpp"
#include "game_fixture.hpp"
#include "game_oracle.hpp"
#include "programs/catalog.hpp"
#include "programs/game_presets.hpp"

namespace lattice {
namespace {

using programs::GameEntry;

// The entry of a game without problems; null (and a failure) otherwise.
std::unique_ptr<GameEntry> EntryOf(const Game& game) {
  // ADD_FAILURE records the failure and carries on, since gtest's fatal checks need a function
  // that returns void. Callers therefore have to assert that the pointer is not null before using
  // it.
  auto made = GameEntry::Make(game);
  if (auto* problems = std::get_if<experiment::Problems>(&made)) {
    ADD_FAILURE() << game.name << ": " << (*problems)[0].field << ": " << (*problems)[0].problem;
    return nullptr;
  }
  return std::make_unique<GameEntry>(std::move(std::get<GameEntry>(made)));
}

// The name must be one the program has: the index found is used without a check.
double ValueOf(const ProgramEntry& program, std::string_view name) {
  return program.parameters[std::size_t(program.ParameterIndex(name))].value;
}

// The games of the programs that are the general model, from their own
// parameter values: D and C with C as the role C, hawk and dove with the
// dove as C, so that the entries take the programs' names R, S, T, P.
Game ProgramGame(const ProgramEntry& program) {
  // The rule is set only for hawkdove-improve; the other games keep the rule a Game starts with
  // and take the program's K.
  Game game;
  game.name = std::string(program.name) + "-as-game";
  const auto v = [&](const char* name) { return ValueOf(program, name); };
  if (program.name == "potts-cyclic") {
    const double c = v("cyclic");
    game.strategies = {"white", "red", "blue"};
    game.colours = {"#ffffff", "#ff0000", "#0000ff"};
    // Each strategy earns 1 against itself, c against the next in the list and -c against the one
    // before, wrapping round: white gains c from red, red from blue, blue from white.
    game.payoffs = {{1.0, c, -c}, {-c, 1.0, c}, {c, -c, 1.0}};
    game.K = v("K");
    return game;
  }
  const bool hawkDove = program.name.starts_with("hawkdove");
  // The strategy in the role D comes first and so has code 0. The codes have to mean the same in
  // the program and in the game, or the lattices could not be compared site by site.
  game.strategies = hawkDove ? std::vector<std::string>{"hawk", "dove"} : std::vector<std::string>{"D", "C"};
  game.roles = {game.strategies[1], game.strategies[0]};
  game.colours = {"#000000", "#ffffff"};
  // Rows are the own strategy and D is listed first, so the first row is D against D and D against
  // C, which is P and T; the second row is S and R.
  game.payoffs = {{v("P"), v("T")}, {v("S"), v("R")}};
  if (program.name == "hawkdove-improve") {
    game.rule = "improve";
  } else {
    game.K = v("K");
  }
  return game;
}

// What two runs are compared by. The count of draws tells apart runs that reach the same lattice
// but use the random stream differently. Everything is copied, so an outcome stays as it was when
// the simulation goes on.
struct Outcome {
  std::vector<std::int16_t> codes;
  std::uint64_t draws = 0;
  std::vector<std::uint32_t> pixels;
};

Outcome OutcomeOf(Simulation& simulation) {
  Outcome run;
  const int side = simulation.LatticeSide();
  run.codes.assign(simulation.CodeData(), simulation.CodeData() + std::size_t(side) * std::size_t(side));
  run.draws = simulation.DrawsMade();
  // The picture has its own side, which need not be that of the lattice, so its length is worked
  // out separately.
  const std::uint32_t* pixels = simulation.ViewPixels();
  run.pixels.assign(pixels, pixels + std::size_t(simulation.PixelSide()) * std::size_t(simulation.PixelSide()));
  return run;
}

// Sweeps, then a live change of one parameter by name, then more sweeps.
Outcome SweepAndChange(Simulation& simulation, std::span<const ParameterInfo> parameters, std::string_view changed,
                   double value) {
  simulation.LayOut();
  simulation.Sweeps(12);
  std::vector<double> values;
  // The whole list is handed over, with the starting value for each parameter that does not
  // change. The order must be that of the simulation's own list, as the program and the game may
  // order the same names differently. A name that matches nothing changes nothing and raises no
  // error.
  for (const ParameterInfo& p : parameters) values.push_back(p.name == changed ? value : p.value);
  simulation.SetParameterValues(values);
  simulation.Sweeps(12);
  return OutcomeOf(simulation);
}

// The program's own simulation runs once and sets the outcome to meet. The same game then runs
// through its entry on one thread and on three, and must give the same draws and the same codes
// exactly.
TEST(GameEntry, TheProgramsThatAreTheGeneralModelAreTheirOwnGame) {
  struct Case {
    const char* program;
    const char* changed;  // mid-run, in both
    double value;
  };
  // Each changed name has to be in the program's list and in the entry's, because SweepAndChange
  // passes over an unknown name in silence.
  const Case cases[] = {{"coordgame-a", "S", -0.42},
                        {"coordgame-c", "K", 0.3},
                        {"potts-cyclic", "K", 0.5},
                        {"hawkdove-logit", "T", 1.3},
                        {"hawkdove-improve", "P", 0.2}};
  for (const Case& c : cases) {
    const ProgramEntry& program = *programs::FindProgram(c.program);
    const auto made = EntryOf(ProgramGame(program));
    ASSERT_TRUE(made) << c.program;
    const GameEntry& entry = *made;
    // potts-cyclic is left out because its one parameter "cyclic" is spread over several matrix
    // entries of the game, so the names do not pair up.
    if (program.name != "potts-cyclic") {
      // Two strategies by role: the program's names and values.
      for (const ParameterInfo& p : program.parameters) {
        // The lookup is by name because the positions may differ: with D listed first, the entry's
        // matrix starts with P.
        const int k = entry.ParameterIndex(p.name);
        ASSERT_GE(k, 0) << c.program << ": " << p.name;
        EXPECT_EQ(entry.Parameters()[std::size_t(k)].value, p.value) << c.program << ": " << p.name;
      }
    }
    SilentHost host;
    auto own = program.create(host);
    const Outcome expected = SweepAndChange(*own, program.parameters, c.changed, c.value);
    for (const int threads : {1, 3}) {
      // The empty list stands for the entry's own values. The side must be the program's, or the
      // two lattices would differ in size.
      auto game = entry.Create(host, {}, program.constants.latticeSide);
      game->SetLatticeThreads(threads);
      // hawkdove-improve stays on one thread whatever is asked for; the others take the number
      // given.
      EXPECT_EQ(game->LatticeThreads(), program.name == "hawkdove-improve" ? 1 : threads) << c.program;
      // The game's parameters by its own names: the program's where they
      // share one, the matrix entry otherwise (potts-cyclic's K).
      const Outcome run = SweepAndChange(*game, entry.Parameters(), c.changed, c.value);
      const std::string which = std::string(c.program) + " on " + std::to_string(threads) + " threads";
      EXPECT_EQ(run.draws, expected.draws) << which;
      EXPECT_TRUE(run.codes == expected.codes) << which;
      // Only the colours of the strategies are compared, so whatever else a palette may hold plays
      // no part.
      EXPECT_TRUE(std::equal(game->ViewPalette().begin(), game->ViewPalette().begin() + entry.StrategyCount(),
                             own->ViewPalette().begin()))
          << which;
      // The games' view is potts-cyclic's: its picture too.
      if (own->PixelSide() == game->PixelSide()) {
        EXPECT_TRUE(run.pixels == expected.pixels) << which;
      }
    }
  }
}

// The literal rules' offsets by the neighbourhood's name.
std::vector<std::array<int, 2>> OffsetsOf(const std::string& neighbourhood) {
  // Every name but the two tested gets the von Neumann offsets, so a case with another
  // neighbourhood needs its own line here.
  if (neighbourhood == "moore") return testing::DescribedOffsets<neighbourhoods::Moore>();
  if (neighbourhood == "triangular") return testing::DescribedOffsets<neighbourhoods::Triangular>();
  return testing::DescribedOffsets<neighbourhoods::VonNeumann>();
}

// Every rule through the entry, random and synchronous, with and without
// mutation, on every neighbourhood: the lattice and draws of the literal
// rule, on one thread and on three.
TEST(GameEntry, EachRuleAndUpdatingRunsItsLiteralRule) {
  struct Case {
    const char* rule;
    const char* neighbourhood;
    int n;
    double mu;
    const char* updating;
  };
  // The cases are a sample of the combinations, with each of the eight rules at least once. Two
  // and three strategies, both updatings and mutation on or off are spread over them.
  const Case cases[] = {
      {"glauber", "von-neumann", 3, 0.0, "random"},     {"logit", "moore", 2, 0.0, "random"},
      {"fermi", "triangular", 2, 0.03, "random"},       {"voter", "moore", 3, 0.0, "random"},
      {"imitate-best", "moore", 2, 0.0, "synchronous"}, {"death-birth", "triangular", 3, 0.0, "random"},
      {"best-response", "von-neumann", 2, 0.03, "synchronous"}, {"improve", "moore", 3, 0.0, "random"},
      {"fermi", "von-neumann", 3, 0.0, "synchronous"},  {"death-birth", "moore", 2, 0.03, "synchronous"},
      {"glauber", "triangular", 2, 0.0, "synchronous"}, {"imitate-best", "von-neumann", 3, 0.03, "random"},
  };
  constexpr int side = 30;
  constexpr int sweeps = 10;
  for (const Case& c : cases) {
    // One set of numbers feeds both the literal rule and the game, so the payoffs, w and
    // self-interaction cannot drift apart.
    const GameParameters numbers = oracle::TestGame(c.n, c.mu);
    Game game;
    game.strategies = c.n == 2 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a", "b", "c"};
    game.colours = {"#000000", "#ffffff", "#ff0000"};
    // The number of colours has to equal the number of strategies, so the third is dropped for a
    // game of two.
    game.colours.resize(std::size_t(c.n));
    game.payoffs.assign(std::size_t(c.n), std::vector<double>(std::size_t(c.n)));
    for (int a = 0; a < c.n; ++a) {
      for (int b = 0; b < c.n; ++b) game.payoffs[std::size_t(a)][std::size_t(b)] = numbers.Payoff(a, b);
    }
    game.rule = c.rule;
    game.neighbourhood = c.neighbourhood;
    game.selfInteraction = numbers.selfInteraction;
    // K is typed in apart because the parameters hold the noise as beta = 1 / K. It must match
    // what the test numbers carry: 0.4 stands for a beta of 2.5.
    game.K = 0.4;
    game.w = numbers.w;
    game.mu = c.mu;
    game.updating = c.updating;
    const auto made = EntryOf(game);
    ASSERT_TRUE(made);
    const GameEntry& entry = *made;
    const std::string name = std::string(c.rule) + " on " + c.neighbourhood + ", " + std::to_string(c.n) +
                             " strategies, " + c.updating + (c.mu > 0 ? ", mutation" : "");

    using FrameType = Frame<0, 16, 2>;
    auto expected = std::make_unique<FrameType>(side);
    // The starting lattice is drawn from the frame's own random stream, each code being a draw
    // modulo the number of strategies. The entry's LayOut has to make the same draws in the same
    // order, or all that follows would differ.
    oracle::LayOut(*expected, [&](FrameType& f) { return f.NextRandom() % c.n; });
    // The last value says whether there is mutation at all. An update without mutation makes no
    // draw for it, so a wrong flag would shift the random stream.
    oracle::LiteralGame literal{c.rule, OffsetsOf(c.neighbourhood), {}, std::string(c.neighbourhood) == "von-neumann",
                                c.n, numbers, c.mu > 0};
    for (int sweep = 0; sweep < sweeps; ++sweep) {
      if (std::string(c.updating) == "synchronous") {
        literal.SynchronousSweep(*expected);
      } else {
        // A random sweep is as many single updates as there are sites, 900 here, while a
        // synchronous sweep is one call for the whole lattice.
        for (int k = 0; k < side * side; ++k) literal.Update(*expected);
      }
    }
    // Two lattices that hardly move would agree whatever the rule did. More than 900 / 4 = 225
    // writes are asked for, so that agreement means something.
    EXPECT_GT(literal.writes, side * side / 4) << name << ": too few changes to show anything";

    for (const int threads : {1, 3}) {
      SilentHost host;
      auto simulation = entry.Create(host, {}, side);
      simulation->SetLatticeThreads(threads);
      // An entry that does not run in bands stays on one thread, and the run must still match the
      // literal rule.
      EXPECT_EQ(simulation->LatticeThreads(), entry.Bands() ? threads : 1) << name;
      simulation->LayOut();
      simulation->Sweeps(sweeps);
      EXPECT_EQ(simulation->DrawsMade(), expected->random.DrawsMade()) << name << " on " << threads << " threads";
      EXPECT_TRUE(std::equal(expected->lattice.Codes().begin(), expected->lattice.Codes().end(),
                             simulation->CodeData()))
          << name << " on " << threads << " threads";
    }
  }
}

TEST(GameEntry, ParametersAreNamedByRoleOrByEntry) {
  struct Case {
    const char* what;
    std::vector<std::string> strategies;
    std::vector<std::string> roles;
    const char* rule;
    std::vector<std::string> names;
  };
  // With two strategies the entries are named by role: if the defector comes first, the rows read
  // P, T, S, R. With three they are A_own_other. The rule's constant follows the matrix, K or w,
  // and is absent for imitate-best; mu comes last.
  const Case cases[] = {
      {"C first", {"coop", "defect"}, {}, "fermi", {"R", "S", "T", "P", "K", "mu"}},
      {"C second", {"defect", "coop"}, {"coop", "defect"}, "glauber", {"P", "T", "S", "R", "K", "mu"}},
      {"three, no noise", {"rock", "paper", "scissors"}, {}, "imitate-best",
       {"A_rock_rock", "A_rock_paper", "A_rock_scissors", "A_paper_rock", "A_paper_paper", "A_paper_scissors",
        "A_scissors_rock", "A_scissors_paper", "A_scissors_scissors", "mu"}},
      {"death-birth", {"x", "y"}, {}, "death-birth", {"R", "S", "T", "P", "w", "mu"}},
  };
  for (const Case& c : cases) {
    Game game;
    game.strategies = c.strategies;
    game.roles = c.roles;
    const std::size_t n = c.strategies.size();
    game.payoffs.assign(n, std::vector<double>(n));
    for (std::size_t a = 0; a < n; ++a) {
      // The payoff spells out its place, ten times the row plus the column, so a swapped or
      // shifted entry shows in its value.
      for (std::size_t b = 0; b < n; ++b) game.payoffs[a][b] = double(a * 10 + b);
    }
    game.rule = c.rule;
    const auto made = EntryOf(game);
    ASSERT_TRUE(made) << c.what;
    const GameEntry& entry = *made;
    std::vector<std::string> names;
    for (const ParameterInfo& p : entry.Parameters()) names.emplace_back(p.name);
    EXPECT_EQ(names, c.names) << c.what;
    // Row by row: the k-th entry is row k / n, column k % n.
    for (std::size_t k = 0; k < n * n; ++k) {
      // For three strategies, k = 5 is row 5 / 3 = 1 and column 5 % 3 = 2, so its value must be
      // 12.
      EXPECT_EQ(entry.Parameters()[k].value, double((k / n) * 10 + k % n)) << c.what << ": " << names[k];
    }
    // A game moved keeps its names.
    GameEntry moved = std::move(*made);
    // The expected name comes from the case, since `entry` now refers to the object that was moved
    // from.
    EXPECT_EQ(moved.Parameters()[0].name, c.names[0]) << c.what;
  }
}

TEST(GameEntry, BadGamesAndValuesAreNamed) {
  Game pd;
  pd.strategies = {"C", "D"};
  pd.payoffs = {{1.0, 0.0}, {1.5, 0.0}};
  pd.rule = "fermi";
  pd.K = 0.1;
  struct Case {
    const char* what;
    std::function<void(Game&)> spoil;
    const char* field;
  };
  // Some faults appear only when a game becomes an entry with named parameters: roles that do not
  // fit, or names that clash. In "a strategy named as an entry", x against y makes the parameter
  // A_x_y, which is also the third strategy. The last case shows that problems from the game's own
  // check get the prefix "game." too.
  const Case cases[] = {
      {"roles in three strategies",
       [](Game& g) {
         g.strategies.push_back("E");
         g.payoffs = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
         g.roles = {"C", "D"};
       },
       "game.roles"},
      {"a role that is no strategy", [](Game& g) { g.roles = {"C", "X"}; }, "game.roles.D"},
      {"one strategy in both roles", [](Game& g) { g.roles = {"D", "D"}; }, "game.roles"},
      {"entries of one name",
       [](Game& g) {
         g.strategies = {"a", "a_a", "b"};  // a against a_a, a_a against a: both A_a_a_a
         g.payoffs.assign(3, std::vector<double>(3, 0.0));
       },
       "game.strategies"},
      {"a strategy named as an entry",
       [](Game& g) {
         g.strategies = {"x", "y", "A_x_y"};
         g.payoffs.assign(3, std::vector<double>(3, 0.0));
       },
       "game.strategies[2]"},
      {"the game's own check", [](Game& g) { g.payoffs[1][0] = std::nan(""); }, "game.payoffs[1][0]"},
  };
  for (const Case& c : cases) {
    Game game = pd;
    c.spoil(game);
    const auto made = GameEntry::Make(game);
    const auto* problems = std::get_if<experiment::Problems>(&made);
    ASSERT_TRUE(problems) << c.what;
    EXPECT_EQ((*problems)[0].field, c.field) << c.what << ": " << (*problems)[0].problem;
  }

  const auto pdEntry = EntryOf(pd);
  ASSERT_TRUE(pdEntry);
  const GameEntry& entry = *pdEntry;
  // Changes one of the entry's own values and gives the field of the first problem, or "none". The
  // name has to exist, as its index is used unchecked.
  const auto valueProblem = [&](std::string_view name, double value) {
    std::vector<double> values = entry.OwnValues();
    values[std::size_t(entry.ParameterIndex(name))] = value;
    const auto problems = entry.ValueProblems(values);
    return problems.empty() ? std::string("none") : problems[0].field;
  };
  EXPECT_EQ(valueProblem("K", 0.5), "none");
  // K = 0 is refused for a running game as it is for a new one: its inverse, beta, would not be
  // finite.
  EXPECT_EQ(valueProblem("K", 0.0), "parameters.K");
  EXPECT_EQ(valueProblem("T", std::numeric_limits<double>::infinity()), "parameters.T");
  EXPECT_EQ(valueProblem("mu", 1.5), "parameters.mu");
  SilentHost host;
  // Create throws where Make returns problems. Two values are too few here, as this entry takes
  // six: R, S, T, P, K and mu.
  EXPECT_THROW(entry.Create(host, std::vector<double>{1.0, 0.0}), std::invalid_argument);
  EXPECT_THROW(entry.Create(host, {}, 3), std::invalid_argument);
  // Started without mutation, a run cannot take one later: its updates make
  // no draw for it.
  auto run = entry.Create(host);
  std::vector<double> values = entry.OwnValues();
  // mu is the last parameter of an entry, so the last value is the one to change.
  values.back() = 0.1;
  EXPECT_THROW(run->SetParameterValues(values), std::invalid_argument);
  EXPECT_EQ(entry.Parameters().back().role, ParameterRole::setup);

  // Death-birth's fitness beyond the doubles, live: refused, the model in
  // force stays.
  Game db = pd;
  db.rule = "death-birth";
  db.neighbourhood = "moore";
  db.w = 1.0;
  const auto dbEntry = EntryOf(db);
  ASSERT_TRUE(dbEntry);
  const GameEntry& deathBirth = *dbEntry;
  std::vector<double> overflowing = deathBirth.OwnValues();
  // A defector among eight cooperators earns 8 x 1.5 = 12. At w = 1 its fitness is exp(12), but at
  // w = 200 it would be exp(2400), far beyond the largest double, near exp(709.8).
  overflowing[std::size_t(deathBirth.ParameterIndex("w"))] = 200.0;
  EXPECT_EQ(deathBirth.ValueProblems(overflowing).at(0).field, "parameters.w");
  auto dbRun = deathBirth.Create(host);
  // The twin goes through the same sweeps but is never offered the bad values. If the refused
  // change left anything behind in the first run, the two lattices could part in the three sweeps
  // after it.
  auto dbTwin = deathBirth.Create(host);
  dbRun->LayOut();
  dbTwin->LayOut();
  dbRun->Sweeps(2);
  dbTwin->Sweeps(2);
  EXPECT_THROW(dbRun->SetParameterValues(overflowing), std::invalid_argument);
  dbRun->Sweeps(3);
  dbTwin->Sweeps(3);
  EXPECT_TRUE(OutcomeOf(*dbRun).codes == OutcomeOf(*dbTwin).codes);
}

// Each preset is a game the engine runs, named as its entry.
TEST(GameEntry, EveryPresetMakesAnEntry) {
  ASSERT_GE(programs::GamePresets().size(), 5u);
  for (const programs::GamePreset& preset : programs::GamePresets()) {
    const auto entry = EntryOf(preset.game);
    ASSERT_TRUE(entry) << preset.name;
    EXPECT_EQ(entry->Name(), preset.name);
    // This compares addresses: the search must return the stored preset itself, not an equal one.
    // Two presets of one name would fail here, as the search can return only one of them.
    EXPECT_EQ(programs::FindGamePreset(preset.name), &preset);
    // A preset must not share its name with a program, so that a name stands for one of them only.
    EXPECT_FALSE(programs::HasProgram(preset.name)) << preset.name;
  }
  const auto* weak = programs::FindGamePreset("weak-prisoners-dilemma");
  ASSERT_TRUE(weak);
  const auto entry = EntryOf(weak->game);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Parameters()[std::size_t(entry->ParameterIndex("T"))].value, 1.02);
  EXPECT_EQ(entry->Parameters()[std::size_t(entry->ParameterIndex("K"))].value, 0.1);
  const auto* spatial = programs::FindGamePreset("spatial-prisoners-dilemma");
  ASSERT_TRUE(spatial);
  EXPECT_EQ(spatial->start, "point:D");
  EXPECT_EQ(spatial->game.updating, "synchronous");
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// The synchronous spatial prisoner's dilemma draws nothing once laid out,
// and from one defector at the centre its lattice keeps the square's
// symmetries about that site, sweep after sweep, as the defectors spread.
TEST(GameEntry, TheSpatialPrisonersDilemmaKeepsItsSymmetryFromOneDefector) {
  const auto entry = EntryOf(programs::FindGamePreset("spatial-prisoners-dilemma")->game);
  ASSERT_TRUE(entry);
  // The side is odd, so there is a true centre: 99 / 2 = 49, with 49 sites on either side of it.
  constexpr int side = 99;  // on a small torus the fronts meet and the defectors take all
  SilentHost host;
  auto simulation = entry->Create(host, {}, side);
  simulation->LayOut();
  std::vector<std::int16_t> codes(std::size_t(side * side), 0);
  // Code 1 is the defector and all other sites hold 0, the cooperator. The centre is at 49 x 99 +
  // 49 = 4900 in the row by row order.
  codes[std::size_t((side / 2) * side + side / 2)] = 1;
  // The random state is handed back as it stands; only the lattice laid out before is replaced.
  // The draws are counted from here on.
  simulation->Restore(simulation->Random(), codes, 0);
  const std::uint64_t draws = simulation->DrawsMade();
  // The side is added before the remainder is taken because % keeps the sign of a negative number
  // in C++.
  const auto at = [&](int i, int j) { return simulation->Code((i + side) % side, (j + side) % side); };
  std::int64_t defectors = 0;
  for (int sweep = 1; sweep <= 40; ++sweep) {
    simulation->Sweeps(1);
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const int di = i - side / 2;
        const int dj = j - side / 2;
        const int c = at(i, j);
        // The three checks mirror the rows, mirror the columns and swap the axes about the centre;
        // together these make up all eight symmetries of the square. Site (51, 54) is compared
        // with (47, 54), (51, 44) and (54, 51).
        ASSERT_EQ(c, at(side / 2 - di, j)) << "sweep " << sweep << ", site " << i << ", " << j;
        ASSERT_EQ(c, at(i, side / 2 - dj)) << "sweep " << sweep << ", site " << i << ", " << j;
        ASSERT_EQ(c, at(side / 2 + dj, side / 2 + di)) << "sweep " << sweep << ", site " << i << ", " << j;
      }
    }
  }
  // The counts are indexed by code, cooperators at 0 and defectors at 1. A lattice of one strategy
  // alone would be symmetric too, so both have to be present in some number for the checks above
  // to mean anything.
  std::array<std::int64_t, 2> counts{};
  simulation->CountCodes(counts);
  defectors = counts[1];
  EXPECT_GT(defectors, 40) << "the defectors did not spread";
  EXPECT_GT(counts[0], 40) << "the cooperators did not survive";
  EXPECT_EQ(simulation->DrawsMade(), draws);
}

}  // namespace
}  // namespace lattice
