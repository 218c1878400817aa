// SPDX-License-Identifier: MIT
#include "experiment/setup.hpp"

namespace lattice::experiment {
namespace {

constexpr ParameterInfo sideInfo{"L", 0, "lattice side", false, ParameterRole::setup};
constexpr ParameterInfo seedInfo{"seed", double(startSeed), "where the random numbers start", false,
                                 ParameterRole::setup};
constexpr ParameterInfo startInfo{"start", 0, "the layout of each Start", false, ParameterRole::setup};

}  // namespace

std::array<SetupParameter, 3> SetupParameters(const Runnable& program) {
  ParameterInfo side = sideInfo;
  side.value = program.OwnSide();
  return {SetupParameter{side, smallestSide, largestSide},
          SetupParameter{seedInfo, 1, largestSeed},
          SetupParameter{startInfo, 0, 0, false}};
}

const ParameterInfo* FindParameter(const Runnable& program, std::string_view name) {
  if (const int index = program.ParameterIndex(name); index >= 0) return &program.Parameters()[std::size_t(index)];
  for (const ParameterInfo* info : {&sideInfo, &seedInfo, &startInfo}) {
    if (info->name == name) return info;
  }
  return nullptr;
}

}  // namespace lattice::experiment
