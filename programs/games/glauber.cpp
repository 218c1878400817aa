// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is glauber.

#include "models/rules/glauber.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::Glauber)
