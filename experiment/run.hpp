// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/edits.hpp"
#include "experiment/grid.hpp"
#include "experiment/observables.hpp"
#include "frame/frame_constants.hpp"
#include "frame/host.hpp"
#include "frame/simulation.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// When a replicate's Start may end before its sweeps are done.
enum class Until {
  never,
  uniform,  // every site holds one code
  frozen,   // no site can change under the rule (strict improvement only)
};

// The bounds every front end holds a plan to.
inline constexpr std::int32_t largestSeed = 2147483646;  // seeds run from 1; 0 would make every draw 0
inline constexpr std::int64_t mostStarts = 1000000000;
inline constexpr int mostReplicates = 100000;
inline constexpr int mostLatticeThreads = 64;

struct RunDescription;
class Checkpointer;
struct Resumption;

// What one run of an experiment does, whatever writes its results: the
// program or game that runs, its grid of points, and at every point `replicates` replicates
// with seeds seed, seed + 1, ...; each Start clicked `starts` times, the next
// after `sweeps` sweeps (or when `until` holds), as a user would; and the
// schedule of live changes. Made by Validate from a RunDescription
// (experiment/run_description.hpp), which it keeps for the sidecars.
struct Plan {
  Runnable program;  // a program or a game
  Grid grid;
  std::int64_t sweeps = 100;      // before each next click
  std::int64_t starts = 1;        // Start clicks
  std::int32_t seed = startSeed;  // of the first replicate; replicate r has seed + r
  int replicates = 1;
  int jobs = 1;                   // replicates running at once
  int latticeThreads = 1;         // threads each one sweeps on
  std::int64_t recordEvery = 1;   // observations every K sweeps (sweep 0 always)
  std::int64_t burnIn = 0;        // sweeps left out of the summary's time averages
  Until until = Until::never;
  StartRule start;  // of every Start
  // This run does shard `shardIndex` of `shardCount`: the tasks k (point-major,
  // replicate within point) with k mod shardCount = shardIndex.
  std::size_t shardIndex = 0;
  std::size_t shardCount = 1;

  // The schedule, as the distinct moments at which it changes something, in
  // order: before sweep `sweep` of Start `start` (a sweep of 1 meaning at
  // the Start itself), parameter `changes[k].first` (its index in the
  // program's list) takes `changes[k].second`, in the order given.
  struct Moment {
    std::int64_t start = 1, sweep = 1;
    std::vector<std::pair<int, double>> changes;
  };
  std::vector<Moment> moments;
  // The schedule's edits and branch, in the order of their moments (those
  // of one moment as listed). With a branch every replicate draws from the
  // first one's seed until it.
  std::vector<LatticeEvent> events;
  bool branched = false;
  std::shared_ptr<const RunDescription> description;

  // How many moments have come by the time the state of (start, sweep) is
  // made: the layout of a Start (sweep 0) under the values of its sweep 1.
  // `from`, a count known to have come already, saves a run its rescans.
  std::size_t MomentsBy(std::int64_t start, std::int64_t sweep, std::size_t from = 0) const {
    const std::int64_t at = sweep < 1 ? 1 : sweep;
    std::size_t count = from;
    while (count < moments.size() &&
           (moments[count].start < start || (moments[count].start == start && moments[count].sweep <= at))) {
      ++count;
    }
    return count;
  }
  // The values in force at `point` once the first `count` moments have come.
  ParameterValues ValuesAt(const Point& point, std::size_t count) const {
    ParameterValues values = point.settings.values;
    for (std::size_t m = 0; m < count; ++m) {
      for (const auto& [parameter, value] : moments[m].changes) values[std::size_t(parameter)] = value;
    }
    return values;
  }

  std::size_t TaskCount() const { return grid.PointCount() * std::size_t(replicates); }
  // The tasks of this shard, and the m-th of them.
  std::size_t ShardTaskCount() const {
    const std::size_t all = TaskCount();
    return all > shardIndex ? (all - shardIndex + shardCount - 1) / shardCount : 0;
  }
  std::size_t ShardTask(std::size_t m) const { return shardIndex + m * shardCount; }
  // Shares the threads of this shard, `asked` or every usable core
  // (UsableCores) when it is 0, between replicates and lattices: each
  // replicate sweeps on latticeThreads of them (no more than there are, nor
  // than the cores), and as many replicates run at once as that leaves room
  // for (one at least, no more than the shard has tasks); where the
  // lattices sweeping at once would need more cores than there are, on
  // fewer threads each. Never more threads than asked in all.
  void ShareThreads(int asked);
};

