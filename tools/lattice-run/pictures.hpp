// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "experiment/run.hpp"
#include "frame/simulation.hpp"
#include "tools/lattice-run/image.hpp"

namespace lattice {

// The view image of a simulation, as its window shows it.
Image ViewImageOf(const Simulation& simulation);
// The same of a state copied out of a simulation.
Image ViewImageOf(const experiment::LatticeSnapshot& snapshot);
// The whole lattice, one pixel per site (x = i, y = j), in the palette's colours.
Image LatticeImageOf(const experiment::LatticeSnapshot& snapshot);

// The name of a snapshot: PROGRAM[-rREPLICATE][-kSTART]-sSWEEP.png, the
// numbers zero-padded so that the names sort in the order of the film: the
// sweep to six digits, or to the digits of `sweeps` (the run's) beyond that.
std::string SnapshotName(std::string_view program, int replicates, std::int64_t starts, int replicate,
                         std::int64_t start, std::int64_t sweep, std::int64_t sweeps);

}  // namespace lattice
