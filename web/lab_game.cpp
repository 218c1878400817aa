// SPDX-License-Identifier: MIT
// Games given as data, as the lab's page sees them: the classic presets
// with their explanations, a game of the editor checked before it runs, its
// one-line spelling read, and what the page shows of the game a Lab
// (lab_engine.cpp) runs.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "experiment/description_json.hpp"
#include "experiment/game_description.hpp"
#include "experiment/run_description.hpp"
#include "models/neighbourhoods/neighbourhoods.hpp"
#include "programs/game_entry.hpp"
#include "programs/game_explanations.hpp"
#include "programs/game_presets.hpp"
#include "web/lab_game.hpp"

namespace lattice::lab {
namespace {

using experiment::RunDescription;
using Json = nlohmann::ordered_json;

std::string TextOf(const std::string_view view) { return std::string(view); }

Json TriesOf(std::string_view rest) {
  Json tries = Json::array();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    tries.push_back(TextOf(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return tries;
}

// Every problem as one line, each field named as the description names it.
std::string ProblemsText(const experiment::Problems& problems) {
  std::string text;
  for (const experiment::Problem& p : problems) {
    if (!text.empty()) text += "; ";
    text += experiment::JsonMessage(p);
  }
  return text;
}

// What the page shows of a game, in the form the programs' catalogue
// gives each program, with the game itself (its JSON form and its line).
Json GameInfo(const programs::GameEntry& entry, const programs::GameExplanation* explanation) {
  const Game& game = entry.GetGame();
  Json info;
  info["name"] = entry.Name();
  info["title"] = explanation ? TextOf(explanation->title) : entry.Name();
  info["caption"] = "";
  info["summary"] = entry.Summary();
  if (explanation) {
    info["explanation"] = {{"models", TextOf(explanation->models)},
                           {"colours", TextOf(explanation->colours)},
                           {"parameters", TextOf(explanation->parameters)},
                           {"try", TriesOf(explanation->thingsToTry)}};
  }
  info["side"] = programs::gameSide;
  info["view_side"] = programs::gameConstants.viewSide;
  info["cell_pixels"] = programs::gameConstants.cellPixels;
  info["checkerboard"] = false;
  info["neighbourhood"] = game.neighbourhood;
  Json strategies = Json::array();
  for (std::string_view name : entry.StrategyNames()) strategies.push_back(TextOf(name));
  info["strategies"] = strategies;
  Palette palette{};
  entry.WritePalette(palette);
  info["palette"] = PaletteJson(palette, entry.StrategyCount());
  info["parameters"] = ParametersJson(entry.Parameters());
  info["game"] = experiment::GameValue(game);
  info["line"] = experiment::GameLine(game);
  return info;
}

// The presets, each with its explanation, its game and its start.
std::string GamePresetsJson() {
  Json all = Json::array();
  for (const programs::GamePreset& preset : programs::GamePresets()) {
    auto made = programs::GameEntry::Make(preset.game);
    const auto& entry = std::get<programs::GameEntry>(made);
    Json info = GameInfo(entry, programs::FindGameExplanation(preset.name));
    info["start"] = TextOf(preset.start);
    all.push_back(std::move(info));
  }
  return all.dump();
}

// A game in its JSON form, read as a description reads it: {"info"} (what
// the page shows of it) or {"error"} naming every faulty field. For the
// editor, which checks a game before it runs.
std::string CheckGameJson(const std::string& text) {
  auto parsed = experiment::ParseJson(text);
  if (auto* problem = std::get_if<std::string>(&parsed)) return Json{{"error", *problem}}.dump();
  auto read = experiment::GameOfValue(std::get<Json>(parsed), "game");
  if (auto* problems = std::get_if<experiment::Problems>(&read)) {
    Json fields = Json::array();
    for (const experiment::Problem& p : *problems) fields.push_back({{"field", p.field}, {"problem", p.problem}});
    return Json{{"error", ProblemsText(*problems)}, {"fields", fields}}.dump();
  }
  auto made = programs::GameEntry::Make(std::get<Game>(read));
  if (auto* problems = std::get_if<experiment::Problems>(&made)) return Json{{"error", ProblemsText(*problems)}}.dump();
  const auto& entry = std::get<programs::GameEntry>(made);
  return Json{{"info", GameInfo(entry, nullptr)}}.dump();
}

// The game of a one-line spelling, as its JSON form, or {"error"}.
std::string GameOfLineJson(const std::string& line) {
  auto read = experiment::GameOfLine(line, "game");
  if (auto* problems = std::get_if<experiment::Problems>(&read)) return Json{{"error", ProblemsText(*problems)}}.dump();
  return Json{{"game", experiment::GameValue(std::get<Game>(read))}}.dump();
}

}  // namespace

Json PaletteJson(const Palette& palette, int count) {
  Json colours = Json::array();
  for (int s = 0; s < count; ++s) colours.push_back(palette[std::size_t(s)]);
  return colours;
}

Json ParametersJson(std::span<const ParameterInfo> parameters) {
  Json list = Json::array();
  for (const ParameterInfo& p : parameters) {
    list.push_back({{"name", TextOf(p.name)},
                    {"value", p.value},
                    {"meaning", TextOf(p.meaning)},
                    {"positive", p.positive},
                    {"explore", {p.explore.low, p.explore.high}},
                    {"live", p.role == ParameterRole::live}});
  }
  return list;
}

std::string GameInfoJson(const programs::GameEntry& entry) { return GameInfo(entry, nullptr).dump(); }

double GameSitePayoff(const Game& game, const Simulation& simulation, int i, int j) {
  const int side = simulation.LatticeSide();
  const std::int16_t* codes = simulation.CodeData();
  const auto code = [&](int a, int b) {
    const std::size_t row = std::size_t((a % side + side) % side), column = std::size_t((b % side + side) % side);
    return int(codes[row * std::size_t(side) + column]);
  };
  const int own = code(i, j);
  double payoff = game.selfInteraction ? simulation.Payoff(own, own) : 0.0;
  const auto add = [&]<class N>() {
    for (const Offset d : OffsetsOfParity<N>(OddSite(i, j))) payoff += simulation.Payoff(own, code(i + d.di, j + d.dj));
  };
  if (game.neighbourhood == "moore") {
    add.template operator()<neighbourhoods::Moore>();
  } else if (game.neighbourhood == "triangular") {
    add.template operator()<neighbourhoods::Triangular>();
  } else if (game.neighbourhood == "honeycomb") {
    add.template operator()<neighbourhoods::Honeycomb>();
  } else {
    add.template operator()<neighbourhoods::VonNeumann>();
  }
  return payoff;
}

}  // namespace lattice::lab

EMSCRIPTEN_BINDINGS(lattice_lab_game) {
  emscripten::function("gamePresets", &lattice::lab::GamePresetsJson);
  emscripten::function("checkGame", &lattice::lab::CheckGameJson);
  emscripten::function("gameOfLine", &lattice::lab::GameOfLineJson);
}
