// SPDX-License-Identifier: MIT
// The simulations of every game whose rule is fermi.

#include "models/rules/fermi.hpp"
#include "programs/games/makers.hpp"

LATTICE_GAME_RULE_MAKERS(lattice::rules::Fermi)
