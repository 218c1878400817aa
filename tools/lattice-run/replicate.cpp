#include "tools/lattice-run/replicate.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>


namespace lattice {
namespace {

// What the replicates of one run share: the first reason to stop.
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

// Clicks as a user would: Start once per run, each next Start (or, after the
// last run, Exit) at the top of the pass that follows `sweeps` sweeps. Never
// pauses and never sleeps. Records the census and the snapshots, and ends
// the run at the next pass once the run as a whole must stop.
class HeadlessHost final : public Host {
 public:
  HeadlessHost(const RunOptions& options, const ReplicateHooks& hooks, int replicate,
               std::atomic<std::int64_t>& sweepsDone, StopSignal& stop, Census& census)
      : options_(options),
        hooks_(hooks),
        replicate_(replicate),
        sweepsDone_(sweepsDone),
        stop_(stop),
        census_(census) {}

  void Attach(Simulation& simulation) {
    simulation_ = &simulation;
    census_.strategies = simulation.StrategyCount();
    counts_.assign(std::size_t(simulation.StrategyCount()), 0);
  }

  // Clicks Start for the next run; false once every Start has been clicked.
  bool StartNext() {
    if (startsMade_ >= options_.starts || stop_.Stopped()) return false;
    ++startsMade_;
    simulation_->StartClick();
    return true;
  }

  void ProcessMessages() override {
    if (stop_.Stopped()) {
      simulation_->ExitClick();
      return;
    }
    if (simulation_->PassCounter - 1 != options_.sweeps) return;
    if (!StartNext()) simulation_->ExitClick();
  }
  void Sleep(int) override {}
  void ShowView(ViewMoment moment) override {
    if (moment == ViewMoment::laidOut) Record(0);
    if (moment == ViewMoment::swept) {
      sweepsDone_.fetch_add(1, std::memory_order_relaxed);
      Record(simulation_->PassCounter);
    }
  }

 private:
  void Record(std::int64_t sweep) {
    if (hooks_.keepCensus) {
      simulation_->CountCodes(counts_);
      census_.start.push_back(startsMade_);
      census_.sweep.push_back(sweep);
      census_.counts.insert(census_.counts.end(), counts_.begin(), counts_.end());
    }
    if (hooks_.snapshot && sweep % options_.every == 0 && !stop_.Stopped()) {
      const std::string failure = hooks_.snapshot(*simulation_, replicate_, startsMade_, sweep);
      if (!failure.empty()) stop_.Stop(failure);
    }
  }

  const RunOptions& options_;
  const ReplicateHooks& hooks_;
  const int replicate_;
  std::atomic<std::int64_t>& sweepsDone_;
  StopSignal& stop_;
  Census& census_;
  std::int64_t startsMade_ = 0;
  Simulation* simulation_ = nullptr;
  std::vector<std::int64_t> counts_;
};

ReplicateOutcome RunReplicate(const RunOptions& options, const ReplicateHooks& hooks, int index,
                              std::atomic<std::int64_t>& sweepsDone, StopSignal& stop) {
  ReplicateOutcome outcome;
  outcome.index = index;
  outcome.seed = options.seed + index;
  auto host = std::make_unique<HeadlessHost>(options, hooks, index, sweepsDone, stop, outcome.census);
  auto simulation = options.program->create(*host);
  simulation->SetSeed(outcome.seed);
  host->Attach(*simulation);
  // The first click runs every Start: each next one is clicked from inside
  // the run, at the top of the pass after `sweeps` sweeps. Only when that
  // pass would lie beyond the pass limit (sweeps = 500000) does a run end by
  // itself, and the next Start is then clicked from idle, here.
  while (host->StartNext()) {
  }
  outcome.counts.assign(std::size_t(simulation->StrategyCount()), 0);
  simulation->CountCodes(outcome.counts);
  outcome.draws = simulation->DrawCounter();
  outcome.updates = simulation->UpdateCount();
  if (hooks.keepFirstSimulation && index == 0) {
    outcome.simulation = std::move(simulation);
    outcome.host = std::move(host);
  }
  return outcome;
}

}  // namespace

std::string RunReplicates(const RunOptions& options, const ReplicateHooks& hooks,
                          const std::function<std::string(ReplicateOutcome&)>& take,
                          std::atomic<std::int64_t>& sweepsDone,
                          const std::function<void()>& progress) {
  StopSignal stop;
  std::mutex mutex;
  std::condition_variable turn;
  int nextToStart = 0;
  int nextToTake = 0;
  std::map<int, ReplicateOutcome> waiting;  // ended, not yet taken: at most `jobs`
  const int window = options.jobs;

  const auto work = [&] {
    for (;;) {
      int index;
      {
        std::unique_lock lock(mutex);
        // A replicate may begin only within `window` of the next one to be
        // taken; a slow replicate thus holds back at most window - 1
        // finished ones instead of letting them pile up.
        turn.wait(lock, [&] {
          return stop.Stopped() || nextToStart >= options.replicates ||
                 nextToStart < nextToTake + window;
        });
        if (stop.Stopped() || nextToStart >= options.replicates) return;
        index = nextToStart++;
      }
      ReplicateOutcome outcome = RunReplicate(options, hooks, index, sweepsDone, stop);
      {
        std::lock_guard lock(mutex);
        waiting.emplace(index, std::move(outcome));
        while (!stop.Stopped() && !waiting.empty() && waiting.begin()->first == nextToTake) {
          auto node = waiting.extract(waiting.begin());
          const std::string failure = take(node.mapped());
          if (!failure.empty()) stop.Stop(failure);
          ++nextToTake;
        }
      }
      turn.notify_all();
    }
  };

  std::atomic<int> running{options.jobs};
  std::vector<std::thread> workers;
  for (int w = 0; w < options.jobs; ++w) {
    workers.emplace_back([&] {
      work();
      running.fetch_sub(1, std::memory_order_release);
    });
  }
  while (running.load(std::memory_order_acquire) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(progress ? 50 : 5));
    if (progress) progress();
  }
  for (std::thread& worker : workers) worker.join();
  return stop.Stopped() ? stop.Reason() : std::string();
}

QImage ViewImageOf(const Simulation& simulation) {
  const int side = simulation.PixelSide();
  // A view of the simulation's own buffer: saving it reads the pixels as they are.
  return QImage(reinterpret_cast<const uchar*>(simulation.ViewPixels()), side, side, side * 4,
                QImage::Format_RGB32);
}

QImage LatticeImageOf(const Simulation& simulation) {
  const int side = simulation.LatticeSide();
  QImage image(side, side, QImage::Format_RGB32);
  const Palette& palette = simulation.ViewPalette();
  for (int j = 0; j < side; ++j) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(j));
    for (int i = 0; i < side; ++i) row[i] = 0xFF000000u | palette[simulation.Code(i, j)];
  }
  return image;
}

std::string SnapshotName(const RunOptions& options, int replicate, std::int64_t start,
                         std::int64_t sweep) {
  const auto padded = [](std::int64_t value, std::int64_t largest) {
    std::string text = std::to_string(value);
    return std::string(std::to_string(largest).size() - text.size(), '0') + text;
  };
  std::string name(options.program->name);
  if (options.replicates > 1) name += "-r" + padded(replicate + 1, options.replicates);
  if (options.starts > 1) name += "-k" + padded(start, options.starts);
  return name + "-s" + padded(sweep, 999999) + ".png";
}

}  // namespace lattice
