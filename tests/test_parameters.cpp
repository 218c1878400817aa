// SPDX-License-Identifier: MIT
// Parameters and lattice sides set at run time: every run is exactly the
// literal update with those doubles, on a lattice sized at run time or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "experiment/run_description.hpp"
#include "frame/acceptance.hpp"
#include "frame/frame.hpp"
#include "literal_programs.hpp"
#include "programs/catalog.hpp"
#include "scripted_host.hpp"

namespace lattice {
namespace {

using testing::Click;
using testing::ScriptedHost;

// P's first Start with `settings`, `sweeps` sweeps, against the literal rule
// with the same parameters on a frame sized at run time.
template <class P>
void ExpectSettingsFollowTheLiteralRule(const RunSettings& settings, int sweeps) {
  const std::string what = std::string(P::name) + " L=" + std::to_string(settings.side);
  ScriptedHost host;
  auto simulation = programs::FindProgram(P::name)->createWith(host, settings);
  host.Attach(*simulation);
  host.Script({{sweeps + 1, Click::exit}});
  simulation->StartClick();
  ASSERT_EQ(host.sweeps, sweeps) << what;

  const int side = settings.side ? settings.side : P::constants.latticeSide;
  using Literal = Frame<0, P::constants.viewSide, P::constants.cellPixels>;
  auto literal = std::make_unique<Literal>(side);
  const oracle::Literal<P> rule{P::ParametersFrom(settings.values)};
  P::Model::WritePalette(literal->view.palette);
  oracle::LayOut(*literal, [&](Literal& f) { return rule.Initial(f); });
  for (long k = 0; k < long(sweeps) * side * side; ++k) rule.Update(*literal);

  ASSERT_EQ(simulation->LatticeSide(), side) << what;
  EXPECT_EQ(simulation->DrawCounter(), literal->random.DrawCounter()) << what;
  EXPECT_TRUE(std::equal(literal->lattice.Codes().begin(), literal->lattice.Codes().end(),
                         simulation->CodeData()))
      << what << ": lattices differ";
  const int pixelSide = literal->view.PixelSide();
  ASSERT_EQ(simulation->PixelSide(), pixelSide) << what << ": the view is min(V, L) sites";
  EXPECT_TRUE(std::equal(literal->view.Pixels(), literal->view.Pixels() + pixelSide * pixelSide,
                         simulation->ViewPixels()))
      << what << ": views differ";
}

TEST(Parameters, NonDefaultSetsFollowTheLiteralRuleBitForBit) {
  struct Case {
    std::string_view program;
    int side;  // 0: the program's own
    std::vector<std::pair<const char*, double>> changes;
    int sweeps;
  };
  // Sides odd and even, below and above the view, down to 4; the program's
  // own side with a value changed; a side of its own with its own values.
  const Case cases[] = {
      {"coordgame-a", 37, {{"K", 0.5}, {"S", -0.3}}, 6},
      {"coordgame-b", 64, {{"T", 0.7}, {"R", 1.3}, {"P", 0.1}}, 6},
      {"coordgame-c", 0, {{"K", 0.31}}, 2},
      {"coordgame-c", 601, {}, 1},
      {"paircoord4", 50, {{"K", 0.4}}, 6},
      {"potts-cyclic", 33, {{"K", 1.1}, {"cyclic", 0.25}}, 6},
      {"hawkdove-logit", 40, {{"K", 0.35}, {"T", 1.2}}, 6},
      {"hawkdove-improve", 31, {{"S", 0.2}}, 6},
      {"hawkdove-improve", 4, {}, 6},
  };
  for (const Case& c : cases) EXPECT_NE(programs::FindProgram(c.program), nullptr) << c.program;
  programs::ForEachProgram([&cases]<class P>() {
    int rows = 0;
    for (const Case& c : cases) {
      if (c.program != P::name) continue;
      ++rows;
      RunSettings settings{OwnValues(P::parameterList), c.side};
      for (const auto& [name, value] : c.changes) {
        const int k = programs::FindProgram(P::name)->ParameterIndex(name);
        ASSERT_GE(k, 0) << P::name << ": " << name;
        settings.values[std::size_t(k)] = value;
      }
      ExpectSettingsFollowTheLiteralRule<P>(settings, c.sweeps);
    }
    EXPECT_GT(rows, 0) << P::name << " has no row";
  });
}

TEST(Parameters, TheProgramsOwnKGivesTheirOwnFactors) {
  using namespace programs;
  EXPECT_EQ(CoordgameA::parameters.beta, 5.0);
  EXPECT_EQ(CoordgameB::parameters.beta, 4.3478260869565215);
  EXPECT_EQ(PottsCyclicProgram::parameters.beta, 1.4285714285714286);
  EXPECT_EQ(Paircoord4::parameters.logitFactor, 1.25);
  EXPECT_EQ(HawkdoveLogit::parameters.beta, 5.0);
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// P's run with a schedule of live changes (two in the first Start, one in
// the second), through the experiment layer, against the literal rule driven
// with the same values at the same sweeps: the same lattice and draws.
template <class P>
void ExpectTheScheduleFollowsTheLiteralRule() {
  const auto& list = P::parameterList;
  const std::string first(list.front().info.name), last(list.back().info.name);
  // A noise is scaled, a payoff moved.
  const auto changed = [&](std::size_t k, double by) {
    return list[k].info.positive ? list[k].info.value * (1 + by) : list[k].info.value + by;
  };
  experiment::RunDescription d;
  d.program = std::string(P::name);
  d.parameters = {experiment::ParameterSetting::Value("L", 23)};
  d.sweeps = 6;
  d.starts = 2;
  d.schedule = {{1, 5, last, changed(list.size() - 1, 0.6)}, {1, 3, first, changed(0, 1.5)},
                {2, 2, first, changed(0, -0.4)}};
  auto validated = experiment::Validate(d);
  ASSERT_TRUE(validated.plan) << validated.problem.problem;
  experiment::Plan& plan = *validated.plan;
  experiment::Hooks hooks;
  hooks.keepFirstSnapshot = true;
  std::shared_ptr<const experiment::LatticeSnapshot> snapshot;
  std::uint64_t draws = 0;
  std::atomic<std::int64_t> sweeps{0};
  const std::string stopped = experiment::RunTasks(
      plan, hooks,
      [&](experiment::TaskOutcome& outcome) {
        snapshot = outcome.snapshot;
        draws = outcome.draws;
        return std::string();
      },
      sweeps, {});
  ASSERT_TRUE(stopped.empty()) << stopped;
  ASSERT_TRUE(snapshot);

  const int side = 23;
  using Literal = Frame<0, P::constants.viewSide, P::constants.cellPixels>;
  auto literal = std::make_unique<Literal>(side);
  P::Model::WritePalette(literal->view.palette);
  for (std::int64_t start = 1; start <= 2; ++start) {
    const auto valuesFor = [&](std::int64_t sweep) {
      ParameterValues values = OwnValues(list);
      for (const auto& c : {d.schedule[1], d.schedule[0], d.schedule[2]}) {
        if (c.start < start || (c.start == start && c.sweep <= sweep)) {
          values[std::size_t(programs::FindProgram(P::name)->ParameterIndex(c.name))] = c.value;
        }
      }
      return values;
    };
    const oracle::Literal<P> layout{P::ParametersFrom(valuesFor(1))};
    oracle::LayOut(*literal, [&](Literal& f) { return layout.Initial(f); });
    for (std::int64_t sweep = 1; sweep <= d.sweeps; ++sweep) {
      const oracle::Literal<P> rule{P::ParametersFrom(valuesFor(sweep))};
      for (int k = 0; k < side * side; ++k) rule.Update(*literal);
    }
  }
  EXPECT_EQ(draws, literal->random.DrawsMade()) << P::name;
  EXPECT_TRUE(std::equal(literal->lattice.Codes().begin(), literal->lattice.Codes().end(), snapshot->codes.begin()))
      << P::name << ": lattices differ";
  EXPECT_TRUE(std::equal(literal->view.Pixels(), literal->view.Pixels() + snapshot->pixels.size(),
                         snapshot->pixels.begin()))
      << P::name << ": views differ";
}

TEST(Parameters, ChangesDuringARunFollowTheLiteralRuleInEveryProgram) {
  programs::ForEachProgram([]<class P>() { ExpectTheScheduleFollowsTheLiteralRule<P>(); });
}

}  // namespace
}  // namespace lattice

namespace lattice {
namespace {

// A program's model with some of its own values replaced, its tables filled.
template <class P>
typename P::Model ModelWith(std::initializer_list<std::pair<const char*, double>> changes) {
  ParameterValues values = OwnValues(P::parameterList);
  for (const auto& [name, value] : changes) {
    const int k = programs::FindProgram(P::name)->ParameterIndex(name);
    EXPECT_GE(k, 0) << name;
    values[std::size_t(k)] = value;
  }
  typename P::Model model(P::ParametersFrom(values));
  model.SetUpPayoffs();
  return model;
}

// Every accepted value gives a decision: where the literal arithmetic
// overflows (exp beyond its range, 1/K infinite, payoff sums beyond the
// doubles) the limit it tends to, never a NaN that would freeze a site.
TEST(Parameters, DecisionsAtTheEdgesOfTheDoublesAreTheirLimits) {
  using namespace programs;
  const double tiniest = 5e-324;  // 1/K is infinite
  const NeighbourCodes twoAndTwo{1, 0, 1, 0};
  struct Case {
    const char* what;
    double probability, expected;
  };
  const Case cases[] = {
      {"coordgame-a, dU = 0, K tiniest", ModelWith<CoordgameA>({{"K", tiniest}}).Decision(0, 0, twoAndTwo), 0.5},
      {"coordgame-a, dU = 0, K = 1e-300", ModelWith<CoordgameA>({{"K", 1e-300}}).Decision(0, 0, twoAndTwo), 0.5},
      {"coordgame-c, D among C, K tiniest", ModelWith<CoordgameC>({{"K", tiniest}}).Decision(0, 0, {1, 1, 1, 1}), 1.0},
      {"coordgame-c, D among D, K = 1e-3", ModelWith<CoordgameC>({{"K", 1e-3}}).Decision(1, 0, {0, 0, 0, 0}), 0.0},
      {"coordgame-a, R = T huge", ModelWith<CoordgameA>({{"T", 1e308}, {"R", 1e308}}).Decision(0, 0, {1, 1, 1, 1}), 0.5},
      {"coordgame-a, R above T, both huge",
       ModelWith<CoordgameA>({{"T", 1e308}, {"R", 1.7e308}}).Decision(0, 0, {1, 1, 1, 1}), 1.0},
      {"coordgame-a, R above T, both huge, K huge too: dU / K = 2.8",
       std::round(ModelWith<CoordgameA>({{"T", 1e308}, {"R", 1.7e308}, {"K", 1e308}}).Decision(0, 0, {1, 1, 1, 1}) * 1e6),
       std::round(Logistic(2.8) * 1e6)},
      {"paircoord4, all 0, K = 0.0056", ModelWith<Paircoord4>({{"K", 0.0056}}).Decision({0, 0, 0, 0}).p0, 1.0},
      {"paircoord4, all 1, K = 0.001", ModelWith<Paircoord4>({{"K", 0.001}}).Decision({1, 1, 1, 1}).p01, 1.0},
      {"paircoord4, all 1, K = 0.001, not 0", ModelWith<Paircoord4>({{"K", 0.001}}).Decision({1, 1, 1, 1}).p0, 0.0},
      {"paircoord4, U = 0, K tiniest", ModelWith<Paircoord4>({{"K", tiniest}}).Decision({0, 1, 2, 2}).p0, 0.25},
      {"paircoord4, U = 0, K tiniest, p01", ModelWith<Paircoord4>({{"K", tiniest}}).Decision({0, 1, 2, 2}).p01, 0.5},
      {"potts-cyclic, cyclic huge", ModelWith<PottsCyclicProgram>({{"cyclic", 1e308}}).Decision(0, 0, {1, 1, 1, 1}), 0.0},
      {"potts-cyclic, K tiniest", ModelWith<PottsCyclicProgram>({{"K", tiniest}}).Decision(0, 0, {0, 0, 0, 0}), 0.0},
      {"hawkdove-logit, T = R huge", ModelWith<HawkdoveLogit>({{"T", 1e308}, {"R", 1e308}}).Decision(0, {1, 1, 1, 1}), 0.5},
      {"hawkdove-logit, T above R, huge", ModelWith<HawkdoveLogit>({{"T", 1.7e308}, {"R", 1e308}}).Decision(0, {1, 1, 1, 1}), 0.0},
      {"hawkdove-logit, K tiniest", ModelWith<HawkdoveLogit>({{"K", tiniest}}).Decision(1, {1, 1, 0, 0}), 1.0},
      {"hawkdove-improve, T huge", ModelWith<HawkdoveImprove>({{"T", 1.7e308}, {"R", 1e308}}).Decision(1, {1, 1, 1, 1}), 1.0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.probability, c.expected) << c.what;

  // In the finite range, the literal doubles: the programs' own tables.
  const auto own = ModelWith<CoordgameC>({});
  EXPECT_EQ(own.Decision(0, 0, {0, 0, 0, 0}), 1.0 / (1.0 + std::exp(-5.0 * -1.6)));
}

// The run that found the overflow: as the noise vanishes, the neutral
// strategies of paircoord4 die out instead of taking over.
TEST(Parameters, PairCoordinationAtVanishingNoiseKeepsTheNeutralOnesRare) {
  for (double K : {0.006, 0.0056, 0.001}) {
    experiment::RunDescription d;
    d.program = "paircoord4";
    d.parameters = {experiment::ParameterSetting::Value("L", 32), experiment::ParameterSetting::Value("K", K)};
    d.sweeps = 60;
    auto validated = experiment::Validate(d);
    ASSERT_TRUE(validated.plan);
    std::vector<std::int64_t> counts;
    std::atomic<std::int64_t> sweeps{0};
    experiment::RunTasks(*validated.plan, {}, [&](experiment::TaskOutcome& o) { counts = o.counts; return std::string(); },
                         sweeps, {});
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_LT(double(counts[2] + counts[3]) / (32 * 32), 0.02) << "K = " << K;
  }
}

}  // namespace
}  // namespace lattice
