// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is best-response.

#include "models/rules/best_response.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::BestResponse)
