#pragma once

// The one table of the suite's programs. Each program is a struct of
// compile-time constants (name, caption, window, frame constants, model and
// its parameters); Programs lists them all. The entry points, lattice-run, the
// tests and the CMake target list all come from here: CMake reads the
// `name = "..."` lines below, so keep one per program, spelled this way.

#include <memory>
#include <span>
#include <string_view>
#include <tuple>

#include "frame/frame_constants.hpp"
#include "frame/program_entry.hpp"
#include "frame/simulation.hpp"
#include "models/coordination_game/coordination_game.hpp"

namespace lattice::programs {

struct CoordgameA {
  static constexpr std::string_view name = "coordgame-a";
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.5,  K=0.2";
  static constexpr std::string_view summary =
      "coordination game, S = -0.5, K = 0.2, random start";
  static constexpr FrameConstants frame{600, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  static constexpr CoordinationParameters parameters{-0.5, 5.0, CoordinationStart::lowestBit};
};

struct CoordgameB {
  static constexpr std::string_view name = "coordgame-b";
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.4,  K=0.23,    D dominance in "
      "the initial state";
  static constexpr std::string_view summary =
      "coordination game, S = -0.4, K = 0.23, start with about 1 % C";
  static constexpr FrameConstants frame{420, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  // beta is the double nearest 1/0.23.
  static constexpr CoordinationParameters parameters{-0.4, 4.3478260869565215,
                                                     CoordinationStart::mostlyD};
};

struct CoordgameC {
  static constexpr std::string_view name = "coordgame-c";
  static constexpr std::string_view caption =
      "Coordination game with Glauber dynamics for T=0.5,  S=-0.4,  K=0.2";
  static constexpr std::string_view summary =
      "coordination game, S = -0.4, K = 0.2, random start";
  static constexpr FrameConstants frame{600, 200, 4, 1000, 1000, PayoffSetUp::onRunLoopEntry};
  static constexpr WindowLayout window{1000, 746, 917, {32, 88, 144}};
  using Model = CoordinationGame;
  static constexpr CoordinationParameters parameters{-0.4, 5.0, CoordinationStart::lowestBit};
};

using Programs = std::tuple<CoordgameA, CoordgameB, CoordgameC>;

// True when some program of Programs has this name.
template <class... P>
constexpr bool HasProgramIn(std::string_view name, std::tuple<P...>*) {
  return ((P::name == name) || ...);
}
constexpr bool HasProgram(std::string_view name) {
  return HasProgramIn(name, static_cast<Programs*>(nullptr));
}

std::span<const ProgramEntry> Catalog();
// nullptr when no program has that name.
const ProgramEntry* FindProgram(std::string_view name);
// The names, separated by ", ", for messages.
std::string_view ProgramNames();

}  // namespace lattice::programs
