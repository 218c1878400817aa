// SPDX-License-Identifier: MIT
#include "models/coordination_game/coordination_game.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <set>

#include "frame/acceptance.hpp"
#include "frame/simulation.hpp"
#include "oracle.hpp"
#include "programs/catalog.hpp"
#include "model_fixture.hpp"
#include "scripted_host.hpp"

namespace lattice {
namespace {

using programs::CoordgameA;
using programs::CoordgameB;
using programs::CoordgameC;
using testing::AfterSweeps;
using testing::Click;
using testing::CopyOfState;
using testing::ScriptedHost;

// Comparing the bit patterns holds the constants to the last bit, where a tolerance would let a
// differently rounded value through. Later expectations in these tests are exact doubles too, so a
// constant that moved by one bit could change them.
TEST(CoordinationGame, ParametersAreTheExactDoubles) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(CoordgameB::parameters.beta), 0x4011642C8590B216u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(CoordgameB::parameters.S), 0xBFD999999999999Au);
  EXPECT_EQ(CoordgameA::parameters.beta, 5.0);
  CoordinationGame model(CoordgameC::parameters);
  model.SetUpPayoffs();
  // The four payoffs stand twice in a row, one block per sublattice. Inside a block the own code
  // is the slower index and D is 0: P = 0, T = 0.5, S = -0.4, R = 1.
  const std::array<double, 8> expected{0, 0.5, -0.4, 1, 0, 0.5, -0.4, 1};
  EXPECT_EQ(model.PayoffTable, expected);
}

// The first Start of a process: initial sites, counts and the first update.
TEST(CoordinationGame, ReferenceRunOfTheRandomStartPrograms) {
  ScriptedHost hostA, hostC;
  auto a = AfterSweeps<CoordgameA>(hostA, 0);
  auto c = AfterSweeps<CoordgameC>(hostC, 0);
  // Both programs go through the same checks by way of their common base: with one seed the layout
  // depends on the draws alone, not on the payoffs that tell the two apart.
  for (const Simulation* simulation : {static_cast<const Simulation*>(a.get()),
                                       static_cast<const Simulation*>(c.get())}) {
    const int expected[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(simulation->Code(0, j), expected[j]) << "site (0, " << j << ")";
    }
    std::array<std::int64_t, 2> counts{};
    simulation->CountCodes(counts);
    EXPECT_EQ(counts[1], 180202);
    EXPECT_EQ(counts[0], 360000 - 180202);
    EXPECT_EQ(simulation->DrawCounter(), 360000u) << "one draw per site";
  }

  // Draws are taken from copies, so the running simulation keeps its position in the random
  // sequence. The probe reads raw numbers and the other copy reads the same ones as a site:
  // 2132753782 mod 600 = 382, 1550752630 mod 600 = 430, and the third, scaled, is u = 0.8132.
  auto probe = CopyOfState(*c);
  auto drawn = CopyOfState(*c);
  EXPECT_EQ(probe->NextRandom(), 2132753782);
  EXPECT_EQ(probe->NextRandom(), 1550752630);
  EXPECT_EQ(probe->NextRandom(), 1746440406);
  const Site site = drawn->DrawSite();
  EXPECT_EQ(site.i, 382);
  EXPECT_EQ(site.j, 430);
  EXPECT_EQ(drawn->NextRandom() * RandomSource::scale, 0.8132496876642108);

  const auto& lattice = c->GetFrame().lattice;
  EXPECT_EQ(lattice(382, 430), 0);
  // The order of the neighbours is i + 1, j + 1, i - 1, j - 1, and it has to match the order the
  // model visits them in, because the last bits of the gain depend on it.
  const NeighbourCodes neighbours = {lattice(383, 430), lattice(382, 431), lattice(381, 430),
                             lattice(382, 429)};
  EXPECT_EQ(neighbours[0], 0);
  EXPECT_EQ(neighbours[1], 1);
  EXPECT_EQ(neighbours[2], 0);
  EXPECT_EQ(neighbours[3], 1);
  const int h = (382 + 430) % 2;
  // Two C and two D neighbours cancel exactly in program a, so p is 0.5. In program c the gain is
  // 2 * 0.5 - 2 * 0.4 = 0.2, which the summation leaves as 0.19999999999999996, and p is 1/(1 +
  // exp(-1)).
  EXPECT_EQ(a->GetModel().Decision(h, 0, neighbours), 0.5);
  EXPECT_EQ(c->GetModel().Decision(h, 0, neighbours),
            oracle::PFromExponent(-5.0 * 0.19999999999999996));
  EXPECT_NEAR(c->GetModel().Decision(h, 0, neighbours), 0.7310586, 1e-7);

  // u = 0.813 lies above both p, so the site stays D; the update took three draws.
  auto stateA = CopyOfState(*a);
  auto stateC = CopyOfState(*c);
  a->GetModel().ElementaryUpdate(*stateA);
  c->GetModel().ElementaryUpdate(*stateC);
  EXPECT_EQ(stateA->lattice(382, 430), 0);
  EXPECT_EQ(stateC->lattice(382, 430), 0);
  EXPECT_EQ(stateA->random.DrawCounter(), 360003u);
  EXPECT_EQ(stateC->random.DrawCounter(), 360003u);
}

