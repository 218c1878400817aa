// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "experiment/problem.hpp"
#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "programs/game_entry.hpp"
#include "programs/program_entry.hpp"

namespace lattice {

// Runnable: what a run runs, one of the seven programs or a game given as
// data, as the experiment layer sees either: its name, strategies, palette,
// parameters with their own values and checks, and the factory of its
// simulation. A small value that front ends copy freely: a program's entry
// is a constant of the catalogue, and a game's entry is shared by every
// copy, so a plan and the grids and points made from it keep it alive.
class Runnable {
 public:
  Runnable() = default;
  // A program is what runs: every call that takes a Runnable takes one.
  Runnable(const ProgramEntry& program) : program_(&program) {}  // NOLINT: implicit on purpose
  // `ownStart`: the start rule a run takes for start=own (a preset's), or
  // empty for the game's own layout.
  explicit Runnable(std::shared_ptr<const programs::GameEntry> game, std::string ownStart = {})
      : game_(std::move(game)), ownStart_(std::move(ownStart)) {}

  // Whether it is anything at all (a default Runnable is not).
  explicit operator bool() const { return program_ != nullptr || game_ != nullptr; }
  // The program, or nullptr for a game; the game's entry, or nullptr for a program.
  const ProgramEntry* Program() const { return program_; }
  const programs::GameEntry* GameOf() const { return game_.get(); }

  std::string_view Name() const;
  std::string_view Summary() const;
  int StrategyCount() const;
  std::string_view StrategyName(int code) const;
  std::span<const ParameterInfo> Parameters() const;
  // The index of a parameter in Parameters(), or -1.
  int ParameterIndex(std::string_view name) const;
  // Its own value of every parameter, in the order of Parameters().
  ParameterValues OwnValues() const;
  // The frame: a program's own, and for a game the frame of every game
  // (programs::gameConstants) on a lattice of programs::gameSide.
  FrameConstants Constants() const;
  // The start rule that start=own stands for, or empty where own is the
  // layout of the program's or the game's own (a preset's is its own rule).
  const std::string& OwnStart() const { return ownStart_; }
  int OwnSide() const { return Constants().latticeSide; }
  // Whether the checkerboard order (Hawk-Dove) is an observable; whether
  // the rule can come to rest; whether a sweep can run on lattice threads.
  bool Checkerboard() const;
  bool CanFreeze() const;
  bool Bands() const;
  void WritePalette(Palette& palette) const;

  // What is wrong with these values taken together (Parameters().size() of
  // them), each field "parameters.NAME"; a program checks each value alone
  // (its noise above 0), so only a game has any here.
  experiment::Problems ValueProblems(std::span<const double> values) const;
  // Why the lattice cannot have side `side`, or nothing (a honeycomb needs
  // an even side); the bounds every run has are checked apart.
  std::string SideProblem(int side) const;

  // Its simulation with these values and side (0: its own), talking to `host`.
  std::unique_ptr<Simulation> Create(Host& host, const RunSettings& settings) const;
  // Hands the simulation the values in force: as many as it has parameters.
  void SetValues(Simulation& simulation, const ParameterValues& values) const;

  // The same program or the same game entry.
  bool operator==(const Runnable& other) const { return program_ == other.program_ && game_ == other.game_; }

 private:
  const ProgramEntry* program_ = nullptr;
  std::shared_ptr<const programs::GameEntry> game_;
  std::string ownStart_;
};

}  // namespace lattice
