// SPDX-License-Identifier: MIT
#pragma once

// The classic setups of spatial evolutionary games, as games (data) beside
// the seven programs: each with its name, a line for listings, and the start
// a run of it takes where it asks for none, spelled as start rules are.

#include <span>
#include <string_view>

#include "models/games/game.hpp"

namespace lattice::programs {

struct GamePreset {
  std::string_view name;
  std::string_view summary;
  Game game;  // named as the preset
  std::string_view start;
};

std::span<const GamePreset> GamePresets();
// nullptr when no preset has that name.
const GamePreset* FindGamePreset(std::string_view name);

}  // namespace lattice::programs
