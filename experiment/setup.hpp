// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "experiment/run.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// A setting that every program's run has beside the program's own
// parameters, set up at each Start: the lattice side L, the seed and the
// layout (start). Each is a parameter with the setup role; L and the seed
// are whole numbers from `least` to `most` (the layout is a text, "own"
// unless set, with no bounds). The one place their bounds and own values
// are said, for every front end.
struct SetupParameter {
  ParameterInfo info;  // value: the program's own (the layout's: none, "own")
  std::int64_t least = 0, most = 0;
  bool whole = true;   // false for the layout
};

// L, seed and start as `program` has them.
std::array<SetupParameter, 3> SetupParameters(const Runnable& program);

// What `start` means for `program`, in one text for every front end that
// lists it: what own lays out for it (the program's layout, a game's
// random one, or the rule a preset starts from), then every other rule.
std::string StartMeaning(const Runnable& program);

// The parameter called `name`: one of the program's, or L, seed or start
// (whose own values SetupParameters says); nullptr when there is none.
const ParameterInfo* FindParameter(const Runnable& program, std::string_view name);

}  // namespace lattice::experiment