TEST(CoordinationGame, ReferenceRunOfTheMostlyDProgram) {
  ScriptedHost host;
  auto b = AfterSweeps<CoordgameB>(host, 0);
  EXPECT_EQ(b->DrawCounter(), 2u * 176400u) << "two draws per site";
  std::array<std::int64_t, 2> counts{};
  b->CountCodes(counts);
  EXPECT_EQ(counts[1], 1721);
  int firstC = -1;
  for (int j = 0; j < 420 && firstC < 0; ++j) {
    if (b->Code(0, j) == 1) firstC = j;
  }
  EXPECT_EQ(firstC, 172);
  for (int j = 0; j < 172; ++j) ASSERT_EQ(b->Code(0, j), 0);

  // The probe makes the three draws of an update by hand: row, column, then the uniform number.
  // The side is 420, so the first two are taken modulo 420.
  auto probe = CopyOfState(*b);
  const int i = probe->NextRandom() % 420;
  const int j = probe->NextRandom() % 420;
  const double u = oracle::Uniform(probe->NextRandom());
  EXPECT_EQ(i, 319);
  EXPECT_EQ(j, 415);
  EXPECT_NEAR(u, 0.3276, 1e-4);
  const auto& lattice = b->GetFrame().lattice;
  const NeighbourCodes neighbours = {lattice(320, 415), lattice(319, 416), lattice(318, 415),
                             lattice(319, 414)};
  EXPECT_EQ(lattice(319, 415), 0);
  for (int n : neighbours) EXPECT_EQ(n, 0);
  EXPECT_NEAR(b->GetModel().Decision(0, 0, neighbours), 0.000951, 5e-7);

  auto state = CopyOfState(*b);
  // The update draws u = 0.3276 against p = 0.000951 for a D site among four D, so the site has to
  // keep its code.
  b->GetModel().ElementaryUpdate(*state);
  EXPECT_EQ(state->lattice(319, 415), 0);
}

struct SwitchCase {
  const char* what;
  CoordinationParameters parameters;
  int s;
  NeighbourCodes neighbours;
  // The probability of leaving code s, not of becoming C: a C among four D has 1 - 0.000335, the
  // complement of a D in the same place.
  double p;
  double tolerance;  // 0: exact
};

TEST(CoordinationGame, SwitchProbabilitiesOfTellingNeighbourhoods) {
  const auto a = CoordgameA::parameters, b = CoordgameB::parameters, c = CoordgameC::parameters;
  const SwitchCase cases[] = {
      {"a: D, two C and two D", a, 0, {1, 1, 0, 0}, 0.5, 0},
      {"a: C, two C and two D", a, 1, {0, 1, 0, 1}, 0.5, 0},
      {"a: D among four C", a, 0, {1, 1, 1, 1}, 1 / (1 + std::exp(-10.0)), 1e-15},
      {"c: D among four C", c, 0, {1, 1, 1, 1}, 0.9999546, 1e-7},
      {"b: D among four C", b, 0, {1, 1, 1, 1}, 0.9998327, 1e-7},
      {"a: D among four D", a, 0, {0, 0, 0, 0}, 0.0000454, 1e-7},
      {"c: D among four D", c, 0, {0, 0, 0, 0}, 0.000335, 1e-6},
      {"b: D among four D", b, 0, {0, 0, 0, 0}, 0.000951, 1e-6},
      {"c: C among four D", c, 1, {0, 0, 0, 0}, 1 - 0.000335, 1e-6},
  };
  for (const SwitchCase& test : cases) {
    CoordinationGame model(test.parameters);
    model.SetUpPayoffs();
    // The payoff table has a block for each sublattice, and both blocks hold the same game, so h
    // must not change the result.
    for (int h : {0, 1}) {
      const double p = model.Decision(h, test.s, test.neighbours);
      if (test.tolerance == 0) {
        EXPECT_EQ(p, test.p) << test.what << ", sublattice " << h;
      } else {
        EXPECT_NEAR(p, test.p, test.tolerance) << test.what << ", sublattice " << h;
      }
    }
  }
}

