// SPDX-License-Identifier: MIT
#include "models/hawk_dove/hawk_dove.hpp"

#include <gtest/gtest.h>

#include "model_fixture.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using programs::HawkdoveImprove;
using programs::HawkdoveLogit;
using namespace lattice::testing;

// Checks the two hawk-dove update rules one site at a time, then on whole lattices. The one-site
// test reads its cases from a table, places the neighbourhood in a blank frame, feeds scripted
// draws to a single update, and compares both the code left at the site and the number of draws
// used. A model's payoffs are set up before it is asked for a gain or an update. The lattice tests
// cover a pattern at rest, the two uniform ones, and the first layout with its colours. Codes 0
// and 1 let 1 - own stand for the other strategy.
constexpr int hawk = 0;
constexpr int dove = 1;

struct Neighbourhood {
  int own;
  int doves;   // dove neighbours, placed first in visiting order
  // Gain from switching away from own: 1.6 - 0.9 * doves for a hawk, and the negative of that for
  // a dove. No row has a gain of exactly 0, so no verdict rests on a tie.
  double gain;
  // The values follow 1 / (1 + exp(-5 * gain)): a gain of 0.7 gives 1 / (1 + 0.0302) = 0.9707.
  double logitP;
  bool improves;
};

// The site's gain, the logit probability and the improvement verdict for a
// hawk and a dove with 0 to 4 dove neighbours.
const Neighbourhood neighbourhoods[] = {
    {hawk, 0, 1.6, 0.9997, true},   {hawk, 1, 0.7, 0.9707, true},
    {hawk, 2, -0.2, 0.2689, false}, {hawk, 3, -1.1, 0.00407, false},
    {hawk, 4, -2.0, 0.0000454, false}, {dove, 0, -1.6, 0.0003354, false},
    {dove, 1, -0.7, 0.02931, false}, {dove, 2, 0.2, 0.7311, true},
    {dove, 3, 1.1, 0.9959, true},   {dove, 4, 2.0, 0.99995, true},
};

// The count must lie in 0 to 4, because the loop writes n[0] to n[doves - 1] of a four-entry
// array. WithDoves(2) gives {1, 1, 0, 0}.
std::array<int, 4> WithDoves(int doves) {
  std::array<int, 4> n{hawk, hawk, hawk, hawk};
  for (int k = 0; k < doves; ++k) n[k] = dove;
  return n;
}

TEST(HawkDove, DecisionsOfBothRulesForEveryNeighbourhood) {
  HawkdoveImprove::Model improve(HawkdoveImprove::parameters);
  HawkdoveLogit::Model logit(HawkdoveLogit::parameters);
  improve.SetUpPayoffs();
  logit.SetUpPayoffs();
  const Site site{17, 299};  // on the edge: the neighbour above wraps
  for (const Neighbourhood& c : neighbourhoods) {
    const auto neighbours = WithDoves(c.doves);
    const NeighbourCodes n = {neighbours[0], neighbours[1], neighbours[2], neighbours[3]};
    const std::string what = std::string(c.own == hawk ? "hawk" : "dove") + " with " +
                             std::to_string(c.doves) + " dove neighbours";
    EXPECT_NEAR(improve.Gain(c.own, n), c.gain, 1e-12) << what;
    // The tolerance is relative, since the probabilities run from 0.0000454 to almost 1 and a
    // fixed one would hide errors in the small ones.
    EXPECT_NEAR(oracle::PFromExponent(-5.0 * logit.Gain(c.own, n)), c.logitP, c.logitP * 1e-3) << what;

    // Improvement: two draws and no change, or three and a switch.
    auto frame = Blank<HawkdoveImprove>();
    SetNeighbourhood(*frame, site, c.own, neighbours);
    const int draws = UpdateWithDraws(improve, *frame, site, {2147483647});
    EXPECT_EQ(frame->lattice(site.i, site.j), c.improves ? 1 - c.own : c.own) << what;
    EXPECT_EQ(draws, c.improves ? 3 : 2) << what;

    // Logit: three draws always; u just below p switches, u at p does not.
    const std::uint32_t threshold = AcceptanceThreshold(oracle::PFromExponent(-5.0 * logit.Gain(c.own, n)));
    for (auto [r, switches] : {std::pair{threshold - 1, true}, std::pair{threshold, false}}) {
      auto f = Blank<HawkdoveLogit>();
      SetNeighbourhood(*f, site, c.own, neighbours);
      // The threshold is unsigned and the scripted draws are signed, so a value of 2^31 or more is
      // passed as the negative number with the same bits.
      EXPECT_EQ(UpdateWithDraws(logit, *f, site, {std::int32_t(r)}), 3) << what;
      EXPECT_EQ(f->lattice(site.i, site.j), switches ? 1 - c.own : c.own) << what << ", draw " << r;
    }
  }
}

