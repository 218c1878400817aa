// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is logit.

#include "models/rules/logit.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::Logit)
