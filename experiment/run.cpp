// SPDX-License-Identifier: MIT
#include "experiment/run.hpp"

#include "experiment/checkpoint.hpp"
#include "experiment/cores.hpp"
#include "experiment/point.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace lattice::experiment {
namespace {

// What the tasks of one run share: the first reason to stop.
class StopSignal {
 public:
  void Stop(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (reason_.empty()) reason_ = why.empty() ? "stopped" : why;
    stopped_.store(true, std::memory_order_release);
  }
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
  std::string Reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  mutable std::mutex mutex_;
  std::string reason_;
  std::atomic<bool> stopped_{false};
};

// Where the tasks of a run that keeps checkpoints wait while one is
// written: each at the top of its next pass, its state handed in, until the
// checkpoint is written. Guarded by the run's own mutex, so that no outcome
// is taken meanwhile.
class CheckpointGate {
 public:
  explicit CheckpointGate(std::mutex& mutex) : mutex_(mutex) {}
  std::atomic<bool> wanted{false};
  std::map<std::size_t, SavedTask> paused;  // by index in the shard
  std::size_t active = 0;                   // tasks begun whose outcomes are not in yet
  std::uint64_t generation = 0;             // checkpoints written
  std::condition_variable changed;

  void Pause(SavedTask task) {
    std::unique_lock lock(mutex_);
    if (!wanted.load(std::memory_order_acquire)) return;
    const std::uint64_t before = generation;
    paused.emplace(task.index, std::move(task));
    changed.notify_all();
    changed.wait(lock, [&] { return generation != before; });
  }

 private:
  std::mutex& mutex_;
};

// Clicks as a user would: Start once per run, each next Start (or, after the
// last run, Exit) at the top of the pass that follows `sweeps` sweeps, or
// earlier when the plan's `until` holds there. Never pauses and never
// sleeps. Records the census, the observations and the snapshots, and ends
// the run at the next pass once the run as a whole must stop.
class TaskHost final : public Host {
 public:
  TaskHost(const Plan& plan, const Hooks& hooks, TaskOutcome& outcome,
           std::atomic<std::int64_t>& sweepsDone, StopSignal& stop, const Point& point,
           CheckpointGate* gate, std::size_t index)
      : plan_(plan),
        hooks_(hooks),
        outcome_(outcome),
        sweepsDone_(sweepsDone),
        stop_(stop),
        values_(point.settings.values),
        gate_(gate),
        index_(index) {}

  // Takes up a saved task where it stood. The edits and the branch of the
  // moments it has passed are passed over by MakeEvents itself; those of
  // the moment it stands at take no draw and set what they set, so making
  // them again changes nothing.
  void Resume(const SavedTask& task, const Point& point) {
    startsMade_ = task.state.start;
    momentsMade_ = task.moments;
    values_ = plan_.ValuesAt(point, task.moments);
    outcome_.stops = task.stops;
  }

  void Attach(Simulation& simulation) {
    simulation_ = &simulation;
    census_.counts.assign(std::size_t(simulation.StrategyCount()), 0);
  }

  // Clicks Start for the next run; false once every Start has been clicked.
  bool StartNext() {
    FinishStart();
    if (startsMade_ >= plan_.starts || stop_.Stopped()) return false;
    ++startsMade_;
    Reach(startsMade_, 0);
    simulation_->StartClick();
    return true;
  }

  void ProcessMessages() override {
    if (stop_.Stopped()) {
      simulation_->ExitClick();
      return;
    }
    // A checkpoint's state of this task is the one at the top of a pass,
    // before anything the pass does: a resumed task begins with this pass.
    if (gate_ && gate_->wanted.load(std::memory_order_acquire)) {
      Pause();
      if (stop_.Stopped()) {
        simulation_->ExitClick();
        return;
      }
    }
    const std::int64_t swept = simulation_->PassCounter - 1;
    // The next sweep's values first: whether the lattice is frozen depends
    // on the rule that the next sweep would follow.
    Reach(startsMade_, swept + 1);
    if (plan_.until != Until::never && swept <= plan_.sweeps && Holds()) {
      outcome_.stops.push_back(swept);
      // Recorded as made: under the values before this pass's changes.
      if (hooks_.keepObservations && swept % plan_.recordEvery != 0) {
        Observe(swept, plan_.MomentsBy(startsMade_, swept));
      }
    } else if (swept != plan_.sweeps) {
      // The lattice's events after the test of `until`: a Start that ends
      // here never reaches them.
      MakeEvents(startsMade_, swept + 1);
      return;
    }
    if (!StartNext()) simulation_->ExitClick();
  }
  void Sleep(int) override {}
  void ShowView(ViewMoment moment) override {
    if (moment == ViewMoment::laidOut) {
      MakeEvents(startsMade_, 1);
      Record(0);
    }
    if (moment == ViewMoment::swept) {
      sweepsDone_.fetch_add(1, std::memory_order_relaxed);
      Record(simulation_->PassCounter);
    }
  }

