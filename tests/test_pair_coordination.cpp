// SPDX-License-Identifier: MIT
#include "models/pair_coordination/pair_coordination.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model_fixture.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using programs::Paircoord4;
using namespace lattice::testing;

class PairCoordinationTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so the payoffs are set up here before
  // any test calls Decision or runs an update.
  PairCoordinationTest() { model.SetUpPayoffs(); }

  // The code an update at a site with these neighbours chooses, given its
  // own code and its candidate and u draws.
  int Choose(int own, const std::array<int, 4>& neighbours, std::int32_t candidateDraw,
             std::int32_t uDraw) {
    // The blank frame is given a code other than the site's own: 1 when own is 0, otherwise 0.
    auto frame = Blank<Paircoord4>(own == 0 ? 1 : 0);
    SetNeighbourhood(*frame, site, own, neighbours);
    frame->PaintCell(site.i, site.j, own);
    // The order of the scripted draws matters: the candidate's comes first, then u's.
    EXPECT_EQ(UpdateWithDraws(model, *frame, site, {candidateDraw, uDraw}), 4);
    const int chosen = frame->lattice(site.i, site.j);
    // The picture shows the chosen code, whether it changed or stayed.
    EXPECT_EQ(frame->view.Pixel(3 * site.i + 2, 3 * site.j), 0xFF000000u | frame->view.palette[chosen]);
    return chosen;
  }

  PairCoordination model{Paircoord4::parameters};
  // A corner is used on purpose of its neighbours: i + 1 wraps from 299 to 0 and j - 1 from 0 to
  // 299, so each Choose crosses both edges.
  const Site site{299, 0};  // its neighbours are (0, 0), (299, 1), (298, 0), (299, 299)
};

// Balanced means as many 0s as 1s: none, one or two of each in the three cases. All four codes
// then weigh the same.
TEST_F(PairCoordinationTest, ABalancedNeighbourhoodGivesEachCodeAQuarter) {
  for (const std::array<int, 4>& n : {std::array{2, 3, 3, 2}, std::array{0, 1, 2, 3},
                                      std::array{1, 0, 0, 1}}) {
    // Decision takes codes already passed through Counted, while Choose lays out the raw ones.
    const NeighbourCodes counted = {PairCoordination::Counted(n[0]), PairCoordination::Counted(n[1]),
                            PairCoordination::Counted(n[2]), PairCoordination::Counted(n[3])};
    const auto t = model.Decision(counted);
    // p01 is cumulative, the chance of code 0 or code 1, so a quarter each gives 0.25 and 0.5.
    EXPECT_EQ(t.p0, 0.25);
    EXPECT_EQ(t.p01, 0.5);
    // A draw stands for u = draw / 2^31, so 1 << 29 is exactly 0.25 and one less falls just below
    // it. The comparison is strict: u must be under p0 to give code 0.
    EXPECT_EQ(Choose(3, n, 0, (1 << 29) - 1), 0);
    EXPECT_EQ(Choose(3, n, 0, 1 << 29), 1) << "u = 0.25 goes on to the second test";
    EXPECT_EQ(Choose(0, n, 0, (1 << 30) - 1), 1);
    EXPECT_EQ(Choose(0, n, 0, 1 << 30), 2) << "u = 0.5 gives the candidate";
    EXPECT_EQ(Choose(0, n, 7, 1 << 30), 3) << "an odd candidate draw offers code 3";
  }
}

// The expected weights are e^x for code 0, e^-x for code 1 and 1 for each neutral code. Four 0s
// give x = 5 and a single 0 among neutrals gives x = 1.25.
TEST_F(PairCoordinationTest, ChoiceProbabilitiesOfTellingNeighbourhoods) {
  const double e5 = std::exp(5.0), e125 = std::exp(1.25);
  struct Case {
    std::array<int, 4> neighbours;
    double p0, p1, pNeutral;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, e5 / (e5 + 1 / e5 + 2), (1 / e5) / (e5 + 1 / e5 + 2), 1 / (e5 + 1 / e5 + 2)},
      {{1, 1, 1, 1}, (1 / e5) / (e5 + 1 / e5 + 2), e5 / (e5 + 1 / e5 + 2), 1 / (e5 + 1 / e5 + 2)},
      {{2, 0, 3, 2}, e125 / (e125 + 1 / e125 + 2), (1 / e125) / (e125 + 1 / e125 + 2),
       1 / (e125 + 1 / e125 + 2)},
  };
  for (const Case& c : cases) {
    const NeighbourCodes n = {PairCoordination::Counted(c.neighbours[0]),
                      PairCoordination::Counted(c.neighbours[1]),
                      PairCoordination::Counted(c.neighbours[2]),
                      PairCoordination::Counted(c.neighbours[3])};
    const auto t = model.Decision(n);
    EXPECT_NEAR(t.p0, c.p0, 1e-12);
    EXPECT_NEAR(t.p01 - t.p0, c.p1, 1e-12);
    // What is left above p01 is shared equally by codes 2 and 3, hence twice pNeutral.
    EXPECT_NEAR(1 - t.p01, 2 * c.pNeutral, 1e-12);
  }
  // The same in round numbers, from the model: all 0 around, and two
  // neutral, a 0 and a 3 (counted as neutral).
  const auto allZero = model.Decision({0, 0, 0, 0});
  // e^5 is about 148.41 and the weights sum to about 150.42, which gives 0.987 for code 0 and 1 /
  // 150.42 = 0.0066 for each neutral code.
  EXPECT_NEAR(allZero.p0, 0.987, 1e-3);
  EXPECT_NEAR(allZero.p01 - allZero.p0, 4.5e-5, 1e-6);
  EXPECT_NEAR((1 - allZero.p01) / 2, 0.0066, 1e-4);
  const NeighbourCodes mixed = {PairCoordination::Counted(2), 0, PairCoordination::Counted(3),
                                PairCoordination::Counted(2)};
  // With x = 1.25 the weights are about 3.49, 0.29, 1 and 1, and 3.49 / 5.78 is 0.604.
  EXPECT_NEAR(model.Decision(mixed).p0, 0.604, 1e-3);
}

TEST_F(PairCoordinationTest, NeutralCodesCountAlikeAndTheOwnCodeNeverMatters) {
  // Includes both ends of the range. With p0 near 0.604, 1234567891 (u about 0.575) still gives
  // code 0, while 2000000000 (about 0.931) gives the candidate.
  const std::int32_t uDraws[] = {0, 100, 1 << 29, 1 << 30, 2000000000, 2147483647, 1234567891};
  for (std::int32_t u : uDraws) {
    for (std::int32_t candidate : {0, 1}) {
      // The choice with own code 0 is the yardstick for the other own codes and for 3s in place of
      // 2s.
      const int reference = Choose(0, {2, 0, 2, 2}, candidate, u);
      for (int own = 0; own < 4; ++own) {
        EXPECT_EQ(Choose(own, {2, 0, 2, 2}, candidate, u), reference) << "own " << own;
        EXPECT_EQ(Choose(own, {3, 0, 3, 2}, candidate, u), reference) << "code 3 as code 2";
      }
    }
  }
}

TEST_F(PairCoordinationTest, FirstStartGivesEachCodeAQuarter) {
  ScriptedHost host;
  // Zero sweeps leave the lattice as it was first laid out.
  const auto laidOut = AfterSweeps<Paircoord4>(host, 0);
  for (int code = 0; code < 4; ++code) EXPECT_NEAR(Share(*laidOut, code), 0.25, 0.01);
}

}  // namespace
}  // namespace lattice
