// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "frame/simulation.hpp"

namespace lattice::experiment {

// What is measured on a lattice at a recorded sweep, exactly from its codes.
struct Observation {
  std::vector<double> densities;  // the share of sites holding each code
  double interface = 0;           // the share of nearest-neighbour pairs that differ
  double payoff = 0;              // the mean payoff per site, with the model's own payoffs
  double checkerboard = 0;        // hawks on even (i + j) minus hawks on odd, each as a share
};

// The observables of the simulation's lattice as it stands. The pair counts
// are whole numbers and the payoff one sum of their products, so the result
// does not depend on the order of the sites.
Observation Observe(const Simulation& simulation);

// True when every site holds the same code.
bool Uniform(const Simulation& simulation);

}  // namespace lattice::experiment
