// SPDX-License-Identifier: MIT
#include "experiment/point.hpp"

namespace lattice::experiment {

// Sets up the simulation of a plan's point and carries out the plan's scheduled changes on it
// between sweeps. PointSimulation comes first; MakeMoments and MakeEvents then act on what it
// returned. Neither of these keeps state: the caller hands the returned count back as `made`, so
// the plan's lists are walked forward once.
std::unique_ptr<Simulation> PointSimulation(const Plan& plan, const Point& point, std::int32_t seed, Host& host) {
  auto simulation = plan.program.Create(host, point.settings);
  // Replicates that branch share the first one's past, and reseed with
  // their own at the branch.
  simulation->SetSeed(plan.branched ? plan.seed : seed);
  simulation->SetStartRule(plan.start);
  simulation->SetLatticeThreads(plan.latticeThreads);
  return simulation;
}

std::size_t MakeMoments(const Plan& plan, std::int64_t start, std::int64_t sweep, std::size_t made,
                        ParameterValues& values, Simulation& simulation) {
  const std::size_t by = plan.MomentsBy(start, sweep, made);
  if (by == made) return made;
  const ParameterValues before = values;
  for (std::size_t m = made; m < by; ++m) {
    for (const auto& [parameter, value] : plan.moments[m].changes) values[std::size_t(parameter)] = value;
  }
  // Compared once after the whole batch: moments that take a value from 0.1 to 0.2 and back within
  // one call reach no SetValues.
  if (values != before) plan.program.SetValues(simulation, values);
  return by;
}

std::size_t MakeEvents(const Plan& plan, std::int64_t start, std::int64_t sweep, std::size_t made,
                       std::int32_t seed, Simulation& simulation,
                       const std::function<void(const LatticeEvent&)>& madeEvent) {
  while (made < plan.events.size()) {
    const LatticeEvent& event = plan.events[made];
    if (event.start > start || (event.start == start && event.sweep > sweep)) break;
    // Counted before the test below, so an event whose moment was missed is not met again.
    ++made;
    if (event.start != start || event.sweep != sweep) continue;
    if (event.branch) {
      simulation.Reseed(seed);
    } else {
      simulation.SetSites(EditSites(event.edit, simulation.LatticeSide()), event.code);
    }
    if (madeEvent) madeEvent(event);
  }
  return made;
}

}  // namespace lattice::experiment
