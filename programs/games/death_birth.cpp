// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is death-birth.

#include "models/rules/death_birth.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::DeathBirth)
