// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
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

// Makes the plan's lattice events of (start, sweep) after the `made` ones
// already made or passed over, and passes over those of earlier moments
// that were never reached (a Start that `until` ended before them): an edit
// sets its sites, the branch reseeds with `seed`, the replicate's own.
// Between two sweeps, or just after a Start's layout (sweep 1). Calls
// `madeEvent` with each event made, in order. Returns how many events have
// been made or passed over now.
std::size_t MakeEvents(const Plan& plan, std::int64_t start, std::int64_t sweep, std::size_t made,
                       std::int32_t seed, Simulation& simulation,
                       const std::function<void(const LatticeEvent&)>& madeEvent = {});

}  // namespace lattice::experiment
