// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "frame/simulation.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// What is measured on a lattice at a recorded sweep, exactly from its codes.
struct Observation {
  std::vector<double> densities;  // the share of sites holding each code
  double interface = 0;           // the share of the neighbourhood's bonds whose ends differ
  double payoff = 0;              // the mean payoff per site, with the model's own payoffs
  double checkerboard = 0;        // hawks on even (i + j) minus hawks on odd, each as a share
};

// The observables of the simulation's lattice as it stands. The pair counts
// are whole numbers and the payoff one sum of their products, so the result
// does not depend on the order of the sites.
// The seven programs' lattices: four neighbours, no self-interaction.
Observation Observe(const Simulation& simulation);
// What `program` plays on: a game's bonds are its neighbourhood's, each
// once (Moore's 8 neighbours make 4 bonds a site, the honeycomb's 3 make
// 1.5), and with self-interaction a site's payoff has its game against
// itself too; a program's are the four neighbours', as Observe(simulation).
Observation Observe(const Simulation& simulation, const Runnable& program);

// True when every site holds the same code.
bool Uniform(const Simulation& simulation);

}  // namespace lattice::experiment
