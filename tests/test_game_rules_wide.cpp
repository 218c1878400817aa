// SPDX-License-Identifier: MIT
// Every rule with four to eight strategies, and on the honeycomb lattice:
// draw for draw the literal rule's lattices.

#include "game_fixture.hpp"
#include "models/rules/best_response.hpp"
#include "models/rules/death_birth.hpp"
#include "models/rules/fermi.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/imitate_best.hpp"
#include "models/rules/improve.hpp"
#include "models/rules/logit.hpp"
#include "models/rules/voter.hpp"

namespace lattice {
namespace {

#define LATTICE_GAME_RULE_TESTS(Rule)                                                         \
  TEST(GameRules, Rule##WithMoreStrategiesMatchesTheLiteralRule) {                            \
    testing::ExpectMoreStrategiesMatchTheLiteralRule<rules::Rule>();                          \
  }                                                                                           \
  TEST(GameRules, Rule##OnTheHoneycombMatchesTheLiteralRule) {                                \
    testing::ExpectTheHoneycombMatchesTheLiteralRule<rules::Rule>();                          \
  }

// The build compiles this file once per rule (LATTICE_GAME_RULE), so that
// the rules' many sweeps compile side by side; the second macro expands the
// rule's name before the first pastes it.
#define LATTICE_GAME_RULE_TESTS_OF(Rule) LATTICE_GAME_RULE_TESTS(Rule)
LATTICE_GAME_RULE_TESTS_OF(LATTICE_GAME_RULE)

}  // namespace
}  // namespace lattice
