// SPDX-License-Identifier: MIT
// The rules with an exponential (glauber, logit, fermi, death-birth) on
// every neighbourhood: draw for draw the literal rule's lattices.

#include "game_fixture.hpp"
#include "models/rules/death_birth.hpp"
#include "models/rules/fermi.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/logit.hpp"

namespace lattice {
namespace {

TEST(GameRules, GlauberMatchesTheLiteralRule) { testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::Glauber>(); }
TEST(GameRules, LogitMatchesTheLiteralRule) { testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::Logit>(); }
TEST(GameRules, FermiMatchesTheLiteralRule) { testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::Fermi>(); }
TEST(GameRules, DeathBirthMatchesTheLiteralRule) {
  testing::ExpectEveryLatticeMatchesTheLiteralRule<rules::DeathBirth>();
}

}  // namespace
}  // namespace lattice
