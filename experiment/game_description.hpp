// SPDX-License-Identifier: MIT
#pragma once

// A game's two written forms: its JSON object (the "game" of a description)
// and its one-line spelling for command lines, each read into a Game with
// every problem named by its JSON path, and written so that it reads back
// as the same game.
//
// The JSON object:
//   {"name": "weak-prisoners-dilemma",          optional
//    "strategies": ["C", "D"],
//    "colours": ["#0000ff", "#ff0000"],         optional, one per strategy
//    "payoffs": [[1, 0], [1.02, 0]],            row = own strategy
//    "roles": {"C": "C", "D": "D"},             optional, two strategies only
//    "rule": "fermi",
//    "K": 0.1,                                  the rules with noise only, and there required
//    "w": 1,                                    death-birth only, and there required
//    "neighbourhood": "von-neumann",
//    "self_interaction": false,                 optional, false
//    "mutation": 0,                             optional, 0
//    "updating": "random"}                      optional, "random"
//
// The line: the same fields in the same order, FIELD=VALUE, separated by
// commas; a list's items separated by '/', the payoff matrix's rows by ':',
// roles as C's strategy/D's strategy:
//   name=weak-prisoners-dilemma,strategies=C/D,colours=#0000ff/#ff0000,payoffs=1/0:1.02/0,
//   rule=fermi,K=0.1,neighbourhood=von-neumann,self_interaction=false,mutation=0,updating=random
// (one line). No character of it is special to a POSIX shell, so it needs no
// quoting; a strategy's name cannot hold a separator.

#include <string>
#include <string_view>
#include <variant>

#include "experiment/description_json.hpp"
#include "experiment/problem.hpp"
#include "models/games/game.hpp"

namespace lattice::experiment {

// `where` is the path of the game's object in messages ("game", "grid[1].game").
Json GameValue(const Game& game);
std::variant<Game, Problems> GameOfValue(const Json& value, const std::string& where = "game");

std::string GameLine(const Game& game);
// Whether `name` is a field of a game ("strategies", "rule", ...).
bool IsGameField(std::string_view name);
std::variant<Game, Problems> GameOfLine(std::string_view line, const std::string& where = "game");

}  // namespace lattice::experiment
