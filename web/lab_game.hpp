// SPDX-License-Identifier: MIT
#pragma once

// What the lab's engine tells the page of a game given as data
// (lab_game.cpp), for the Lab that runs it.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "frame/simulation.hpp"
#include "models/games/game.hpp"
#include "programs/game_entry.hpp"

namespace lattice::lab {

// The game as the page shows it, in the form the catalogue gives each
// program, with its JSON form ("game") and its one-line spelling ("line").
std::string GameInfoJson(const programs::GameEntry& entry);

// A palette's first `count` colours, and the parameters with what the
// page's fields show of each: the catalogue's programs and the games alike.
nlohmann::ordered_json PaletteJson(const Palette& palette, int count);
nlohmann::ordered_json ParametersJson(std::span<const ParameterInfo> parameters);

// What site (i, j) earns from its neighbours on the game's lattice (and
// from itself, with self-interaction), by the simulation's payoffs.
double GameSitePayoff(const Game& game, const Simulation& simulation, int i, int j);

}  // namespace lattice::lab
