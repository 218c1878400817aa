// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace lattice::experiment {

// What is wrong with something a user gave, said once for every front end:
// `field` names where it is in the run description's own vocabulary (its
// JSON path: "sweeps", "parameters.K", "schedule[2].value",
// "game.payoffs[1][0]"), and `problem` says what is wrong as the end of a
// sentence ("must be from 1 to 9223372036854775806"). Each front end opens
// the message with its own spelling of the field (lattice-run's option, a
// Python keyword, the lab's field) at its own edge.
struct Problem {
  std::string field;
  std::string problem;
  bool operator==(const Problem&) const = default;
};

using Problems = std::vector<Problem>;

}  // namespace lattice::experiment
