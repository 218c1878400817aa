#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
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

// One replicate's run, ended: its simulation (for the final lattice and
// view), its census when one was asked for, and whether its snapshots were
// all written.
struct ReplicateResult {
  std::unique_ptr<Host> host;
  std::unique_ptr<Simulation> simulation;
  Census census;
  QString failure;  // empty, or why a snapshot could not be written
};

// Runs replicate `index` (seed options.seed + index) as lattice-run does:
// Start, each next Start (then Exit) at the top of the pass after
// options.sweeps sweeps. Adds each sweep made to `sweepsDone`.
ReplicateResult RunReplicate(const RunOptions& options, int index, bool keepCensus,
                             std::atomic<std::int64_t>& sweepsDone);

// The view image of a simulation, as its window shows it.
QImage ViewImageOf(const Simulation& simulation);
// The whole lattice, one pixel per site (x = i, y = j), in the palette's colours.
QImage LatticeImageOf(const Simulation& simulation);

// The name of a snapshot: PROGRAM[-rREPLICATE][-kSTART]-sSWEEP.png, the
// numbers zero-padded so that the names sort in the order of the film.
QString SnapshotName(const RunOptions& options, int replicate, std::int64_t start,
                     std::int64_t sweep);

}  // namespace lattice