// A simulation's state as the pictures and dumps need it, copied out.
struct LatticeSnapshot {
  int side = 0;
  std::vector<std::int16_t> codes;  // the code of (i, j) at i * side + j
  int pixelSide = 0;
  std::vector<std::uint32_t> pixels;  // the view image, 0xFFRRGGBB row after row
  Palette palette{};
  static LatticeSnapshot Of(const Simulation& simulation);
};

// One recorded sweep of a replicate.
struct Record {
  std::int64_t start = 0;
  std::int64_t sweep = 0;
  std::size_t moments = 0;           // of the plan's schedule that had come (MomentsBy)
  std::vector<std::int64_t> counts;  // in a census
  Observation observation;           // in an observation
};

// What a front end does with one task's records, on the thread that runs
// the task, as they are made: the census (every Start and sweep) and the
// observations (every recordEvery-th sweep and the early stops). Each call
// returns an empty string to go on, or why the run must stop. The sink is
// handed on in the task's outcome, so what it kept reaches `take` in task
// order; whatever it writes before then must wait unless `Turn` of its
// task says every earlier task has been taken.
class TaskSink {
 public:
  virtual ~TaskSink() = default;
  virtual std::string Census(const Record&) { return {}; }
  virtual std::string Observed(const Record&) { return {}; }
};

// What one ended task (a replicate at a point) hands on.
struct TaskOutcome {
  std::size_t point = 0;
  int replicate = 0;
  std::int32_t seed = 0;
  std::vector<std::int64_t> stops;   // the sweep at which each Start stopped early
  std::vector<std::int64_t> counts;  // at the end
  std::uint64_t draws = 0;  // made by the task, in 64 bits
  std::uint64_t updates = 0;
  int latticeThreads = 1;  // its sweeps ran on
  std::unique_ptr<TaskSink> sink;  // the one the hooks made for it, if any
  // The final state of the task, kept only when asked for: a copy, since
  // the simulation ends with its task.
  std::shared_ptr<const LatticeSnapshot> snapshot;
  // Every record handed to the sink, as a log (experiment/checkpoint.hpp),
  // kept only in a run that keeps checkpoints.
  std::string records;
};

// Whether the task of a given index in the shard has its turn: every
// earlier task has been taken.
using Turn = std::function<bool()>;

// What the run keeps of each task besides its outcome's totals.
struct Hooks {
  bool keepCensus = false;
  bool keepObservations = false;
  bool keepFirstSnapshot = false;  // task 0's final state stays in its outcome
  // Makes the sink of a task (its outcome holds the point, replicate and
  // seed); needed when a census or observations are kept.
  std::function<std::unique_ptr<TaskSink>(const TaskOutcome&, Turn)> sink;
  // Writes one snapshot; returns an empty string, or why it failed. Empty
  // function: no snapshots.
  std::function<std::string(const Simulation&, int replicate, std::int64_t start,
                            std::int64_t sweep)>
      snapshot;
  std::int64_t snapshotEvery = 0;
  // A run that keeps checkpoints asks this one when to take them and hands
  // it what it took; a resumed run takes up where `resumption` says.
  Checkpointer* checkpointer = nullptr;
  const Resumption* resumption = nullptr;
};

// Runs every task of the plan's shard (point-major, replicate within point) on
// plan.jobs threads, and hands each outcome to `take` in that order, one at a
// time, whatever thread made it. `take` returns an empty string to go on, or
// why the run must stop; a failing sink or snapshot stops it too. On a stop
// the tasks under way end at the top of their next pass and no further one
// begins. At most plan.jobs tasks are running or waiting for their turn at
// any moment, so memory grows with the jobs, never with the tasks; the
// records go to the sinks as they are made, so it need not grow with the
// sweeps either. `progress` is called every 50 ms on the calling thread
// while the tasks run; it returns an empty string to go on, or why the run
// must stop (an interrupt, say). Returns the reason of the stop, or an empty
// string when every task was taken.
std::string RunTasks(const Plan& plan, const Hooks& hooks,
                     const std::function<std::string(TaskOutcome&)>& take,
                     std::atomic<std::int64_t>& sweepsDone, const std::function<std::string()>& progress);

}  // namespace lattice::experiment
