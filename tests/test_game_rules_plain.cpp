// SPDX-License-Identifier: MIT
// The rules without an exponential (voter, imitate-best, best-response,
// improve) on every neighbourhood: draw for draw the literal rule's
// lattices.

#include "game_fixture.hpp"
#include "models/rules/best_response.hpp"
#include "models/rules/imitate_best.hpp"
#include "models/rules/improve.hpp"
#include "models/rules/voter.hpp"

namespace lattice {
namespace {

TEST(GameRules, VoterMatchesTheLiteralRule) { testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::Voter>(); }
TEST(GameRules, ImitateBestMatchesTheLiteralRule) {
  testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::ImitateBest>();
}
TEST(GameRules, BestResponseMatchesTheLiteralRule) {
  testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::BestResponse>();
}
TEST(GameRules, ImproveMatchesTheLiteralRule) { testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::Improve>(); }

// A decision that the order of a payoff sum's terms settles: (0.1 + 0.2) +
// 0.3 is 0.6000000000000001, (0.3 + 0.2) + 0.1 is 0.6. The site at (2, 2)
// holds 1, its neighbours below, right and above hold 2, 1 and 0, and every
// other site holds 3, which is worth 0.0 to strategies 0 and 1; so U(1) is
// 0.6 and U(0) is 0.6 summed in visiting order, 0.6000000000000001 summed
// strategy by strategy. Under best response the site keeps 1 on a tie and
// takes 0 only where 0 pays more: it stays on von Neumann (ordered sums)
// and switches on Moore, the triangular and the honeycomb lattice (counted
// sums). With four strategies the square lattices' payoffs come from the
// wider tables, the honeycomb lattice's from its byte keys.
template <class N>
void ExpectTheOrderOfTheTermsDecides() {
  constexpr int n = 4, side = 6, i = 2, j = 2;
  GameParameters game;
  const double rows[n][n] = {{0.1, 0.2, 0.3, 0.0}, {0.0, 0.6, 0.0, 0.0}, {-1.0, -1.0, -1.0, -1.0}, {-1.0, -1.0, -1.0, -1.0}};
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) game.payoffs[std::size_t(a * maxStrategies + b)] = rows[a][b];
  }
  const double visiting = ((0.0 + rows[0][2]) + rows[0][1]) + rows[0][0];
  const double byStrategy = ((0.0 + rows[0][0]) + rows[0][1]) + rows[0][2];
  ASSERT_NE(visiting, byStrategy) << "the fixture must depend on the order of the terms";
  const double own = rows[1][1];
  const int decided = (N::ordered ? visiting : byStrategy) > own ? 0 : 1;
  EXPECT_EQ(decided, N::ordered ? 1 : 0);

  using Model = GameModel<rules::BestResponse, N, n>;
  using FrameType = Frame<0, 16, 2>;
  Model model(game);
  model.SetUpPayoffs();
  auto engine = std::make_unique<FrameType>(side);
  model.WritePalette(engine->view.palette);
  engine->lattice.FillWrapTables();
  for (int a = 0; a < side; ++a) {
    for (int b = 0; b < side; ++b) engine->lattice(a, b) = 3;
  }
  engine->lattice(i, j) = 1;
  engine->lattice(i + 1, j) = 2;
  engine->lattice(i, j + 1) = 1;
  engine->lattice(i - 1, j) = 0;
  auto expected = std::make_unique<FrameType>(*engine);

  oracle::LiteralGame literal{"best-response", testing::DescribedOffsets<N>(), testing::DescribedOddOffsets<N>(),
                              N::ordered, n, game, false};
  literal.SynchronousSweep(*expected);
  decltype(FrameType::lattice) previous(side);
  SynchronousSweep(model, *engine, previous);
  const std::string name(N::name);
  EXPECT_EQ(expected->lattice(i, j), decided) << name << ": the literal rule";
  EXPECT_EQ(engine->lattice(i, j), decided) << name;
  EXPECT_TRUE(engine->lattice.Codes() == expected->lattice.Codes()) << name;
}

TEST(GameRules, TheOrderOfAPayoffSumsTermsDecidesAsDocumented) {
  ExpectTheOrderOfTheTermsDecides<neighbourhoods::VonNeumann>();
  ExpectTheOrderOfTheTermsDecides<neighbourhoods::Moore>();
  ExpectTheOrderOfTheTermsDecides<neighbourhoods::Triangular>();
  ExpectTheOrderOfTheTermsDecides<neighbourhoods::Honeycomb>();
}

}  // namespace
}  // namespace lattice
