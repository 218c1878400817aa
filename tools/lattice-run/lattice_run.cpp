#include "tools/lattice-run/lattice_run.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/window/qt_text.hpp"
#include "tools/lattice-run/density_chart.hpp"
#include "tools/lattice-run/replicate.hpp"
#include "tools/lattice-run/run_options.hpp"

namespace lattice {
namespace {

constexpr int outputError = 1;

// An output file that only appears, whole, when the run has succeeded: it is
// written beside its target under a temporary name and renamed at the end.
class Output {
 public:
  Output(const char* option, const QString& path) : option_(option), file_(path) {}

  bool Open(std::ostream& err) {
    if (file_.open(QIODevice::WriteOnly)) return true;
    err << "lattice-run: --" << option_ << ": cannot write " << ToStdString(file_.fileName()) << ": "
        << ToStdString(file_.errorString()) << "\n";
    return false;
  }
  QSaveFile& File() { return file_; }
  bool Commit(std::ostream& err) {
    if (file_.commit()) return true;
    err << "lattice-run: --" << option_ << ": writing " << ToStdString(file_.fileName())
        << " failed: " << ToStdString(file_.errorString()) << "\n";
    return false;
  }

 private:
  const char* option_;
  QSaveFile file_;
};

// Charts need fonts, and fonts a QGuiApplication: made on the offscreen
// platform, the first time a chart is drawn, so the runner never needs a
// display. Its one complaint as root (no XDG_RUNTIME_DIR) is no news here.
void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (!message.startsWith(QLatin1String("QStandardPaths:"))) {
      std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "lattice-run: " : "",
                   message.toLocal8Bit().constData());
    }
  });
  static int argc = 1;
  static char name[] = "lattice-run";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

std::string CountsText(const std::vector<std::int64_t>& counts) {
  std::string text;
  for (std::int64_t c : counts) {
    if (!text.empty()) text += ',';
    text += std::to_string(c);
  }
  return text;
}

void WriteCensus(QSaveFile& file, const std::vector<ReplicateResult>& results, bool withReplicate) {
  std::string text = withReplicate ? "replicate,start,sweep" : "start,sweep";
  const int strategies = results.front().census.strategies;
  for (int s = 0; s < strategies; ++s) {
    text += ",count";
    text += std::to_string(s);
  }
  text += '\n';
  for (std::size_t r = 0; r < results.size(); ++r) {
    const Census& census = results[r].census;
    for (std::size_t row = 0; row < census.Rows(); ++row) {
      if (withReplicate) {
        text += std::to_string(r + 1);
        text += ',';
      }
      text += std::to_string(census.start[row]);
      text += ',';
      text += std::to_string(census.sweep[row]);
      for (int s = 0; s < strategies; ++s) {
        text += ',';
        text += std::to_string(census.counts[row * std::size_t(strategies) + std::size_t(s)]);
      }
      text += '\n';
      if (text.size() > (1 << 20)) {
        file.write(text.data(), qint64(text.size()));
        text.clear();
      }
    }
  }
  file.write(text.data(), qint64(text.size()));
}

}  // namespace

