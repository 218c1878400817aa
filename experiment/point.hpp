// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "experiment/run.hpp"

namespace lattice::experiment {

// The simulation of one point of a plan, as every front end makes it: the
// program at the point's values and side, talking to `host`, seeded with
// `seed` at every Start, laid out by the plan's start rule and sweeping on
// the plan's lattice threads. No Start is clicked yet.
std::unique_ptr<Simulation> PointSimulation(const Plan& plan, const Point& point, std::int32_t seed, Host& host);

// Makes the plan's moments that have come by the state of (start, sweep)
// (Plan::MomentsBy), after the `made` ones already made: each change goes
// into `values`, the values in force, and the simulation takes them when
// they differ from what was in force (a change to the value in force changes
// nothing, not even the tables). Between two sweeps, or before a Start's
// layout. Returns how many moments have been made now.
std::size_t MakeMoments(const Plan& plan, std::int64_t start, std::int64_t sweep, std::size_t made,
                        ParameterValues& values, Simulation& simulation);

}  // namespace lattice::experiment