 private:
  void Pause() {
    SavedTask task;
    task.index = index_;
    // Only a program's state is kept (a run of a game keeps no checkpoints).
    task.state = StateOf(*simulation_, plan_.program, values_, startsMade_,
                         simulation_->PassCounter - 1);
    task.moments = momentsMade_;
    task.stops = outcome_.stops;
    task.records = outcome_.records;
    gate_->Pause(std::move(task));
  }

  bool Holds() const {
    return plan_.until == Until::uniform ? Uniform(*simulation_) : simulation_->Frozen();
  }

  // Makes the schedule's changes that have come by the state of (start,
  // sweep): between two sweeps, or before a Start's layout.
  void Reach(std::int64_t start, std::int64_t sweep) {
    momentsMade_ = MakeMoments(plan_, start, sweep, momentsMade_, values_, *simulation_);
  }

  // Makes the schedule's edits and branch of (start, sweep), and passes over
  // those of earlier moments that were never reached (a Start that `until`
  // ended before them).
  void MakeEvents(std::int64_t start, std::int64_t sweep) {
    eventsMade_ = experiment::MakeEvents(plan_, start, sweep, eventsMade_, outcome_.seed, *simulation_);
  }

  // After a Start's last sweep, before the next Start or the end: its
  // events after that sweep, and its changes there, once the Start has made
  // every sweep (`until` may have ended it sooner).
  void FinishStart() {
    if (startsMade_ == 0 || finished_ == startsMade_ || stop_.Stopped()) return;
    finished_ = startsMade_;
    if (simulation_->PassCounter - 1 != plan_.sweeps) return;
    Reach(startsMade_, plan_.sweeps + 1);
    MakeEvents(startsMade_, plan_.sweeps + 1);
  }

  void Observe(std::int64_t sweep, std::size_t moments) {
    const experiment::Record record{startsMade_, sweep, moments, {}, experiment::Observe(*simulation_, plan_.program)};
    if (gate_) LogObserved(outcome_.records, record);
    Hand(outcome_.sink->Observed(record));
  }

  // A sink's failure stops the run, at this task's next pass as at every
  // other's.
  void Hand(const std::string& failure) {
    if (!failure.empty()) stop_.Stop(failure);
  }

  void Record(std::int64_t sweep) {
    if (stop_.Stopped()) return;
    if (hooks_.keepCensus) {
      census_.start = startsMade_;
      census_.sweep = sweep;
      census_.moments = momentsMade_;
      simulation_->CountCodes(census_.counts);
      if (gate_) LogCensus(outcome_.records, census_);
      Hand(outcome_.sink->Census(census_));
    }
    if (hooks_.keepObservations && sweep % plan_.recordEvery == 0) Observe(sweep, momentsMade_);
    if (hooks_.snapshot && sweep % hooks_.snapshotEvery == 0 && !stop_.Stopped()) {
      const std::string failure = hooks_.snapshot(*simulation_, outcome_.replicate, startsMade_, sweep);
      if (!failure.empty()) stop_.Stop(failure);
    }
  }