int LatticeRunMain(const QStringList& arguments, std::ostream& out, std::ostream& err) {
  const ParsedOptions parsed = ParseRunOptions(arguments, out, err);
  if (!parsed.options) return parsed.status;
  const RunOptions& options = *parsed.options;
  const ProgramEntry& program = *options.program;

  // Every output is opened before the run, so a path that cannot be written
  // is reported at once rather than after a long run.
  std::vector<std::unique_ptr<Output>> outputs;
  const auto open = [&](const char* option, const QString& path) -> Output* {
    if (path.isEmpty()) return nullptr;
    outputs.push_back(std::make_unique<Output>(option, path));
    return outputs.back().get();
  };
  Output* dump = open("dump", options.dump);
  Output* png = open("png", options.png);
  Output* latticePng = open("lattice-png", options.latticePng);
  Output* census = open("census", options.census);
  Output* plot = open("plot", options.plot);
  for (const auto& output : outputs) {
    if (!output->Open(err)) return outputError;
  }
  if (options.every > 0) {
    if (!QDir().mkpath(options.snapshots) || !QFileInfo(options.snapshots).isDir() ||
        !QFileInfo(options.snapshots).isWritable()) {
      err << "lattice-run: --snapshots: cannot write into the folder " << ToStdString(options.snapshots)
          << "\n";
      return outputError;
    }
  }
  if (plot) EnsureGuiApplication();

  // Replicates go to the threads in turn; each result lands in its own slot,
  // so what is written does not depend on how many threads there are.
  std::vector<ReplicateResult> results(std::size_t(options.replicates));
  std::atomic<int> next{0};
  std::atomic<std::int64_t> sweepsDone{0};
  const bool keepCensus = census || plot;
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < options.jobs; ++w) {
    workers.emplace_back([&] {
      for (int r = next++; r < options.replicates; r = next++) {
        results[std::size_t(r)] = RunReplicate(options, r, keepCensus, sweepsDone);
      }
    });
  }

  // Progress, for a person watching a terminal only.
  const std::int64_t totalSweeps = options.sweeps * options.starts * options.replicates;
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  auto shown = began;
  while (showProgress && next.load() < options.replicates + options.jobs &&
         sweepsDone.load() < totalSweeps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(500)) continue;
    shown = now;
    const std::int64_t done = sweepsDone.load();
    const double seconds = std::chrono::duration<double>(now - began).count();
    const double rate = double(done) / seconds;
    const double left = rate > 0 ? double(totalSweeps - done) / rate : 0;
    std::fprintf(stderr, "\r%lld of %lld sweeps, %.0f sweeps/s, %.0f s left   ",
                 static_cast<long long>(done), static_cast<long long>(totalSweeps), rate, left);
    std::fflush(stderr);
    progressShown = true;
  }
  for (std::thread& worker : workers) worker.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  if (progressShown) std::fprintf(stderr, "\n");

  for (const ReplicateResult& result : results) {
    if (!result.failure.isEmpty()) {
      err << "lattice-run: " << ToStdString(result.failure) << "\n";
      return outputError;
    }
  }

  const Simulation& first = *results.front().simulation;
  if (dump) {
    const int side = first.LatticeSide();
    std::vector<char> bytes(std::size_t(side) * std::size_t(side));
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) bytes[std::size_t(i) * std::size_t(side) + std::size_t(j)] = char(first.Code(i, j));
    }
    dump->File().write(bytes.data(), qint64(bytes.size()));
  }
  const auto savePng = [&](Output* output, const QImage& image) {
    if (!output || image.save(&output->File(), "PNG")) return true;
    err << "lattice-run: the image for " << ToStdString(output->File().fileName())
        << " could not be encoded\n";
    return false;
  };
  if (!savePng(png, ViewImageOf(first)) || !savePng(latticePng, LatticeImageOf(first))) {
    return outputError;
  }
  if (census) WriteCensus(census->File(), results, options.replicates > 1);
  if (plot) {
    std::vector<const Census*> censuses;
    for (const ReplicateResult& result : results) censuses.push_back(&result.census);
    QStringList names;
    for (int s = 0; s < program.strategyCount; ++s) {
      names << ToQString(program.strategyNames[s]);
    }
    const QString title = ToQString(program.name) + ": " +
                          ToQString(program.summary);
    if (!savePng(plot, DensityChart(censuses, options.sweeps, first.ViewPalette(), names, title))) {
      return outputError;
    }
  }
  for (const auto& output : outputs) {
    if (!output->Commit(err)) return outputError;
  }

  std::vector<std::int64_t> total(std::size_t(program.strategyCount), 0);
  std::uint64_t draws = 0, updates = 0;
  for (std::size_t r = 0; r < results.size(); ++r) {
    const Simulation& simulation = *results[r].simulation;
    std::vector<std::int64_t> counts(std::size_t(program.strategyCount));
    simulation.CountCodes(counts);
    for (std::size_t s = 0; s < counts.size(); ++s) total[s] += counts[s];
    draws += simulation.DrawCounter();
    updates += simulation.UpdateCount();
    if (options.replicates > 1) {
      out << "replicate=" << r + 1 << " seed=" << simulation.Seed()
          << " draws=" << simulation.DrawCounter() << " counts=" << CountsText(counts) << "\n";
    }
  }
  const double seconds = elapsed.count();
  const double sweepsMade =
      double(updates) / double(program.constants.latticeSide) / double(program.constants.latticeSide);
  char timing[160];
  std::snprintf(timing, sizeof timing, "seconds=%.3f ns_per_update=%.2f sweeps_per_second=%.1f",
                seconds, updates ? seconds * 1e9 / double(updates) : 0.0,
                seconds > 0 ? sweepsMade / seconds : 0.0);
  out << "program=" << program.name << " starts=" << options.starts << " sweeps=" << options.sweeps;
  if (options.seed != startSeed) out << " seed=" << options.seed;
  if (options.replicates > 1) out << " replicates=" << options.replicates << " jobs=" << options.jobs;
  out << " draws=" << draws << " counts=" << CountsText(total) << " " << timing << "\n";
  return 0;
}

}  // namespace lattice
