#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "tools/lattice-run/run_options.hpp"

namespace lattice {

// The census of one replicate: a row per Start and sweep (sweep 0 being the
// Start's initial state), with the count of every strategy code.
struct Census {
  int strategies = 0;
  std::vector<std::int64_t> start, sweep;  // per row
  std::vector<std::int64_t> counts;        // rows x strategies
  std::size_t Rows() const { return start.size(); }
};

// What one ended replicate hands on: its census when one was asked for, its
// final counts and draws, and its simulation when the caller keeps it (for
// the final lattice and view).
struct ReplicateOutcome {
  int index = 0;
  std::int32_t seed = 0;
  Census census;
  std::vector<std::int64_t> counts;
  std::uint32_t draws = 0;
  std::uint64_t updates = 0;
  std::unique_ptr<Host> host;
  std::unique_ptr<Simulation> simulation;  // kept only when asked for
};

// What the runner asks of each replicate besides its run.
struct ReplicateHooks {
  bool keepCensus = false;
  bool keepFirstSimulation = false;  // replicate 0's simulation stays in its outcome
  // Writes one snapshot; returns an empty string, or why it failed. Empty
  // function: no snapshots.
  std::function<std::string(const Simulation&, int replicate, std::int64_t start,
                            std::int64_t sweep)>
      snapshot;
};

// Runs replicates 0 .. options.replicates - 1 (replicate r with seed
// options.seed + r) on options.jobs threads, and hands each outcome to
// `take` in replicate order, one at a time, whatever thread made it. `take`
// returns an empty string to go on, or why the run must stop; a failing
// snapshot stops it too. On a stop the replicates under way end at the top of
// their next pass and no further one begins. At most options.jobs replicates
// are running or waiting for their turn at any moment, so memory grows with
// the jobs, never with the replicates. `progress` is called every 50 ms on
// the calling thread while the replicates run. Returns the reason of the
// stop, or an empty string when every replicate was taken.
std::string RunReplicates(const RunOptions& options, const ReplicateHooks& hooks,
                          const std::function<std::string(ReplicateOutcome&)>& take,
                          std::atomic<std::int64_t>& sweepsDone,
                          const std::function<void()>& progress);

// The view image of a simulation, as its window shows it.
QImage ViewImageOf(const Simulation& simulation);
// The whole lattice, one pixel per site (x = i, y = j), in the palette's colours.
QImage LatticeImageOf(const Simulation& simulation);

// The name of a snapshot: PROGRAM[-rREPLICATE][-kSTART]-sSWEEP.png, the
// numbers zero-padded so that the names sort in the order of the film.
std::string SnapshotName(const RunOptions& options, int replicate, std::int64_t start,
                         std::int64_t sweep);

}  // namespace lattice