TEST(HawkDove, ACheckerboardNeverChangesUnderImprovement) {
  auto frame = Blank<HawkdoveImprove>();
  for (int i = 0; i < 300; ++i) {
    // The side is even, so the pattern also alternates across the wrapped edges. A hawk then sees
    // four doves (gain -2.0) and a dove four hawks (gain -1.6), so no site improves by switching.
    for (int j = 0; j < 300; ++j) frame->lattice(i, j) = std::int16_t((i + j) % 2);
  }
  const auto before = frame->lattice.Codes();
  HawkdoveImprove::Model model(HawkdoveImprove::parameters);
  model.SetUpPayoffs();
  for (int sweep = 0; sweep < 3; ++sweep) Sweep(model, *frame);
  EXPECT_TRUE(frame->lattice.Codes() == before);
  EXPECT_EQ(frame->random.DrawCounter(), 3u * 2 * 90000) << "two draws in every update";
}

TEST(HawkDove, AUniformLatticeIsUnstableUnderBothRules) {
  for (int fill : {hawk, dove}) {
    HawkdoveImprove::Model improve(HawkdoveImprove::parameters);
    HawkdoveLogit::Model logit(HawkdoveLogit::parameters);
    improve.SetUpPayoffs();
    logit.SetUpPayoffs();
    auto a = Blank<HawkdoveImprove>(fill);
    auto b = Blank<HawkdoveLogit>(fill);
    a->random.SeedRandomTable(2593);
    b->random.SeedRandomTable(2593);
    improve.ElementaryUpdate(*a);
    EXPECT_EQ(a->random.DrawCounter(), 3u) << "the first chosen site switches at once";
    // A lone hawk among hawks gains 1.6 and a dove among doves 2.0, so early updates switch with a
    // probability above 0.999. The bound below asks for a third of the 90000 sites.
    Sweep(logit, *b);
    std::int64_t changed = 0;
    for (std::int16_t code : b->lattice.Codes()) changed += code != fill;
    EXPECT_GT(changed, 30000) << "fill " << fill;
  }
}

TEST(HawkDove, FirstStartLaysOutByTheLowestBit) {
  ScriptedHost host;
  const auto simulation = AfterSweeps<HawkdoveLogit>(host, 0);
  // For 90000 fair bits the share has a standard deviation of about 0.0017, so 0.01 leaves six of
  // them.
  EXPECT_NEAR(Share(*simulation, dove), 0.5, 0.01);
  // The view shows hawks black and doves white.
  const std::uint32_t colour[2] = {0xFF000000u, 0xFFFFFFFFu};
  EXPECT_EQ(simulation->ViewPixels()[0], colour[simulation->Code(0, 0)]);
  // The view is 800 pixels wide at 4 pixels a site, so its last pixel belongs to site (199, 199),
  // not to the lattice's own corner.
  EXPECT_EQ(simulation->ViewPixels()[799 * 800 + 799], colour[simulation->Code(199, 199)]);
}

}  // namespace
}  // namespace lattice