  const Plan& plan_;
  const Hooks& hooks_;
  TaskOutcome& outcome_;
  std::atomic<std::int64_t>& sweepsDone_;
  StopSignal& stop_;
  ParameterValues values_;  // in force
  std::int64_t startsMade_ = 0;
  std::size_t momentsMade_ = 0;
  std::size_t eventsMade_ = 0;
  std::int64_t finished_ = 0;  // the last Start whose end FinishStart has made
  experiment::Record census_;  // the census record, made again at every sweep
  Simulation* simulation_ = nullptr;
  CheckpointGate* gate_;  // when the run keeps checkpoints
  std::size_t index_;     // in the shard
};

TaskOutcome RunTask(const Plan& plan, const Hooks& hooks, std::size_t inShard,
                    std::atomic<std::int64_t>& sweepsDone, StopSignal& stop, Turn turn, CheckpointGate* gate) {
  const std::size_t index = plan.ShardTask(inShard);
  TaskOutcome outcome;
  outcome.point = index / std::size_t(plan.replicates);
  outcome.replicate = int(index % std::size_t(plan.replicates));
  outcome.seed = plan.seed + outcome.replicate;
  if (hooks.keepCensus || hooks.keepObservations) outcome.sink = hooks.sink(outcome, std::move(turn));
  // A task that a checkpoint saw begun: its sink is made again from its
  // records, and an ended one has nothing left to run.
  const SavedTask* saved = nullptr;
  if (hooks.resumption) {
    const auto found = hooks.resumption->tasks.find(inShard);
    if (found != hooks.resumption->tasks.end()) saved = &found->second;
  }
  if (saved) {
    outcome.records = saved->records;
    if (outcome.sink) {
      if (const std::string failure = Replay(saved->records, *outcome.sink); !failure.empty()) stop.Stop(failure);
    }
    if (saved->ended) {
      outcome.stops = saved->stops;
      outcome.counts = saved->counts;
      outcome.draws = saved->draws;
      outcome.updates = saved->updates;
      outcome.latticeThreads = saved->latticeThreads;
      return outcome;
    }
  }
  const Point point = plan.grid.PointAt(outcome.point);
  TaskHost host(plan, hooks, outcome, sweepsDone, stop, point, gate, inShard);
  std::unique_ptr<Simulation> simulation;
  if (saved) {
    simulation = SimulationOf(saved->state, host, plan.latticeThreads);
    host.Resume(*saved, point);
  } else {
    simulation = PointSimulation(plan, point, outcome.seed, host);
  }
  // A run within the windows' pass limit keeps it, and goes exactly as it
  // always went; a longer one ends by itself after its last sweep.
  simulation->SetPassLimit(std::max<std::int64_t>(passLimit, plan.sweeps));
  host.Attach(*simulation);
  if (saved) simulation->ContinueRun(saved->state.sweep + 1);
  // The first click runs every Start: each next one is clicked from inside
  // the run, at the top of the pass after `sweeps` sweeps. Only when that
  // pass would lie beyond the pass limit (sweeps = 500000, or more) does a
  // run end by itself, and the next Start is then clicked from idle, here.
  while (host.StartNext()) {
  }
  outcome.counts.assign(std::size_t(simulation->StrategyCount()), 0);
  simulation->CountCodes(outcome.counts);
  outcome.draws = simulation->DrawsMade();
  outcome.updates = simulation->UpdateCount();
  outcome.latticeThreads = simulation->LatticeThreads();
  if (hooks.keepFirstSnapshot && index == 0) {
    outcome.snapshot = std::make_shared<const LatticeSnapshot>(LatticeSnapshot::Of(*simulation));
  }
  return outcome;
}

}  // namespace

LatticeSnapshot LatticeSnapshot::Of(const Simulation& simulation) {
  LatticeSnapshot snapshot;
  snapshot.side = simulation.LatticeSide();
  const std::size_t sites = std::size_t(snapshot.side) * std::size_t(snapshot.side);
  snapshot.codes.assign(simulation.CodeData(), simulation.CodeData() + sites);
  snapshot.pixelSide = simulation.PixelSide();
  const std::uint32_t* pixels = simulation.ViewPixels();
  snapshot.pixels.assign(pixels, pixels + std::size_t(snapshot.pixelSide) * std::size_t(snapshot.pixelSide));
  snapshot.palette = simulation.ViewPalette();
  return snapshot;
}

void Plan::ShareThreads(int asked) {
  const int cores = UsableCores();
  const int threads = asked > 0 ? asked : cores;
  latticeThreads = std::max(1, std::min({latticeThreads, threads, cores}));
  // The lattices that sweep at once on teams of their own fit in the cores
  // together, or their teams shrink until they do, down to one thread each
  // (the same results on any number): a member without a core holds up its
  // whole team.
  for (;;) {
    jobs = int(std::max<std::size_t>(1, std::min(std::size_t(threads / latticeThreads), ShardTaskCount())));
    if (latticeThreads == 1 || jobs * latticeThreads <= cores) break;
    latticeThreads = std::max(1, cores / jobs);
  }
}

