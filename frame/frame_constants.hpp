// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace lattice {

// Every Start seeds the random table with this value.
inline constexpr std::int32_t startSeed = 2593;
// A run ends by itself after this many passes, sweeping or paused.
inline constexpr std::int32_t passLimit = 500000;

// Where the model fills its payoff table: in the start sequence, before the
// lattice is laid out, or on entry to the run loop, after the settle sleep.
enum class PayoffSetUp { inStartRun, onRunLoopEntry };

// The frame's constants of one program; sleeps in milliseconds, 0 for none.
struct FrameConstants {
  int latticeSide;
  int viewSide;
  int cellPixels;
  int pauseSleep;
  int settleSleep;
  PayoffSetUp payoffSetUp;
};

// The window of one program: client size, the left edge of the three buttons
// and their tops (Start, StopContinue, Exit).
struct WindowLayout {
  int clientWidth;
  int clientHeight;
  int buttonLeft;
  std::array<int, 3> buttonTops;
};

}  // namespace lattice
