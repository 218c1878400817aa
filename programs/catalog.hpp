// SPDX-License-Identifier: MIT
#pragma once

// The one table of the suite's programs. Each program is a struct of
// compile-time constants (name, caption, window, frame constants, model and
// its parameters); Programs lists them all. The entry points, lattice-run, the
// tests and the CMake target list all come from here: CMake reads the
// `name = "..."` lines below, so keep one per program, spelled this way.

#include <memory>
#include <span>
#include <string_view>
#include <tuple>

#include "frame/frame_constants.hpp"
#include "programs/program_entry.hpp"
#include "frame/simulation.hpp"
#include "models/coordination_game/coordination_game.hpp"
#include "models/hawk_dove/hawk_dove.hpp"
#include "models/pair_coordination/pair_coordination.hpp"
#include "models/potts_cyclic/potts_cyclic.hpp"

namespace lattice::programs {

// The parameters of the coordination-game programs: K, S, T, R, P.
constexpr std::array<Binding<CoordinationParameters>, 5> CoordinationBindings(double K, double S) {
  using F = CoordinationParameters;
  // Above K = 1 the choice is nearly at random. C is the stronger strategy
  // where R - T > P - S, so at the other payoffs' own values S's range is
  // centred on -0.5, where neither is.
  return {{{{.name = "K", .value = K, .meaning = "noise: the Glauber factor is 1/K", .positive = true,
             .explore = {0.01, 1}},
            &F::beta, Applied::inverse},
           {{.name = "S", .value = S, .meaning = "payoff of C against D", .explore = {-1.5, 0.5}}, &F::S},
           {{.name = "T", .value = 0.5, .meaning = "payoff of D against C", .explore = {-0.5, 1.5}}, &F::T},
           {{.name = "R", .value = 1.0, .meaning = "payoff of C against C", .explore = {0, 2}}, &F::R},
           {{.name = "P", .value = 0.0, .meaning = "payoff of D against D", .explore = {-1, 1}}, &F::P}}};
}

// The payoffs of the Hawk-Dove programs: T, R, S, P.
constexpr std::array<Binding<HawkDoveParameters>, 4> HawkDoveBindings() {
  using F = HawkDoveParameters;
  // Each range is the game's own value a unit either side, and so crosses
  // T = R and S = P, where the game stops being Hawk-Dove.
  return {{{{.name = "T", .value = 1.5, .meaning = "payoff of a hawk against a dove", .explore = {0.5, 2.5}}, &F::T},
           {{.name = "R", .value = 1.0, .meaning = "payoff of a dove against a dove", .explore = {0, 2}}, &F::R},
           {{.name = "S", .value = 0.4, .meaning = "payoff of a dove against a hawk", .explore = {-0.5, 1.5}}, &F::S},
           {{.name = "P", .value = 0.0, .meaning = "payoff of a hawk against a hawk", .explore = {-1, 1}}, &F::P}}};
}

// Every program below binds its parameters by name to the model's fields
// (parameterList), starting from `fixed`, what no parameter sets; its own
// values are `parameters`.
struct CoordgameA {
  static constexpr std::string_view name = "coordgame-a";
  static constexpr std::string_view title = "Coordination game A";  // in menus
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.5,  K=0.2";
  static constexpr std::string_view summary =
      "coordination game, S = -0.5, K = 0.2, random start";
  static constexpr FrameConstants constants{600, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  static constexpr auto parameterList = CoordinationBindings(0.2, -0.5);
  static constexpr Model::Parameters fixed{.start = CoordinationStart::lowestBit};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "Each site plays a coordination game with its four neighbours and now and then revises its "
      "strategy, preferring the one that pays more against them, with some noise. Each strategy is "
      "the best reply to itself; with S = -0.5 neither is stronger.";
  static constexpr std::string_view colours = "Black: D. White: C.";
  static constexpr std::string_view parametersExplained =
      "K is the noise: near 0 a site nearly always takes the better strategy, at 1 and above it "
      "chooses almost at random. S, T, R and P are the payoffs of C against D, D against C, C "
      "against C and D against D.";
  static constexpr std::string_view thingsToTry =
      "Watch the random start coarsen into black and white domains whose walls straighten and "
      "shrink; the interface density falls as they do.\nPress New seed a few times: which colour "
      "ends up with the lattice is chance.\nSet S to -0.4 mid-run: C becomes the stronger strategy "
      "and white spreads.";
};

struct CoordgameB {
  static constexpr std::string_view name = "coordgame-b";
  static constexpr std::string_view title = "Coordination game B";  // in menus
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.4,  K=0.23,    D dominance in "
      "the initial state";
  static constexpr std::string_view summary =
      "coordination game, S = -0.4, K = 0.23, start with about 1 % C";
  static constexpr FrameConstants constants{420, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  static constexpr auto parameterList = CoordinationBindings(0.23, -0.4);
  static constexpr Model::Parameters fixed{.start = CoordinationStart::mostlyD};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  // beta is 1.0 / 0.23, the double 4.3478260869565215.
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "The coordination game with C the stronger strategy (S = -0.4), more noise (K = 0.23), and a "
      "start with about 1 % C: can the stronger strategy take over from a few scattered sites?";
  static constexpr std::string_view colours = "Black: D. White: C.";
  static constexpr std::string_view parametersExplained =
      "K is the noise: near 0 a site nearly always takes the better strategy, at 1 and above it "
      "chooses almost at random. S, T, R and P are the payoffs of C against D, D against C, C "
      "against C and D against D.";
  static constexpr std::string_view thingsToTry =
      "Run to 2000: the scattered C sites first shrink, then C nucleates in a few places and its "
      "domains grow until they hold the lattice.\nPress New seed: the places and times of "
      "nucleation change.\nLower K to 0.2 before C has nucleated and see whether it still does.";
};

struct CoordgameC {
  static constexpr std::string_view name = "coordgame-c";
  static constexpr std::string_view title = "Coordination game C";  // in menus
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.4,  K=0.2";
  static constexpr std::string_view summary =
      "coordination game, S = -0.4, K = 0.2, random start";
  static constexpr FrameConstants constants{600, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  static constexpr auto parameterList = CoordinationBindings(0.2, -0.4);
  static constexpr Model::Parameters fixed{.start = CoordinationStart::lowestBit};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "The coordination game with C the stronger strategy (S = -0.4) from an even random start.";
  static constexpr std::string_view colours = "Black: D. White: C.";
  static constexpr std::string_view parametersExplained =
      "K is the noise: near 0 a site nearly always takes the better strategy, at 1 and above it "
      "chooses almost at random. S, T, R and P are the payoffs of C against D, D against C, C "
      "against C and D against D.";
  static constexpr std::string_view thingsToTry =
      "Watch white take over: all but a few sites are C by sweep 100.\nCompare with Coordination "
      "game A, where S = -0.5 and neither strategy wins.\nSet S to -0.5 early in the run and see "
      "the race even out.";
};

struct Paircoord4 {
  static constexpr std::string_view name = "paircoord4";
  static constexpr std::string_view title = "Pair coordination";  // in menus
  static constexpr std::string_view caption =
      "Pair coordination between 1 and 2 for n=4 strategies and  logit dynamics  at K=0.8;";
  static constexpr std::string_view summary =
      "four strategies, a coordinating pair and two neutral ones, logit choice, K = 0.8";
  static constexpr FrameConstants constants{300, 300, 3, 10, 0, PayoffSetUp::inStartRun};
  static constexpr WindowLayout window{1000, 866, 914, {40, 88, 152}};
  using Model = PairCoordination;
  static constexpr std::array<Binding<Model::Parameters>, 1> parameterList{
      {{{.name = "K", .value = 0.8, .meaning = "noise: a strategy's weight is exp(U / K)", .positive = true,
         .explore = {0.01, 3}},
        &Model::Parameters::logitFactor, Applied::inverse}}};
  static constexpr Model::Parameters fixed{};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  // The logit factor is 1.0 / 0.8, the double 1.25.
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "Four strategies: 1 and 2 are a coordinating pair, each earning from a neighbour of its own "
      "kind and losing from one of the other; 3 and 4 earn nothing and are chosen only by noise. "
      "Sites choose by the logit rule: the better a strategy pays, the likelier it is chosen.";
  static constexpr std::string_view colours = "White: 1. Black: 2. Red: 3. Green: 4.";
  static constexpr std::string_view parametersExplained =
      "K is the noise: a strategy's weight is exp(payoff / K), so a small K picks the best strategy "
      "and a large K picks nearly at random.";
  static constexpr std::string_view thingsToTry =
      "Watch white and black domains form with red and green speckle on their walls.\nLower K to "
      "0.3 mid-run: the speckle thins out and the walls sharpen.\nRaise K to 2: the neutral "
      "strategies spread and the domains dissolve.";
};

struct PottsCyclicProgram {
  static constexpr std::string_view name = "potts-cyclic";
  static constexpr std::string_view title = "Potts and rock-scissors-paper";  // in menus
  static constexpr std::string_view caption = "Potts + RSP game with Glauber dynamics";
  static constexpr std::string_view summary =
      "three strategies, Potts term plus rock-scissors-paper, Glauber, K = 0.7";
  static constexpr FrameConstants constants{320, 300, 3, 10, 0, PayoffSetUp::inStartRun};
  static constexpr WindowLayout window{1092, 866, 994, {40, 88, 136}};
  using Model = PottsCyclic;
  static constexpr std::array<Binding<Model::Parameters>, 2> parameterList{
      {{{.name = "K", .value = 0.7, .meaning = "noise: the Glauber factor is 1/K", .positive = true,
         .explore = {0.01, 2}},
        &Model::Parameters::beta, Applied::inverse},
       {{.name = "cyclic",
         .value = 0.1,
         .meaning = "strength of the rock-scissors-paper part (+cyclic for the beaten, -cyclic for the beater)",
         .explore = {0, 1}},
        &Model::Parameters::cyclic}}};
  static constexpr Model::Parameters fixed{};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  // beta is 1.0 / 0.7, the double 1.4285714285714286.
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "Three strategies. Like-minded neighbours pay (a Potts game), and each strategy also beats "
      "one other, as in rock-scissors-paper.";
  static constexpr std::string_view colours =
      "White: 0, which beats red. Red: 1, which beats blue. Blue: 2, which beats white.";
  static constexpr std::string_view parametersExplained =
      "K is the noise: near 0 a site nearly always takes the better strategy, at 1 and above it "
      "chooses almost at random. cyclic is the strength of the rock-scissors-paper part.";
  static constexpr std::string_view thingsToTry =
      "Watch domains form and their walls drift under the cyclic term.\nSet cyclic to 0: a plain "
      "Potts game, whose domains coarsen and stay where they are.\nRaise cyclic to 0.5 and watch "
      "how the walls move.";
};

// Both Hawk-Dove windows carry this caption, the improvement program's too.
inline constexpr std::string_view hawkDoveCaption =
    "HD with logit update on SL,  S=0.4, P=0,  R =1, T=1.5,  temperature=0.25";

struct HawkdoveImprove {
  static constexpr std::string_view name = "hawkdove-improve";
  static constexpr std::string_view title = "Hawk-Dove by improvement";  // in menus
  static constexpr std::string_view caption = hawkDoveCaption;
  static constexpr std::string_view summary = "Hawk-Dove, switch when that strictly pays";
  static constexpr FrameConstants constants{300, 200, 4, 1000, 200, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 790, 917, {32, 88, 144}};
  using Model = HawkDove<HawkDoveRule::improvement>;
  static constexpr bool checkerboard = true;
  static constexpr auto parameterList = HawkDoveBindings();
  // The improvement rule has no noise: its factor is never read.
  static constexpr Model::Parameters fixed{.beta = 5.0};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "The Hawk-Dove game: the best reply to a hawk is a dove and to a dove a hawk, so neighbours "
      "want to differ and the lattice tends to a checkerboard. A site switches only when switching "
      "strictly pays, without noise.";
  static constexpr std::string_view colours = "Black: hawk. White: dove.";
  static constexpr std::string_view parametersExplained =
      "T, R, S and P are the payoffs of a hawk against a dove, a dove against a dove, a dove "
      "against a hawk and a hawk against a hawk.";
  static constexpr std::string_view thingsToTry =
      "Watch the lattice freeze within a few tens of sweeps into checkerboard pieces with defects "
      "between them; the interface density stops moving.\nZoom in (+) on the defects where two "
      "pieces meet.\nCompare with Hawk-Dove by logit choice, where noise lets the pieces merge.";
};

struct HawkdoveLogit {
  static constexpr std::string_view name = "hawkdove-logit";
  static constexpr std::string_view title = "Hawk-Dove by logit choice";  // in menus
  static constexpr std::string_view caption = hawkDoveCaption;
  static constexpr std::string_view summary = "Hawk-Dove, logit switching with noise 0.2";
  static constexpr FrameConstants constants{300, 200, 4, 1000, 200, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 790, 917, {32, 88, 144}};
  using Model = HawkDove<HawkDoveRule::logit>;
  static constexpr bool checkerboard = true;
  static constexpr std::array<Binding<Model::Parameters>, 5> parameterList{
      {HawkDoveBindings()[0], HawkDoveBindings()[1], HawkDoveBindings()[2], HawkDoveBindings()[3],
       {{.name = "K",
         .value = 0.2,
         .meaning = "noise: the logit factor is 1/K (the caption says 0.25; the program runs 0.2)",
         .positive = true,
         .explore = {0.01, 1}},
        &Model::Parameters::beta,
        Applied::inverse}}};
  static constexpr Model::Parameters fixed{};
  static constexpr Model::Parameters ParametersFrom(std::span<const double> v) { return Bind(fixed, parameterList, v); }
  static constexpr Model::Parameters parameters = Bind(fixed, parameterList, OwnValues(parameterList));
  // What the lab tells a class of it: what it models, its colours, its
  // parameters, and things to try (one a line).
  static constexpr std::string_view models =
      "The Hawk-Dove game: the best reply to a hawk is a dove and to a dove a hawk, so neighbours "
      "want to differ and the lattice tends to a checkerboard. Sites choose by the logit rule, with "
      "noise.";
  static constexpr std::string_view colours = "Black: hawk. White: dove.";
  static constexpr std::string_view parametersExplained =
      "T, R, S and P are the payoffs of a hawk against a dove, a dove against a dove, a dove "
      "against a hawk and a hawk against a hawk. K is the noise: the better a strategy pays the "
      "likelier it is chosen, by the factor 1/K.";
  static constexpr std::string_view thingsToTry =
      "Watch checkerboard pieces merge into large domains with thin walls that keep moving; the "
      "interface density climbs towards 1.\nThe checkerboard order says which of the two "
      "checkerboards holds more of the lattice: watch it drift as one domain grows.\nRaise K to 0.5 "
      "and see the checkerboard melt.";
};

using Programs = std::tuple<CoordgameA, CoordgameB, CoordgameC, Paircoord4, PottsCyclicProgram,
                            HawkdoveImprove, HawkdoveLogit>;

// Calls f.template operator()<P>() for every program P of Programs, in order:
//   ForEachProgram([]<class P>() { ... });
template <class F>
void ForEachProgram(F&& f) {
  std::apply([&](auto... program) { (f.template operator()<decltype(program)>(), ...); }, Programs{});
}

// True when some program of Programs has this name.
template <class... P>
constexpr bool HasProgramIn(std::string_view name, std::tuple<P...>*) {
  return ((P::name == name) || ...);
}
constexpr bool HasProgram(std::string_view name) {
  return HasProgramIn(name, static_cast<Programs*>(nullptr));
}

std::span<const ProgramEntry> Catalog();
// nullptr when no program has that name.
const ProgramEntry* FindProgram(std::string_view name);
// The names, separated by ", ", for messages.
std::string_view ProgramNames();

}  // namespace lattice::programs
