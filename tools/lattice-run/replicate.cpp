#include "tools/lattice-run/replicate.hpp"
#include "frame/window/qt_text.hpp"

#include <QDir>
#include <QSaveFile>

namespace lattice {
namespace {

// Clicks as a user would: Start once per run, each next Start (or, after the
// last run, Exit) at the top of the pass that follows `sweeps` sweeps. Never
// pauses and never sleeps. Records the census and the snapshots.
class HeadlessHost final : public Host {
 public:
  HeadlessHost(const RunOptions& options, int replicate, bool keepCensus,
               std::atomic<std::int64_t>& sweepsDone, ReplicateResult& result)
      : options_(options),
        replicate_(replicate),
        keepCensus_(keepCensus),
        sweepsDone_(sweepsDone),
        result_(result) {}

  void Attach(Simulation& simulation) {
    simulation_ = &simulation;
    result_.census.strategies = simulation.StrategyCount();
    counts_.assign(std::size_t(simulation.StrategyCount()), 0);
  }

  // Starts the next run; false when all have been started.
  bool StartNext() {
    if (startsMade_ >= options_.starts) return false;
    ++startsMade_;
    simulation_->StartClick();
    return true;
  }

  void ProcessMessages() override {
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
    if (keepCensus_) {
      simulation_->CountCodes(counts_);
      Census& census = result_.census;
      census.start.push_back(startsMade_);
      census.sweep.push_back(sweep);
      census.counts.insert(census.counts.end(), counts_.begin(), counts_.end());
    }
    if (options_.every > 0 && sweep % options_.every == 0 && result_.failure.isEmpty()) {
      const QString path =
          QDir(options_.snapshots).filePath(SnapshotName(options_, replicate_, startsMade_, sweep));
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly) || !ViewImageOf(*simulation_).save(&file, "PNG") ||
          !file.commit()) {
        result_.failure = "--snapshots: cannot write " + path + ": " + file.errorString();
      }
    }
  }

  const RunOptions& options_;
  const int replicate_;
  const bool keepCensus_;
  std::atomic<std::int64_t>& sweepsDone_;
  ReplicateResult& result_;
  std::int64_t startsMade_ = 0;
  Simulation* simulation_ = nullptr;
  std::vector<std::int64_t> counts_;
};

}  // namespace

ReplicateResult RunReplicate(const RunOptions& options, int index, bool keepCensus,
                             std::atomic<std::int64_t>& sweepsDone) {
  ReplicateResult result;
  auto host = std::make_unique<HeadlessHost>(options, index, keepCensus, sweepsDone, result);
  result.simulation = options.program->create(*host);
  result.simulation->SetSeed(options.seed + index);
  host->Attach(*result.simulation);
  while (host->StartNext()) {
  }
  result.host = std::move(host);
  return result;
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

QString SnapshotName(const RunOptions& options, int replicate, std::int64_t start,
                     std::int64_t sweep) {
  const auto padded = [](std::int64_t value, std::int64_t largest) {
    return QString::number(value).rightJustified(QString::number(largest).size(), QLatin1Char('0'));
  };
  QString name = ToQString(options.program->name);
  if (options.replicates > 1) name += "-r" + padded(replicate + 1, options.replicates);
  if (options.starts > 1) name += "-k" + padded(start, options.starts);
  return name + "-s" + padded(sweep, 999999) + ".png";
}

}  // namespace lattice
