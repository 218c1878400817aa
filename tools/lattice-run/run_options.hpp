// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame_constants.hpp"
#include "experiment/run.hpp"
#include "experiment/simulation_state.hpp"
#include "programs/program_entry.hpp"

namespace lattice {

// What one lattice-run invocation asks for, checked and complete: the
// experiment's plan (program, grid, replicates, sweeps, ...), made by
// experiment::Validate from the run's description, and the files.
struct RunOptions : experiment::Plan {
  std::int64_t every = 0;   // snapshot period in sweeps; 0 for none
  // Paths, byte for byte as given; empty: not asked for.
  std::string snapshots;    // the folder of the snapshots
  std::string dump, png, latticePng, census, plot, table, summary;
  std::string plotY;        // the quantity a summary chart shows; empty: the densities
  std::vector<std::string> commandLine;  // as given, for the sidecars
  std::string saveRun;  // --save-run: write the description there and run nothing
  // --checkpoint: the run's checkpoint, kept every checkpointSweeps sweeps
  // or, when it is above 0, every checkpointSeconds seconds.
  std::string checkpoint;
  std::int64_t checkpointSweeps = 0;
  double checkpointSeconds = 300;
  // --from-state: the simulation a state file holds (saved by Python or the
  // lab), carried on from its sweep to the Start's `sweeps`, its own sweep
  // plus --sweeps.
  std::optional<experiment::SimulationState> fromState;
  std::string fromStatePath, fromStateSha256;
};

// The outcome of parsing: options to run, or an exit status (0 after --help
// or --list, 2 after bad use, its message already written to err).
struct ParsedOptions {
  std::optional<RunOptions> options;
  int status = 0;
};

// `arguments` are the command line's words after the program's own name, as
// the bytes the shell passed (a path need not be valid UTF-8).
ParsedOptions ParseRunOptions(const std::vector<std::string>& arguments, std::ostream& out,
                              std::ostream& err);

}  // namespace lattice
