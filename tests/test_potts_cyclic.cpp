// SPDX-License-Identifier: MIT
#include "models/potts_cyclic/potts_cyclic.hpp"

#include <gtest/gtest.h>

#include "model_fixture.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

using programs::PottsCyclicProgram;
using namespace lattice::testing;

TEST(PottsCyclic, BetaIsTheDoubleNearestTenSevenths) {
  EXPECT_EQ(PottsCyclicProgram::parameters.beta, 10.0 / 7.0);
}

struct Proposal {
  const char* neighbourhood;
  int offset[4];  // each neighbour's code as s + offset (mod 3)
  int b;          // 0 proposes (s + 1) mod 3, 1 proposes (s + 2) mod 3
  double p;
};

TEST(PottsCyclic, SwitchingProbabilitiesOfTellingNeighbourhoods) {
  const Proposal proposals[] = {
      {"all s", {0, 0, 0, 0}, 0, 0.001859},        {"all s", {0, 0, 0, 0}, 1, 0.005807},
      {"all t", {1, 1, 1, 1}, 0, 0.9942},          {"all t", {2, 2, 2, 2}, 1, 0.9981},
      {"two s, two t", {0, 1, 0, 1}, 0, 0.3609},   {"two s, two t", {0, 2, 2, 0}, 1, 0.6391},
      {"all the third", {2, 2, 2, 2}, 0, 0.7582},  {"all the third", {1, 1, 1, 1}, 1, 0.2418},
  };
  PottsCyclic model(PottsCyclicProgram::parameters);
  model.SetUpPayoffs();
  for (const Proposal& c : proposals) {
    for (int s = 0; s < 3; ++s) {
      const int t = PottsCyclic::Candidate(s, c.b);
      const NeighbourCodes n = {(s + c.offset[0]) % 3, (s + c.offset[1]) % 3, (s + c.offset[2]) % 3,
                        (s + c.offset[3]) % 3};
      const double p = model.Decision(s, c.b, n);
      EXPECT_NEAR(p, c.p, c.p * 2e-3) << c.neighbourhood << ", s " << s << ", b " << c.b;
      EXPECT_NE(p, 0.5);

      // The real update: u just below p takes t, u at p keeps s; four draws.
      const std::uint32_t threshold = AcceptanceThreshold(p);
      for (auto [r, switches] : {std::pair{threshold - 1, true}, std::pair{threshold, false}}) {
        auto frame = Blank<PottsCyclicProgram>();
        const Site site{319, 0};  // on the corner: right and above wrap
        SetNeighbourhood(*frame, site, s, n);
        EXPECT_EQ(UpdateWithDraws(model, *frame, site, {c.b, std::int32_t(r)}), 4);
        EXPECT_EQ(frame->lattice(site.i, site.j), switches ? t : s) << c.neighbourhood;
      }
    }
  }
}

TEST(PottsCyclic, TheCandidateIsNeverTheSitesOwnStrategy) {
  PottsCyclic model(PottsCyclicProgram::parameters);
  model.SetUpPayoffs();
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(PottsCyclic::Candidate(s, 0), (s + 1) % 3);
    EXPECT_EQ(PottsCyclic::Candidate(s, 1), (s + 2) % 3);
    // A draw of u = 0 always switches, so it shows which strategy was proposed;
    // the candidate bit is the lowest bit of its draw.
    for (std::int32_t bitDraw : {0, 1, 6, 2147483647}) {
      auto frame = Blank<PottsCyclicProgram>();
      SetNeighbourhood(*frame, {5, 7}, s, {s, s, s, s});
      UpdateWithDraws(model, *frame, {5, 7}, {bitDraw, 0});
      EXPECT_EQ(frame->lattice(5, 7), PottsCyclic::Candidate(s, bitDraw & 1));
    }
  }
}

TEST(PottsCyclic, SitesBeyondTheViewEvolveButAreNeverPainted) {
  ScriptedHost laidOutHost, sweptHost;
  const auto laidOut = AfterSweeps<PottsCyclicProgram>(laidOutHost, 0);
  const auto swept = AfterSweeps<PottsCyclicProgram>(sweptHost, 5);
  for (int code = 0; code < 3; ++code) EXPECT_NEAR(Share(*laidOut, code), 1.0 / 3, 0.01);

  int changedOutside = 0;
  for (int i = 0; i < 320; ++i) {
    for (int j = 300; j < 320; ++j) changedOutside += laidOut->Code(i, j) != swept->Code(i, j);
  }
  EXPECT_GT(changedOutside, 0);
  // The 900 x 900 view is the 300 x 300 corner, every cell in its site's colour.
  ASSERT_EQ(swept->PixelSide(), 900);
  const Palette& palette = swept->ViewPalette();
  for (int i = 0; i < 300; ++i) {
    for (int j = 0; j < 300; ++j) {
      ASSERT_EQ(swept->ViewPixels()[(3 * j + 2) * 900 + 3 * i + 1],
                0xFF000000u | palette[swept->Code(i, j)])
          << i << "," << j;
    }
  }
}

}  // namespace
}  // namespace lattice
