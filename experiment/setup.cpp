// SPDX-License-Identifier: MIT
#include "experiment/setup.hpp"

namespace lattice::experiment {
namespace {

// Describes the three settings that accompany a program's own parameters: the side, the seed and
// the layout of a Start. The constants hold what is the same for every program. SetupParameters
// copies them and adds the bounds and the program's own side, while StartMeaning builds the help
// text for the layout from the program's strategies. FindParameter searches the program's
// parameters first and these three after.
constexpr ParameterInfo sideInfo{"L", 0, "lattice side", false, ParameterRole::setup};
constexpr ParameterInfo seedInfo{"seed", double(startSeed), "where the random numbers start", false,
                                 ParameterRole::setup};
constexpr ParameterInfo startInfo{"start", 0, "the layout of each Start", false, ParameterRole::setup};

}  // namespace

std::array<SetupParameter, 3> SetupParameters(const Runnable& program) {
  // Works on a copy, because sideInfo is shared by every program and its value of 0 is only a
  // placeholder for OwnSide.
  ParameterInfo side = sideInfo;
  side.value = program.OwnSide();
  return {SetupParameter{side, smallestSide, largestSide},
          SetupParameter{seedInfo, 1, largestSeed},
          SetupParameter{startInfo, 0, 0, false}};
}

std::string StartMeaning(const Runnable& program) {
  std::string strategies;
  for (int k = 0; k < program.StrategyCount(); ++k) strategies += (k ? ", " : "") + std::string(program.StrategyName(k));
  // Codes 0 and 1 are both read here, so the program must have at least two strategies.
  const std::string first(program.StrategyName(0)), second(program.StrategyName(1));
  std::string own;
  if (program.Program()) {
    own = "the program's";
  } else if (program.OwnStart().rfind("point:", 0) == 0) {
    own = program.OwnStart() + ": one " + program.OwnStart().substr(6) + " at the centre (L/2, L/2), the rest " + first;
  } else if (!program.OwnStart().empty()) {
    own = program.OwnStart();
  } else {
    own = "each site one of the " + std::to_string(program.StrategyCount()) + " strategies at random, one draw a site";
  }
  return std::string(startInfo.meaning) + ": own (" + own + "), all:STRATEGY (every site one strategy: " + strategies +
         ", by name or first word, or by code from 0), or random:FRACTION (each site " + second +
         " with that probability, else " + first +
         "), a shape of one strategy on the first (point:S, disc:RADIUS:S, stripe:WIDTH:horizontal:S or "
         "vertical, each with :BACKGROUND for another), or file:PATH (a --dump, an .npy or a --lattice-png)";
}

const ParameterInfo* FindParameter(const Runnable& program, std::string_view name) {
  if (const int index = program.ParameterIndex(name); index >= 0) return &program.Parameters()[std::size_t(index)];
  // These pointers are to constants that outlive the call, but the value behind L is 0 here, not
  // the program's own side.
  for (const ParameterInfo* info : {&sideInfo, &seedInfo, &startInfo}) {
    if (info->name == name) return info;
  }
  return nullptr;
}

}  // namespace lattice::experiment
