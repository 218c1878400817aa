// Parameters and lattice sides set at run time: every run is exactly the
// literal update with those doubles, on a lattice sized at run time or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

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

// The program's own values with some replaced.
template <class P>
RunSettings With(int side, std::initializer_list<std::pair<const char*, double>> changes) {
  RunSettings settings{OwnValues(P::parameterList), side};
  for (const auto& [name, value] : changes) {
    bool found = false;
    for (std::size_t k = 0; k < P::parameterList.size(); ++k) {
      if (P::parameterList[k].info.name == name) settings.values[k] = value, found = true;
    }
    EXPECT_TRUE(found) << name;
  }
  return settings;
}

TEST(Parameters, NonDefaultSetsFollowTheLiteralRuleBitForBit) {
  using namespace programs;
  ExpectSettingsFollowTheLiteralRule<CoordgameA>(With<CoordgameA>(37, {{"K", 0.5}, {"S", -0.3}}), 6);
  ExpectSettingsFollowTheLiteralRule<CoordgameB>(
      With<CoordgameB>(64, {{"T", 0.7}, {"R", 1.3}, {"P", 0.1}}), 6);
  ExpectSettingsFollowTheLiteralRule<CoordgameC>(With<CoordgameC>(0, {{"K", 0.31}}), 2);
  ExpectSettingsFollowTheLiteralRule<CoordgameC>(With<CoordgameC>(601, {}), 1);
  ExpectSettingsFollowTheLiteralRule<Paircoord4>(With<Paircoord4>(50, {{"K", 0.4}}), 6);
  ExpectSettingsFollowTheLiteralRule<PottsCyclicProgram>(
      With<PottsCyclicProgram>(33, {{"K", 1.1}, {"cyclic", 0.25}}), 6);
  ExpectSettingsFollowTheLiteralRule<HawkdoveLogit>(With<HawkdoveLogit>(40, {{"K", 0.35}, {"T", 1.2}}), 6);
  ExpectSettingsFollowTheLiteralRule<HawkdoveImprove>(With<HawkdoveImprove>(31, {{"S", 0.2}}), 6);
  ExpectSettingsFollowTheLiteralRule<HawkdoveImprove>(With<HawkdoveImprove>(4, {}), 6);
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
