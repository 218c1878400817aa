// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is imitate-best.

#include "models/rules/imitate_best.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::ImitateBest)