std::string RunTasks(const Plan& plan, const Hooks& hooks,
                     const std::function<std::string(TaskOutcome&)>& take,
                     std::atomic<std::int64_t>& sweepsDone, const std::function<std::string()>& progress) {
  StopSignal stop;
  std::mutex mutex;
  std::condition_variable room;  // a task may begin
  const std::size_t tasks = plan.ShardTaskCount();
  const std::size_t resumed = hooks.resumption ? hooks.resumption->taken : 0;
  std::size_t nextToStart = resumed;
  std::size_t nextToTake = resumed;
  // The same, for a sink asking whether its task's turn has come: set under
  // the mutex after each take, so a sink that reads its own index here sees
  // everything the earlier tasks' takes wrote.
  std::atomic<std::size_t> taken{resumed};
  CheckpointGate gate(mutex);
  std::map<std::size_t, TaskOutcome> waiting;  // ended, not yet taken: fewer than `jobs`
  const std::size_t window = std::size_t(plan.jobs);

  const auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex);
        // A task may begin only within `window` of the next one to be taken;
        // a slow task thus holds back at most window - 1 finished ones
        // instead of letting them pile up.
        room.wait(lock, [&] {
          return stop.Stopped() || nextToStart >= tasks || (!gate.wanted && nextToStart < nextToTake + window);
        });
        if (stop.Stopped() || nextToStart >= tasks) return;
        index = nextToStart++;
        ++gate.active;
      }
      Turn turn = [&taken, index] { return taken.load(std::memory_order_acquire) == index; };
      TaskOutcome outcome = RunTask(plan, hooks, index, sweepsDone, stop, std::move(turn),
                                    hooks.checkpointer ? &gate : nullptr);
      {
        std::lock_guard lock(mutex);
        --gate.active;
        gate.changed.notify_all();
        waiting.emplace(index, std::move(outcome));
        while (!stop.Stopped() && !waiting.empty() && waiting.begin()->first == nextToTake) {
          auto node = waiting.extract(waiting.begin());
          const std::string failure = take(node.mapped());
          if (!failure.empty()) stop.Stop(failure);
          taken.store(++nextToTake, std::memory_order_release);
        }
      }
      room.notify_all();
    }
  };

  // Workers count themselves out as they end; the calling thread shows
  // progress until none is left.
  std::atomic<int> running{plan.jobs};
  std::vector<std::thread> workers;
  for (int w = 0; w < plan.jobs; ++w) {
    workers.emplace_back([&] {
      work();
      running.fetch_sub(1, std::memory_order_release);
    });
  }
  while (running.load(std::memory_order_acquire) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 50 : 5));
    if (progress) {
      if (const std::string why = progress(); !why.empty()) stop.Stop(why);
    }
    if (hooks.checkpointer && !stop.Stopped() && hooks.checkpointer->Due(sweepsDone.load())) {
      std::unique_lock lock(mutex);
      gate.wanted.store(true, std::memory_order_release);
      gate.changed.wait(lock, [&] { return gate.paused.size() == gate.active; });
      std::map<std::size_t, SavedTask> begun = std::move(gate.paused);
      for (const auto& [index, outcome] : waiting) {
        SavedTask& task = begun[index];
        task.index = index;
        task.ended = true;
        task.stops = outcome.stops;
        task.counts = outcome.counts;
        task.draws = outcome.draws;
        task.updates = outcome.updates;
        task.latticeThreads = outcome.latticeThreads;
        task.records = outcome.records;
      }
      std::vector<SavedTask> saved;
      for (auto& [index, task] : begun) saved.push_back(std::move(task));
      if (const std::string failure = hooks.checkpointer->Write(nextToTake, saved); !failure.empty()) {
        stop.Stop(failure);
      } else if (const std::string why = hooks.checkpointer->StopAfterWrite(); !why.empty()) {
        stop.Stop(why);
      }
      gate.paused.clear();
      gate.wanted.store(false, std::memory_order_release);
      ++gate.generation;
      lock.unlock();
      gate.changed.notify_all();
      room.notify_all();
    }
  }
  for (std::thread& worker : workers) worker.join();
  return stop.Stopped() ? stop.Reason() : std::string();
}

}  // namespace lattice::experiment
