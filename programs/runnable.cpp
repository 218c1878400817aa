// SPDX-License-Identifier: MIT
#include "programs/runnable.hpp"

#include "models/games/game.hpp"

namespace lattice {

// Answers questions about a run by forwarding them to one of two sources: the program's constant
// entry when program_ is set, else the shared game entry. The choice is made afresh in each call,
// and the game branch reads game_ directly, so a caller must hold a Runnable for which operator
// bool is true. Parameters() fixes the order of the values: OwnValues() fills its array by that
// order, and Create() and SetValues() cut the caller's array to that length before a simulation
// gets it.
std::string_view Runnable::Name() const { return program_ ? program_->name : std::string_view(game_->Name()); }

std::string_view Runnable::Summary() const {
  return program_ ? program_->summary : std::string_view(game_->Summary());
}

int Runnable::StrategyCount() const { return program_ ? program_->strategyCount : game_->StrategyCount(); }

std::string_view Runnable::StrategyName(int code) const {
  return program_ ? program_->strategyNames[code] : game_->StrategyNames()[std::size_t(code)];
}

std::span<const ParameterInfo> Runnable::Parameters() const {
  return program_ ? program_->parameters : game_->Parameters();
}

int Runnable::ParameterIndex(std::string_view name) const {
  return program_ ? program_->ParameterIndex(name) : game_->ParameterIndex(name);
}

ParameterValues Runnable::OwnValues() const {
  ParameterValues values{};
  const std::span<const ParameterInfo> parameters = Parameters();
  for (std::size_t k = 0; k < parameters.size(); ++k) values[k] = parameters[k].value;
  return values;
}

FrameConstants Runnable::Constants() const {
  if (program_) return program_->constants;
  // The shared constants are copied before the side is changed, so programs::gameConstants itself
  // keeps its own latticeSide.
  FrameConstants constants = programs::gameConstants;
  constants.latticeSide = programs::gameSide;
  return constants;
}

bool Runnable::Checkerboard() const { return program_ ? program_->checkerboard : false; }
bool Runnable::CanFreeze() const { return program_ ? program_->canFreeze : game_->CanFreeze(); }
// Every program's sweep runs in bands (each update makes its fixed draws).
bool Runnable::Bands() const { return program_ ? true : game_->Bands(); }

void Runnable::WritePalette(Palette& palette) const {
  if (program_) {
    program_->writePalette(palette);
  } else {
    game_->WritePalette(palette);
  }
}

experiment::Problems Runnable::ValueProblems(std::span<const double> values) const {
  if (program_) return {};
  return game_->ValueProblems(values);
}

std::string Runnable::SideProblem(int side) const {
  if (program_) return {};
  return lattice::SideProblem(game_->GetGame(), side);
}

std::unique_ptr<Simulation> Runnable::Create(Host& host, const RunSettings& settings) const {
  if (program_) return program_->createWith(host, settings);
  // A program's factory takes the whole settings, while a game's takes its values and side apart,
  // with the values cut to as many as the game has parameters.
  return game_->Create(host, std::span<const double>(settings.values).first(game_->Parameters().size()),
                       settings.side);
}

void Runnable::SetValues(Simulation& simulation, const ParameterValues& values) const {
  simulation.SetParameterValues(std::span<const double>(values).first(Parameters().size()));
}

}  // namespace lattice
