// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is improve.

#include "models/rules/improve.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::Improve)
