// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is voter.

#include "models/rules/voter.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::Voter)
