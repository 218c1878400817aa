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

}  // namespace
}  // namespace lattice