TEST(CoordinationGame, GainOfADSiteWithSFourTenthsIsNeverZero) {
  // With S = -0.4 the gain of a D site with k C neighbours is about -1.6,
  // -0.7, 0.2, 1.1, 2; p = 1/(1 + exp(-5 dU)) shows it through the logistic.
  CoordinationGame model(CoordgameC::parameters);
  model.SetUpPayoffs();
  // Each C neighbour adds R - T = 0.5 and each D neighbour adds S - P = -0.4. For k = 1 that is
  // 0.5 - 3 * 0.4 = -0.7.
  const double gains[5] = {-1.6, -0.7, 0.2, 1.1, 2.0};
  for (int k = 0; k <= 4; ++k) {
    NeighbourCodes neighbours = {0, 0, 0, 0};
    for (int n = 0; n < k; ++n) neighbours[n] = 1;
    const double p = model.Decision(0, 0, neighbours);
    EXPECT_NE(p, 0.5);
    EXPECT_NEAR(p, oracle::PFromExponent(-5.0 * gains[k]), 1e-12) << k << " C neighbours";
  }
}

TEST(CoordinationGame, LastBitsOfTheGainDependOnWhereTheNeighbourStands) {
  // A D site with one C neighbour: dU is -0.7000000000000002 or
  // -0.7000000000000001 by the neighbour's place in the visiting order.
  CoordinationGame model(CoordgameC::parameters);
  model.SetUpPayoffs();
  // The set merges equal doubles, so its size counts the distinct probabilities over the four
  // places. Two must remain: one would mean that the sum no longer follows the visiting order.
  std::set<double> seen;
  for (int place = 0; place < 4; ++place) {
    NeighbourCodes neighbours = {0, 0, 0, 0};
    neighbours[place] = 1;
    seen.insert(model.Decision(0, 0, neighbours));
  }
  const std::set<double> expected{oracle::PFromExponent(-5.0 * -0.7000000000000002),
                                  oracle::PFromExponent(-5.0 * -0.7000000000000001)};
  EXPECT_EQ(seen.size(), 2u) << "the same probability wherever the neighbour stands";
  EXPECT_EQ(seen, expected);
}

TEST(AcceptanceThreshold, IntegerTestAgreesWithTheUniformComparison) {
  for (double p : {0.5, 0.7310585786300049, 0.0000453978687, 0.9999546021312976, 1e-12,
                   std::nextafter(0.5, 1.0), std::nextafter(0.5, 0.0)}) {
    const std::uint32_t threshold = AcceptanceThreshold(p);
    ASSERT_GE(threshold, 1u) << "a draw of 0 is below every positive p";
    // The four draws around the threshold are where the two tests could part. A signed 64-bit
    // counter is needed because a threshold of 1 starts the loop at -1, which is then skipped as
    // no possible draw.
    for (std::int64_t r = std::int64_t(threshold) - 2; r <= std::int64_t(threshold) + 1; ++r) {
      if (r < 0 || r > 2147483647) continue;
      EXPECT_EQ(std::uint32_t(r) < threshold, oracle::Uniform(std::int32_t(r)) < p)
          << "p " << p << ", draw " << r;
    }
  }
  // 0.5 * 2^31 is 2^30 exactly. The draw 2^30 gives u = 0.5 and must be refused, so the threshold
  // is 2^30 itself and not one more.
  EXPECT_EQ(AcceptanceThreshold(0.5), 1u << 30) << "u = 0.5 is not below 0.5";
}

}  // namespace
}  // namespace lattice
