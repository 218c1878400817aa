// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lattice::experiment {

// What is wrong with something a user gave, said once for every front end:
// `field` names where it is in the run description's own vocabulary (its
// JSON path: "sweeps", "parameters.K", "schedule[2]", "game.payoffs[1][0]"),
// and `problem` says what is wrong as the end of a sentence ("must be from 1
// to 9223372036854775806"). Each front end opens the message with its own
// spelling of the field (lattice-run's option, a Python keyword, the lab's
// field) at its own edge. A problem that concerns more than its field opens
// with its own opening instead, naming the fields in braces ("{sweeps} 5 and
// {record_every} 10: ..."), up to its first ": "; braces after it are the
// user's text, left as they are.
struct Problem {
  std::string field;
  std::string problem;
  bool operator==(const Problem&) const = default;
};

using Problems = std::vector<Problem>;

// A front end's name for a field of the description ("--set K" for
// "parameters.K"); empty where a problem needs no opening (the program,
// which the problem names).
using Speller = std::function<std::string(std::string_view field)>;

// The message of `problem`, each field in it spelled by `spell`.
std::string MessageOf(const Problem& problem, const Speller& spell);

// The top of a field's path: "parameters" of "parameters.K", "schedule" of
// "schedule[2]".
std::string_view FieldHead(std::string_view field);

}  // namespace lattice::experiment
